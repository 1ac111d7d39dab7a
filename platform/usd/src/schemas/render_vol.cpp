// UsdRender's stage settings and UsdVol's field relationships.
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdRender/schemas.h"
#include "pxr/usd/usdVol/schemas.h"

PXR_NAMESPACE_OPEN_SCOPE

const UsdRenderTokensType* UsdRenderTokensAccess::operator->() const {
    // Filled by position, so the order here must follow the struct's declaration.
    static const UsdRenderTokensType tokens{
        TfToken("renderSettingsPrimPath"), TfToken("raster"), TfToken("raw"), TfToken("primvar"), TfToken("lpe"),
        TfToken("intrinsic"), TfToken("color3f"), TfToken("expandAperture"), TfToken("cropAperture"),
        TfToken("adjustApertureWidth"), TfToken("adjustApertureHeight"), TfToken("adjustPixelAspectRatio"),
        TfToken("camera"), TfToken("products"), TfToken("orderedVars"), TfToken("dataType"), TfToken("sourceName"),
        TfToken("sourceType"), TfToken("productType"), TfToken("productName")};
    return &tokens;
}

const UsdVolTokensType* UsdVolTokensAccess::operator->() const {
    static const UsdVolTokensType tokens{
        TfToken("field"), TfToken("filePath"), TfToken("fieldName"), TfToken("fieldIndex"),
        TfToken("fieldDataType"), TfToken("fieldClass"), TfToken("fieldPurpose"), TfToken("vectorDataRoleHint"),
        TfToken("levelSet"), TfToken("fogVolume"), TfToken("staggered"), TfToken("unknown")};
    return &tokens;
}

// Follows the stage metadata that names the settings prim. A null stage is a coding error, but
// missing, empty or malformed metadata just gives an empty result, since a stage need not have
// render settings.
UsdRenderSettings UsdRenderSettings::GetStageRenderSettings(const UsdStageWeakPtr& stage) {
    if (!stage) {
        TF_CODING_ERROR("Invalid stage");
        return UsdRenderSettings();
    }
    std::string path;
    VtValue value;
    if (stage->GetMetadata(UsdRenderTokens->renderSettingsPrimPath, &value) && value.IsHolding<std::string>())
        path = value.UncheckedGet<std::string>();
    // The string is checked before an SdfPath is made from it, because constructing one from a
    // malformed string raises a warning.
    if (path.empty() || !SdfPath::IsValidPathString(path)) return UsdRenderSettings();
    return UsdRenderSettings(stage->GetPrimAtPath(SdfPath(path)));
}

// ---- volume fields

namespace {

// A field called `density` is stored as the relationship `field:density`.
TfToken FieldRelName(const TfToken& name) {
    return TfToken(UsdVolTokens->field.GetString() + ":" + name.GetString());
}

// The one prim a field relationship targets, or the empty path.
SdfPath FieldTarget(const UsdRelationship& rel) {
    // Forwarding follows a relationship that points at another relationship to the final prim. No
    // target, several targets or a property target all count as no field.
    SdfPathVector targets;
    if (!rel || !rel.GetForwardedTargets(&targets) || targets.size() != 1 || !targets.front().IsPrimPath())
        return SdfPath();
    return targets.front();
}

}  // namespace

// Maps each field's name, without the `field:` prefix, to its prim. Relationships that do not
// resolve to exactly one prim are left out, so a blocked field does not appear.
UsdVolVolume::FieldMap UsdVolVolume::GetFieldPaths() const {
    FieldMap fields;
    if (!_prim) return fields;
    const std::string prefix = UsdVolTokens->field.GetString() + ":";
    for (const UsdRelationship& rel : _prim.GetRelationships()) {
        if (!TfStringStartsWith(rel.GetName().GetString(), prefix)) continue;
        if (const SdfPath target = FieldTarget(rel); !target.IsEmpty())
            fields.emplace(TfToken(rel.GetName().GetString().substr(prefix.size())), target);
    }
    return fields;
}

// Tests only that the relationship exists. A blocked field still gives true here, although
// GetFieldPath returns the empty path for it.
bool UsdVolVolume::HasFieldRelationship(const TfToken& name) const {
    return _prim && _prim.HasRelationship(FieldRelName(name));
}

SdfPath UsdVolVolume::GetFieldPath(const TfToken& name) const {
    return _prim ? FieldTarget(_prim.GetRelationship(FieldRelName(name))) : SdfPath();
}

bool UsdVolVolume::CreateFieldRelationship(const TfToken& name, const SdfPath& fieldPath) const {
    // Checked before the relationship is created, so a bad path leaves the prim unedited.
    if (!fieldPath.IsPrimPath()) {
        TF_CODING_ERROR("A field relationship must target a prim, not <%s>", fieldPath.GetText());
        return false;
    }
    const UsdRelationship rel = _prim.CreateRelationship(FieldRelName(name), false);
    return rel && rel.SetTargets({fieldPath});
}

// Sets an empty target list instead of removing the relationship. A field with no relationship is
// not created; the call returns false.
bool UsdVolVolume::BlockFieldRelationship(const TfToken& name) const {
    const UsdRelationship rel = _prim.GetRelationship(FieldRelName(name));
    return rel && rel.SetTargets({});
}

PXR_NAMESPACE_CLOSE_SCOPE
