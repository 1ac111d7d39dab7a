// Warnings of asset paths that name no file, as both translation paths give
// them for the textures they read.
#pragma once

#include "pxr/base/vt/value.h"
#include "pxr/usd/usd/attribute.h"
#include "pxr/usd/usd/prim.h"

#include <string>

namespace pellorn::usd {

// Warns, naming the layer of the stage's stack that authors `attribute` (its
// root layer when an arc brings the value in), when `value` is an asset path
// whose authored path resolves to no file, or to a file of a package that
// the package cannot serve (compressed, say; the reason is told). Paths of tile or frame patterns
// ("<UDIM>") name no single file and are not warned of.
PXR_API void WarnOfUnresolvedTexture(const pxr::UsdAttribute& attribute, const pxr::VtValue& value);

// The layer of the stage's stack that defines or overrides the prim, for
// warnings that name where a prim comes from: the root layer when an arc
// brings the prim in.
PXR_API std::string AuthoringLayerOf(const pxr::UsdPrim& prim);

}  // namespace pellorn::usd
