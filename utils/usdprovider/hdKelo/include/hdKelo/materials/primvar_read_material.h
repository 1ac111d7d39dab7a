// The renderer reads no per-object attribute at a hit, so a primvar reader
// of a bound material gives the constant value the prim holds, and a colour
// reader of a primvar that varies over the prim reads the map channel that
// holds it: the prim takes a copy of the material whose readers fall back
// to its values or read its channels, shared by every prim holding the same
// ones.
#pragma once

#include "hdKelo/exporter/exporter.h"
#include "hdKelo/sampled_value_map.h"

#include "pxr/imaging/hd/material.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/usd/sdf/path.h"

#include <functional>
#include <set>

// The map channel of the prim that holds a primvar, or -1.
using HdKeloMapChannelOf = std::function<int(const PXR_NS::TfToken& primvar)>;

// The networks of `material` with each primvar reader of a constant primvar
// in `primvars` falling back to its value and each colour reader of a
// non-constant one that `channelOf` finds reading that channel, their nodes
// moved under `copyPath`; false (nothing changed) when no reader reads one.
bool readGeometryPrimvars(const PXR_NS::SdfPath& material, const PXR_NS::SdfPath& copyPath,
                          const SampledValueMap& primvars, PXR_NS::HdMaterialNetworkMap& networks,
                          const HdKeloMapChannelOf& channelOf = {});

// The material plug-in of the rprim's bound material copied for the
// primvars its readers read; empty when they read none.
// `materialPrimvars`: the primvars the material asks of its geometry.
Kelo::Plugin primvarReadMaterial(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter,
                                 const PXR_NS::SdfPath& rprimId, const SampledValueMap& primvars,
                                 const std::set<PXR_NS::TfToken>& materialPrimvars,
                                 const HdKeloMapChannelOf& channelOf = {});
