// Enumerations and small value types of layers.
#pragma once

#include "pxr/base/vt/dictionary.h"
#include "pxr/base/vt/value.h"
#include "pxr/pxr.h"
#include "pxr/usd/sdf/assetPath.h"
#include "pxr/usd/sdf/listOp.h"
#include "pxr/usd/sdf/path.h"
#include "pxr/usd/sdf/timeCode.h"
#include "pxr/usd/sdf/valueTypeName.h"

#include <map>
#include <ostream>

PXR_NAMESPACE_OPEN_SCOPE

enum SdfSpecifier { SdfSpecifierDef, SdfSpecifierOver, SdfSpecifierClass, SdfNumSpecifiers };
enum SdfVariability { SdfVariabilityVarying, SdfVariabilityUniform };
enum SdfPermission { SdfPermissionPublic, SdfPermissionPrivate };
enum SdfSpecType {
    SdfSpecTypeUnknown,
    SdfSpecTypeAttribute,
    SdfSpecTypeConnection,
    SdfSpecTypeExpression,
    SdfSpecTypeMapper,
    SdfSpecTypeMapperArg,
    SdfSpecTypePrim,
    SdfSpecTypePseudoRoot,
    SdfSpecTypeRelationship,
    SdfSpecTypeRelationshipTarget,
    SdfSpecTypeVariant,
    SdfSpecTypeVariantSet,
};

inline bool SdfIsDefiningSpecifier(SdfSpecifier specifier) { return specifier != SdfSpecifierOver; }

// Authored in place of a value, it says "no value here", hiding weaker opinions.
struct SdfValueBlock {
    bool operator==(const SdfValueBlock&) const { return true; }
    friend std::ostream& operator<<(std::ostream& out, const SdfValueBlock&) { return out << "None"; }
};

using SdfTimeSampleMap = std::map<double, VtValue>;
using SdfVariantSelectionMap = std::map<std::string, std::string>;
// A layer's relocations: each (source, target) pair moves the prim at the
// source path, as composition brings it, to the target path.
using SdfRelocates = std::vector<std::pair<SdfPath, SdfPath>>;

VT_TYPE_NAME(SdfSpecifier, "SdfSpecifier");
VT_TYPE_NAME(SdfVariability, "SdfVariability");
VT_TYPE_NAME(SdfValueBlock, "SdfValueBlock");
VT_TYPE_NAME(SdfTimeSampleMap, "SdfTimeSampleMap");
VT_TYPE_NAME(SdfVariantSelectionMap, "SdfVariantSelectionMap");

PXR_NAMESPACE_CLOSE_SCOPE
