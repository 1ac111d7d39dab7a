#include "hdKelo/usd_functions.h"

#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdGeom/tokens.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace KeloUsd {

UsdAttribute getNamespacedAttribute(const UsdPrim& prim, const std::string& prefix, const std::string& typeName,
                                    const std::string& parameterName) {
    if (!prim.IsValid() || prim.IsPseudoRoot()) return {};
    UsdAttribute attribute = prim.GetAttribute(TfToken(prefix + ":" + typeName + "_" + parameterName));
    if (attribute.IsValid()) return attribute;
    return prim.GetAttribute(TfToken(prefix + ":" + typeName + ":" + parameterName));
}

}  // namespace KeloUsd

GfVec3f getStageUpAxisVector(const UsdStageWeakPtr& stage) {
    const TfToken axis = UsdGeomGetStageUpAxis(stage);
    if (axis == UsdGeomTokens->Y) return GfVec3f(0.0f, 1.0f, 0.0f);
    if (axis == UsdGeomTokens->Z) return GfVec3f(0.0f, 0.0f, 1.0f);
    return GfVec3f(0.0f, 0.0f, 0.0f);
}

float getStageMetersPerUnit(const UsdStageWeakPtr& stage) {
    return static_cast<float>(UsdGeomGetStageMetersPerUnit(stage));
}

bool isPrimVisible(const UsdPrim& prim, UsdTimeCode time) {
    const UsdGeomImageable imageable(prim);
    if (!imageable) return true;
    TfToken authored;
    if (imageable.GetVisibilityAttr().Get(&authored) && authored == UsdGeomTokens->invisible) return false;
    if (imageable.ComputeVisibility(time) == UsdGeomTokens->invisible) return false;
    const TfToken purpose = imageable.ComputePurpose();
    return purpose != UsdGeomTokens->guide && purpose != UsdGeomTokens->proxy;
}
