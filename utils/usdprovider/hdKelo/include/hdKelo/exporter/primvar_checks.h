// Primvar renaming for the visibility switches, the guards that clean
// geometry data before it reaches the renderer, and the texts sync logs show
// of dirty bits and interpolations.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/enums.h"

#include <usdprovider/kelo_renderer.h>

#include <cstdint>
#include <string>
#include <vector>

class HdKeloExporter;

// The visibility primvar of a render-stats attribute, else the renderer's
// name of the primvar.
PXR_NS::TfToken mapVisibilityPrimvar(const PXR_NS::TfToken& name);
std::string mapPrimvarNameString(const std::string& name);

// Replaces every vector with a non-finite component by (0, 0, 0) in the
// list's own storage, with one warning naming the prim (and the attribute
// when it is named) when any was replaced.
void checkVectorsForNaN(const HdKeloExporter& exporter, const std::string& primName,
                        const Kelo::KUtils::VectorRefList& vectors, const std::string& attribute);
void checkVectorSamplesForNaN(const HdKeloExporter& exporter, const std::string& primName,
                              const std::vector<Kelo::KUtils::VectorRefList>& samples, const std::string& attribute);

// Pads each non-empty velocity list shorter than the longest point list to
// that length: with copies of its only vector, or with zero vectors.
void padVelocitySamples(const std::vector<Kelo::KUtils::VectorRefList>& points,
                        std::vector<Kelo::KUtils::VectorRefList>& velocities);

bool isStringOrTokenArray(const PXR_NS::VtValue& value);
std::string hdInterpolationName(PXR_NS::HdInterpolation interpolation);
// The names of the set bits, Hydra's first and then the custom ones, joined
// by blanks; "all" for exactly Hydra's full set.
std::string dirtyBitsText(std::uint32_t bits);
