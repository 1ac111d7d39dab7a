// The fixed lists Hydra asks the render delegate, the sync task and the
// shader-node plug-ins for: prim types, material contexts, render tags and
// node source types, plus the few single tokens and small sets kept beside
// them. Built at library load; the answers are the same objects every time.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"

#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

// Rprim types the delegate creates: Hydra's four geometry types and the
// renderer's five prim types, then (once, at the first delegate set-up) the
// types registered with the rprim plug-in registry.
const PXR_NS::TfTokenVector& HdKeloSupportedRprimTypes();
// Appends `registered`, in its order and with any duplicates, the first time
// it is called in the process; later calls change nothing, and concurrent
// first callers wait for the one extension.
void extendHdKeloSupportedRprimTypes(const PXR_NS::TfTokenVector& registered);

const PXR_NS::TfTokenVector& HdKeloSupportedSprimTypes();
const PXR_NS::TfTokenVector& HdKeloSupportedBprimTypes();
// Returned as a copy by the delegate.
PXR_NS::TfTokenVector HdKeloMaterialRenderContexts();
const PXR_NS::TfTokenVector& NdrKeloDiscoveryTypes();
// The URI of the library's built-in node definitions, as a token and as the
// one search URI.
const PXR_NS::TfToken& NdrKeloBuiltinUri();
const std::vector<std::string>& NdrKeloSearchUris();
const PXR_NS::TfTokenVector& HdKeloSyncRenderTags();
// The renderer's surface output wins over MaterialX, both over the universal one.
const PXR_NS::TfTokenVector& KeloSurfaceRenderContexts();
const PXR_NS::TfToken& HdKeloDomeTextureFormatToken();
const PXR_NS::TfTokenVector& HdKeloNoBuiltinPrimvars();
// Plug-in parameters that points primvars never set.
const std::unordered_set<std::string>& HdKeloSkippedPointParams();

using HdKeloVolumeFieldMapType = std::map<PXR_NS::TfToken, PXR_NS::VtValue>;
// The volume unit's field map, filled by `fill` exactly once, at the first
// request of the process; later requests return it as filled.
const HdKeloVolumeFieldMapType& HdKeloVolumeFieldMap(
    const std::function<void(HdKeloVolumeFieldMapType&)>& fill);
