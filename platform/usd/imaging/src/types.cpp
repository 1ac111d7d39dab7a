/*
 * Describes values to Hydra: the byte size of an element type, the type and count a VtValue holds,
 * and a pointer to its data. Used on one value, HdGetValueTupleType and HdDataSizeOfTupleType tell
 * how many bytes can be read from HdGetValueData.
 */
#include "pxr/imaging/hd/types.h"

#include "pxr/base/vt/array.h"
#include "value_types.h"

PXR_NAMESPACE_OPEN_SCOPE

std::size_t HdDataSizeOfType(HdType type) {
    // The packed 2_10_10_10 format is one 32-bit word, hence 4 bytes; invalid types give 0.
    switch (type) {
    case HdTypeBool:
    case HdTypeUInt8:
    case HdTypeInt8: return 1;
    case HdTypeUInt16:
    case HdTypeInt16:
    case HdTypeHalfFloat: return 2;
    case HdTypeInt32:
    case HdTypeUInt32:
    case HdTypeFloat:
    case HdTypeInt32_2_10_10_10_REV:
    case HdTypeHalfFloatVec2: return 4;
    case HdTypeHalfFloatVec3: return 6;
    case HdTypeInt32Vec2:
    case HdTypeUInt32Vec2:
    case HdTypeFloatVec2:
    case HdTypeDouble:
    case HdTypeHalfFloatVec4: return 8;
    case HdTypeInt32Vec3:
    case HdTypeUInt32Vec3:
    case HdTypeFloatVec3: return 12;
    case HdTypeInt32Vec4:
    case HdTypeUInt32Vec4:
    case HdTypeFloatVec4:
    case HdTypeDoubleVec2: return 16;
    case HdTypeDoubleVec3: return 24;
    case HdTypeDoubleVec4: return 32;
    case HdTypeFloatMat3: return 36;
    case HdTypeFloatMat4: return 64;
    case HdTypeDoubleMat3: return 72;
    case HdTypeDoubleMat4: return 128;
    case HdTypeInvalid:
    case HdTypeCount: break;
    }
    return 0;
}

// An array of 100 HdTypeFloatVec3 elements takes 12 * 100 = 1200 bytes.
std::size_t HdDataSizeOfTupleType(HdTupleType tupleType) { return HdDataSizeOfType(tupleType.type) * tupleType.count; }

HdTupleType HdGetValueTupleType(const VtValue& value) {
    HdTupleType tuple;
    // A single value counts as 1 and an array as its length, so an empty array keeps its type with
    // count 0.
    HdVisitValueTypes([&]<class T>() {
        if (value.IsHolding<T>()) tuple = {kHdTypeOfValue<T>, 1};
        else if (value.IsHolding<VtArray<T>>()) tuple = {kHdTypeOfValue<T>, value.UncheckedGet<VtArray<T>>().size()};
        else return false;
        return true;
    });
    return tuple;
}

const void* HdGetValueData(const VtValue& value) {
    // The pointer borrows the storage held by `value` and is good only while that lives unchanged;
    // it stays null for an unlisted type.
    const void* data = nullptr;
    HdVisitValueTypes([&]<class T>() {
        if (value.IsHolding<T>()) data = &value.UncheckedGet<T>();
        else if (value.IsHolding<VtArray<T>>()) data = value.UncheckedGet<VtArray<T>>().cdata();
        else return false;
        return true;
    });
    return data;
}

PXR_NAMESPACE_CLOSE_SCOPE
