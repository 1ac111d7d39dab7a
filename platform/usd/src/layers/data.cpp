/*
 * Keeps a layer's content as a map from scene path to spec, where a spec has a type and a set of
 * named field values. A field can be stored only on a path that already has a spec, and storing an
 * empty value removes the field, so readers may treat an empty result as "not set". Nothing here
 * locks; SdfLayer guards its own copy with a mutex. The field-name tokens that the layer code uses
 * as keys are also built here.
 */
#include "pxr/usd/sdf/data.h"

#include <algorithm>

PXR_NAMESPACE_OPEN_SCOPE

SdfData::SdfData() { CreateSpec(SdfPath::AbsoluteRootPath(), SdfSpecTypePseudoRoot); }

bool SdfData::HasSpec(const SdfPath& path) const { return _specs.contains(path); }

SdfSpecType SdfData::GetSpecType(const SdfPath& path) const {
    const auto it = _specs.find(path);
    return it == _specs.end() ? SdfSpecTypeUnknown : it->second.type;
}

// On a path that already has a spec this changes only the type; the fields already there stay.
void SdfData::CreateSpec(const SdfPath& path, SdfSpecType type) { _specs[path].type = type; }

void SdfData::EraseSpec(const SdfPath& path) {
    // The root spec has to stay: layer-wide fields live on it, and IsEmpty counts on it being
    // there.
    if (!path.IsAbsoluteRootPath()) _specs.erase(path);
}

bool SdfData::Has(const SdfPath& path, const TfToken& field, VtValue* value) const {
    const auto spec = _specs.find(path);
    if (spec == _specs.end()) return false;
    const auto it = spec->second.fields.find(field);
    if (it == spec->second.fields.end()) return false;
    if (value) *value = it->second;
    return true;
}

VtValue SdfData::Get(const SdfPath& path, const TfToken& field) const {
    VtValue value;
    Has(path, field, &value);
    return value;
}

void SdfData::Set(const SdfPath& path, const TfToken& field, const VtValue& value) {
    const auto spec = _specs.find(path);
    // Without a spec the value is dropped silently; SdfLayer::SetField checks first so that it can
    // report the error.
    if (spec == _specs.end()) return;
    if (value.IsEmpty())
        spec->second.fields.erase(field);
    else
        spec->second.fields[field] = value;
}

void SdfData::Erase(const SdfPath& path, const TfToken& field) { Set(path, field, VtValue()); }

std::vector<TfToken> SdfData::List(const SdfPath& path) const {
    std::vector<TfToken> fields;
    if (const auto spec = _specs.find(path); spec != _specs.end())
        for (const auto& entry : spec->second.fields) fields.push_back(entry.first);
    return fields;
}

std::vector<SdfPath> SdfData::GetSpecPaths() const {
    std::vector<SdfPath> paths;
    paths.reserve(_specs.size());
    for (const auto& entry : _specs) paths.push_back(entry.first);
    // Sorted so that callers get the same order whatever order the map iterates in.
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool SdfData::IsEmpty() const {
    // The one spec left is the root, so a layer with a single field on "/" is not empty.
    return _specs.size() == 1 && _specs.begin()->second.fields.empty();
}

const Sdf_FieldKeysType* Sdf_FieldKeysAccess::operator->() const {
    // The tokens fill the struct by position, so a new key must go at the same place here as in
    // Sdf_FieldKeysType.
    static const Sdf_FieldKeysType keys{
        TfToken("active"),          TfToken("assetInfo"),         TfToken("comment"),
        TfToken("connectionPaths"), TfToken("custom"),            TfToken("customData"),
        TfToken("customLayerData"), TfToken("default"),           TfToken("defaultPrim"),
        TfToken("documentation"),   TfToken("endTimeCode"),       TfToken("framesPerSecond"),
        TfToken("hidden"),          TfToken("inheritPaths"),      TfToken("instanceable"),
        TfToken("kind"),            TfToken("payload"),           TfToken("primChildren"),
        TfToken("properties"),      TfToken("references"),        TfToken("sessionOwner"),
        TfToken("specializes"),     TfToken("specifier"),         TfToken("startTimeCode"),
        TfToken("subLayers"),       TfToken("subLayerOffsets"),   TfToken("targetPaths"),
        TfToken("timeCodesPerSecond"), TfToken("timeSamples"),    TfToken("typeName"),
        TfToken("variability"),     TfToken("variantSelection"),  TfToken("variantSetNames"),
        TfToken("variantSetChildren"), TfToken("variantChildren"), TfToken("apiSchemas"),      TfToken("interpolation"),     TfToken("elementSize"),
        TfToken("upAxis"),          TfToken("metersPerUnit"),     TfToken("propertyOrder"),
        TfToken("primOrder"),       TfToken("layerRelocates")};
    return &keys;
}

PXR_NAMESPACE_CLOSE_SCOPE
