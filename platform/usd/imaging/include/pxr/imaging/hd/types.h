// Basic Hydra types shared by the render index, its prims and its delegates.
#pragma once

#include "pxr/base/vt/value.h"
#include "pxr/pxr.h"

#include <cstddef>
#include <cstdint>

#define HD_API PXR_API

PXR_NAMESPACE_OPEN_SCOPE

// Which parts of a prim changed since it last synced; the meaning of each
// bit is fixed by HdChangeTracker and, for sprims, by each prim class.
using HdDirtyBits = std::uint32_t;

// The element format of a render buffer or an AOV.
enum HdFormat {
    HdFormatInvalid = -1,
    HdFormatUNorm8 = 0,
    HdFormatUNorm8Vec4,
    HdFormatFloat16Vec4,
    HdFormatFloat32,
    HdFormatFloat32Vec3,
    HdFormatFloat32Vec4,
    HdFormatInt32,
    HdFormatCount
};

// The element type of a buffer of values: a scalar, vector or matrix of one
// component type.
enum HdType {
    HdTypeInvalid = -1,
    HdTypeBool = 0,
    HdTypeUInt8,
    HdTypeUInt16,
    HdTypeInt8,
    HdTypeInt16,
    HdTypeInt32,
    HdTypeInt32Vec2,
    HdTypeInt32Vec3,
    HdTypeInt32Vec4,
    HdTypeUInt32,
    HdTypeUInt32Vec2,
    HdTypeUInt32Vec3,
    HdTypeUInt32Vec4,
    HdTypeFloat,
    HdTypeFloatVec2,
    HdTypeFloatVec3,
    HdTypeFloatVec4,
    HdTypeFloatMat3,
    HdTypeFloatMat4,
    HdTypeDouble,
    HdTypeDoubleVec2,
    HdTypeDoubleVec3,
    HdTypeDoubleVec4,
    HdTypeDoubleMat3,
    HdTypeDoubleMat4,
    HdTypeHalfFloat,
    HdTypeHalfFloatVec2,
    HdTypeHalfFloatVec3,
    HdTypeHalfFloatVec4,
    HdTypeInt32_2_10_10_10_REV,
    HdTypeCount
};

// An element of `count` values of `type` (an array of that many per element).
struct HdTupleType {
    HdType type = HdTypeInvalid;
    std::size_t count = 0;

    bool operator==(const HdTupleType&) const = default;
};

// Bytes of one value of the type; 0 for an invalid type.
HD_API std::size_t HdDataSizeOfType(HdType type);
HD_API std::size_t HdDataSizeOfTupleType(HdTupleType tupleType);
// The type of a held scalar, vector or matrix (count 1) or of the elements
// of a held array of them (count its size); invalid for any other value.
HD_API HdTupleType HdGetValueTupleType(const VtValue& value);
// The bytes of such a value or of its array's elements; null otherwise.
HD_API const void* HdGetValueData(const VtValue& value);

PXR_NAMESPACE_CLOSE_SCOPE
