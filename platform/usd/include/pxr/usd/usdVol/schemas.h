// The UsdVol schema classes: volumes and the field assets they read. Each
// has the header USD gives it ("pxr/usd/usdVol/volume.h" and so on), which
// includes this one.
#pragma once

#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdVol/tokens.h"

#include <map>

PXR_NAMESPACE_OPEN_SCOPE

class USDVOL_API UsdVolVolume : public UsdGeomGprim {
    PXR_SCHEMA_CLASS(UsdVolVolume, UsdGeomGprim, "Volume")

    using FieldMap = std::map<TfToken, SdfPath>;

    // Field name to field prim, for each "field:<name>" relationship that
    // targets exactly one prim.
    FieldMap GetFieldPaths() const;
    bool HasFieldRelationship(const TfToken& name) const;
    // The prim the field relationship targets; empty when there is none.
    SdfPath GetFieldPath(const TfToken& name) const;
    // Authors "field:<name>" to target `fieldPath`, which must be a prim path.
    bool CreateFieldRelationship(const TfToken& name, const SdfPath& fieldPath) const;
    bool BlockFieldRelationship(const TfToken& name) const;
};

class USDVOL_API UsdVolFieldBase : public UsdGeomXformable {
    PXR_SCHEMA_CLASS(UsdVolFieldBase, UsdGeomXformable, "FieldBase")
};

class USDVOL_API UsdVolFieldAsset : public UsdVolFieldBase {
    PXR_SCHEMA_CLASS(UsdVolFieldAsset, UsdVolFieldBase, "FieldAsset")
    PXR_SCHEMA_ATTR(FilePath, "filePath")
    PXR_SCHEMA_ATTR(FieldName, "fieldName")
    PXR_SCHEMA_ATTR(FieldIndex, "fieldIndex")
    PXR_SCHEMA_ATTR(FieldDataType, "fieldDataType")
    PXR_SCHEMA_ATTR(VectorDataRoleHint, "vectorDataRoleHint")
};

class USDVOL_API UsdVolOpenVDBAsset : public UsdVolFieldAsset {
    PXR_SCHEMA_CLASS(UsdVolOpenVDBAsset, UsdVolFieldAsset, "OpenVDBAsset")
    PXR_SCHEMA_ATTR(FieldClass, "fieldClass")
};

class USDVOL_API UsdVolField3DAsset : public UsdVolFieldAsset {
    PXR_SCHEMA_CLASS(UsdVolField3DAsset, UsdVolFieldAsset, "Field3DAsset")
    PXR_SCHEMA_ATTR(FieldPurpose, "fieldPurpose")
};

PXR_NAMESPACE_CLOSE_SCOPE
