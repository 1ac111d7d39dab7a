// A layer's contents: specs by path, each a type and its fields.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/pxr.h"
#include "pxr/usd/sdf/path.h"
#include "pxr/usd/sdf/types.h"

#include <map>
#include <unordered_map>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class SDF_API SdfData {
public:
    SdfData();

    bool HasSpec(const SdfPath& path) const;
    SdfSpecType GetSpecType(const SdfPath& path) const;
    // Creates the spec, or changes its type when it exists.
    void CreateSpec(const SdfPath& path, SdfSpecType type);
    // Erases the spec alone (not its children's specs).
    void EraseSpec(const SdfPath& path);

    bool Has(const SdfPath& path, const TfToken& field, VtValue* value = nullptr) const;
    VtValue Get(const SdfPath& path, const TfToken& field) const;
    void Set(const SdfPath& path, const TfToken& field, const VtValue& value);
    void Erase(const SdfPath& path, const TfToken& field);
    std::vector<TfToken> List(const SdfPath& path) const;

    // Every spec path, in path order.
    std::vector<SdfPath> GetSpecPaths() const;
    bool IsEmpty() const;

private:
    struct Spec {
        SdfSpecType type = SdfSpecTypeUnknown;
        std::map<TfToken, VtValue> fields;
    };
    std::unordered_map<SdfPath, Spec, SdfPath::Hash> _specs;
};

// Names of the fields the layers hold.
struct SDF_API Sdf_FieldKeysType {
    TfToken Active, AssetInfo, Comment, ConnectionPaths, Custom, CustomData, CustomLayerData, Default,
        DefaultPrim, Documentation, EndTimeCode, FramesPerSecond, Hidden, InheritPaths, Instanceable, Kind,
        Payload, PrimChildren, Properties, References, SessionOwner, Specializes, Specifier, StartTimeCode,
        SubLayers, SubLayerOffsets, TargetPaths, TimeCodesPerSecond, TimeSamples, TypeName, Variability,
        VariantSelection, VariantSetNames, VariantSetChildren, VariantChildren, ApiSchemas, Interpolation, ElementSize, UpAxis, MetersPerUnit,
        PropertyOrder, PrimOrder, LayerRelocates;
};
struct SDF_API Sdf_FieldKeysAccess {
    const Sdf_FieldKeysType* operator->() const;
};
inline constexpr Sdf_FieldKeysAccess SdfFieldKeys{};

PXR_NAMESPACE_CLOSE_SCOPE
