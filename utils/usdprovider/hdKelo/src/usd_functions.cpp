/*
 * Reads attributes, transforms and visibility from USD prims. The transform functions share one
 * rule about which groups carry a transform of their own: placingAncestor finds the nearest such
 * group, and getPrimTransform multiplies the local matrices from the prim up to it, leaving out
 * the group's. placesItsChildren applies the same rule to a single prim, so a change to one must
 * be made in the other, or a transform would be counted twice or lost.
 */
#include "hdKelo/usd_functions.h"

#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdGeom/tokens.h"

#include <algorithm>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KeloUsd {

// Tries the flat spelling before the nested one: "primvars:kelo", "LightMesh" and "enabled" give
// "primvars:kelo:LightMesh_enabled", then "primvars:kelo:LightMesh:enabled". The result may be
// invalid, so callers have to check it.
UsdAttribute getNamespacedAttribute(const UsdPrim& prim, const std::string& prefix, const std::string& typeName,
                                    const std::string& parameterName) {
    if (!prim.IsValid() || prim.IsPseudoRoot()) return {};
    UsdAttribute attribute = prim.GetAttribute(TfToken(prefix + ":" + typeName + "_" + parameterName));
    if (attribute.IsValid()) return attribute;
    return prim.GetAttribute(TfToken(prefix + ":" + typeName + ":" + parameterName));
}

UsdAttribute getAttributeOrInput(const UsdPrim& prim, const TfToken& name) {
    if (!prim.IsValid() || prim.IsPseudoRoot()) return {};
    // The plain attribute needs an authored value, so that a mere schema fallback does not hide
    // the "inputs:" form, for which a fallback is enough.
    if (UsdAttribute plain = prim.GetAttribute(name); plain.IsValid() && plain.HasAuthoredValue()) return plain;
    if (UsdAttribute input = prim.GetAttribute(TfToken("inputs:" + name.GetString()));
        input.IsValid() && input.HasValue())
        return input;
    return {};
}

bool isMeshLightEnabled(const UsdPrim& prim) {
    static const TfToken flat("primvars:kelo:LightMesh_enabled", TfToken::Immortal);
    static const TfToken nested("primvars:kelo:LightMesh:enabled", TfToken::Immortal);
    if (!prim.IsValid() || prim.IsPseudoRoot()) return false;
    UsdAttribute flag = prim.GetAttribute(flat);
    if (!flag.IsValid()) flag = prim.GetAttribute(nested);
    bool enabled = false;
    // Get fails when there is no value or the type is not bool, and both count as disabled.
    return flag.IsValid() && flag.Get(&enabled) && enabled;
}

namespace {

const TfToken& xformType() {
    static const TfToken type("Xform", TfToken::Immortal);
    return type;
}

const TfToken& instancerType() {
    static const TfToken type("PointInstancer", TfToken::Immortal);
    return type;
}

bool moves(const UsdPrim& prim) {
    const UsdGeomXformable xformable(prim);
    return xformable && xformable.TransformMightBeTimeVarying();
}

}  // namespace

// The renderer keys the transforms of the objects a group places, not the
// group's own: below a transform that moves, groups pass theirs down.
bool placesItsChildren(const UsdPrim& prim) {
    if (prim.GetTypeName() == instancerType()) return true;
    // Compared by exact type name: other transformable types, a Mesh for example, do not place
    // their children.
    if (prim.GetTypeName() != xformType()) return false;
    for (UsdPrim current = prim; current.IsValid() && !current.IsPseudoRoot(); current = current.GetParent())
        if (moves(current)) return false;
    return true;
}

// For a mesh below Xforms Root, A and B of which only A moves, the answer is Root: B stands still
// itself but lies under a moving transform. The result is invalid when no ancestor qualifies.
UsdPrim placingAncestor(const UsdPrim& prim) {
    std::vector<UsdPrim> above;
    for (UsdPrim current = prim.GetParent(); current.IsValid() && !current.IsPseudoRoot(); current = current.GetParent())
        above.push_back(current);
    // From the top down, so that each ancestor is read once.
    UsdPrim placing;
    bool moving = false;
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
        // Once set, it stays set for everything further down, which also spares the remaining
        // queries.
        moving = moving || moves(*it);
        // Later matches replace earlier ones, so the nearest qualifying ancestor remains.
        if (it->GetTypeName() == instancerType() || (it->GetTypeName() == xformType() && !moving)) placing = *it;
    }
    return placing;
}

KUtils::Transform getPrimTransform(const UsdPrim& prim, UsdTimeCode time, bool stopAtXform) {
    return getPrimTransformBelow(prim, time, stopAtXform ? placingAncestor(prim) : UsdPrim());
}

// The transform of stop is left out. An invalid stop is never met, so the walk runs to the root
// and gives the full transform.
KUtils::Transform getPrimTransformBelow(const UsdPrim& prim, UsdTimeCode time, const UsdPrim& stop) {
    GfMatrix4d product(1.0);
    for (UsdPrim current = prim; current.IsValid() && current != stop; current = current.GetParent()) {
        GfMatrix4d local(1.0);
        if (const UsdGeomXformable xformable{current})
            UsdGeomXformable::XformQuery(xformable).GetLocalTransformation(&local, time);
        // Gf matrices act on row vectors, so the child stands on the left: for /A/B the product is
        // B * A.
        product = product * local;
    }
    const auto row = [&product](int i) {
        return KUtils::Vector{static_cast<float>(product[i][0]), static_cast<float>(product[i][1]),
                              static_cast<float>(product[i][2])};
    };
    // Rows 0 to 2 hold the axes and row 3 the translation; the narrowing to float comes only after
    // all products are done in double.
    return {{row(0), row(1), row(2)}, row(3)};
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
    // Read at the default time, so a prim hidden there stays hidden whatever its time samples say.
    if (imageable.GetVisibilityAttr().Get(&authored) && authored == UsdGeomTokens->invisible) return false;
    if (imageable.ComputeVisibility(time) == UsdGeomTokens->invisible) return false;
    const TfToken purpose = imageable.ComputePurpose();
    return purpose != UsdGeomTokens->guide && purpose != UsdGeomTokens->proxy;
}

// Precondition: the parent is itself shown at this time. Only opinions authored on the prim are
// then read, which avoids the walk over its ancestors that isPrimVisible causes.
bool isPrimVisibleBelowVisibleParent(const UsdPrim& prim, UsdTimeCode time) {
    const UsdGeomImageable imageable(prim);
    if (!imageable) return true;
    // What the prim does not author it inherits from its shown parent.
    const TfTokenVector authored = prim.GetAuthoredPropertyNames();
    const auto authors = [&authored](const TfToken& name) {
        return std::find(authored.begin(), authored.end(), name) != authored.end();
    };
    TfToken value;
    if (authors(UsdGeomTokens->visibility)) {
        const UsdAttribute visibility = imageable.GetVisibilityAttr();
        if (visibility.Get(&value) && value == UsdGeomTokens->invisible) return false;
        // For the default time code the line above has already read this value.
        if (!time.IsDefault() && visibility.Get(&value, time) && value == UsdGeomTokens->invisible) return false;
    }
    if (!authors(UsdGeomTokens->purpose) || !imageable.GetPurposeAttr().Get(&value)) return true;
    return value != UsdGeomTokens->guide && value != UsdGeomTokens->proxy;
}
