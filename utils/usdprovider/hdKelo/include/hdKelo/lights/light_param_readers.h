// Light parameters read for the light prims: one question to the scene
// delegate each, its value when it converts, else the caller's default, so
// that a missing or mistyped input never stops a light's sync.
#pragma once

#include "usdprovider/kelo_renderer.h"

#include "pxr/base/gf/vec3f.h"
#include "pxr/base/tf/token.h"
#include "pxr/usd/sdf/assetPath.h"
#include "pxr/usd/sdf/path.h"

PXR_NAMESPACE_OPEN_SCOPE
class HdSceneDelegate;
PXR_NAMESPACE_CLOSE_SCOPE

// Any value the float conversion takes (element 0, every conversion allowed).
float getLightParamFloat(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& id, const PXR_NS::TfToken& name,
                         float fallback);
// Any value the bool conversion takes (element 0, every conversion allowed).
bool getLightParamBool(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& id, const PXR_NS::TfToken& name,
                       bool fallback);
// The first element of a non-empty array of vectors, or a vector.
PXR_NS::GfVec3f getLightParamVec3f(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& id,
                                   const PXR_NS::TfToken& name, const PXR_NS::GfVec3f& fallback);
// The first element of a non-empty array of asset paths, or an asset path.
PXR_NS::SdfAssetPath getLightParamAssetPath(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& id,
                                            const PXR_NS::TfToken& name, const PXR_NS::SdfAssetPath& fallback);

// A plug-in reference copied field by field.
inline Kelo::Plugin copyPluginRef(const Kelo::Plugin& plugin) { return {plugin.renderer, plugin.handle, plugin.flag}; }
