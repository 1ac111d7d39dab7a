// What tests (and code building stages by hand) see beyond USD's own
// interfaces: native instancing made directly, as composition of references
// would make it.
#pragma once

#include "pxr/usd/usd/stage.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pellorn::usd {

// Makes the prim at `instance` an instance of the prim at `source`: it gets
// `instanceable = true`, and its children become instance proxies of the
// children of a shared prototype "/__Prototype_N", one per source. Answers
// the prototype, or an invalid prim (with a coding error) when either prim
// is missing or `instance` is inside `source` or the other way round.
PXR_API pxr::UsdPrim MakeNativeInstance(const pxr::UsdStageRefPtr& stage, const pxr::SdfPath& instance,
                                        const pxr::SdfPath& source);

// Lowers the stage-wide bounds of what `stage` composes (1,048,576 prims and
// 4,194,304 opinions), so that small files reach them; prims composed past
// either are left out with one warning.
PXR_API void BoundComposition(const pxr::UsdStageRefPtr& stage, std::size_t prims, std::size_t opinions);

// The bytes of a package (".usdz") of `files` (name, bytes), in order, stored
// uncompressed with each file's data at a multiple of 64 bytes, as package
// writers lay them out.
PXR_API std::string MakeStoredPackage(const std::vector<std::pair<std::string, std::string>>& files);

// The elements of a MaterialX 1.38 material `name` over a preview surface
// "SR_<name>" of `colour` ("r, g, b").
inline std::string MtlxPreviewMaterial(const std::string& name, const std::string& colour) {
    return "  <UsdPreviewSurface name=\"SR_" + name + "\" type=\"surfaceshader\">\n"
           "    <input name=\"diffuseColor\" type=\"color3\" value=\"" + colour + "\" />\n"
           "  </UsdPreviewSurface>\n"
           "  <surfacematerial name=\"" + name + "\" type=\"material\">\n"
           "    <input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"SR_" + name + "\" />\n"
           "  </surfacematerial>\n";
}

}  // namespace pellorn::usd
