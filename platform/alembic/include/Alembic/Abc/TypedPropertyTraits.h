/*
 * Describes, as structs without state, how a C++ value type maps to stored data. Property
 * templates use value_type, pod_enum and extent at compile time, and compare dataType() and
 * interpretation() with a property's header when it is opened. For the numeric traits, the extent
 * times the POD's size must equal the size of value_type, because samples are copied into it as
 * raw bytes.
 */
#pragma once
// The typed traits: a value type, its POD, its extent and the
// interpretation typed properties of it carry.
#include "Alembic/Abc/Foundation.h"

namespace Alembic {
namespace Abc {

using namespace Alembic::AbcCoreAbstract;
using Imath::Box2d;
using Imath::Box2f;
using Imath::Box3d;
using Imath::Box3f;
using Imath::C3c;
using Imath::C3f;
using Imath::C3h;
using Imath::C4c;
using Imath::C4f;
using Imath::C4h;
using Imath::M33d;
using Imath::M33f;
using Imath::M44d;
using Imath::M44f;
using Imath::Quatd;
using Imath::Quatf;
using Imath::V2d;
using Imath::V2f;
using Imath::V2i;
using Imath::V3d;
using Imath::V3f;
using Imath::V3i;
using Imath::V3s;

// INTERP must be a string literal, empty for no interpretation and not null, since users build a
// std::string from it or read its first character. EXTENT has to fit the uint8_t that DataType
// stores; the largest here is 16.
#define ALEMBIC_TRAITS(NAME, VALUE, POD, EXTENT, INTERP)              \
  struct NAME {                                                       \
    using value_type = VALUE;                                         \
    static constexpr PlainOldDataType pod_enum = POD;                 \
    static constexpr int extent = EXTENT;                             \
    static const char* interpretation() { return INTERP; }            \
    static DataType dataType() { return DataType(POD, EXTENT); }      \
  }

ALEMBIC_TRAITS(BooleanTPTraits, bool_t, kBooleanPOD, 1, "");
ALEMBIC_TRAITS(Uint8TPTraits, uint8_t, kUint8POD, 1, "");
ALEMBIC_TRAITS(Int8TPTraits, int8_t, kInt8POD, 1, "");
ALEMBIC_TRAITS(Uint16TPTraits, uint16_t, kUint16POD, 1, "");
ALEMBIC_TRAITS(Int16TPTraits, int16_t, kInt16POD, 1, "");
ALEMBIC_TRAITS(Uint32TPTraits, uint32_t, kUint32POD, 1, "");
ALEMBIC_TRAITS(Int32TPTraits, int32_t, kInt32POD, 1, "");
ALEMBIC_TRAITS(Uint64TPTraits, uint64_t, kUint64POD, 1, "");
ALEMBIC_TRAITS(Int64TPTraits, int64_t, kInt64POD, 1, "");
ALEMBIC_TRAITS(Float16TPTraits, float16_t, kFloat16POD, 1, "");
ALEMBIC_TRAITS(Float32TPTraits, float32_t, kFloat32POD, 1, "");
ALEMBIC_TRAITS(Float64TPTraits, float64_t, kFloat64POD, 1, "");
// String values have no fixed byte size, so typed properties read them through separate string
// calls instead of a raw copy.
ALEMBIC_TRAITS(StringTPTraits, std::string, kStringPOD, 1, "");
ALEMBIC_TRAITS(WstringTPTraits, std::wstring, kWstringPOD, 1, "");

ALEMBIC_TRAITS(V2fTPTraits, V2f, kFloat32POD, 2, "vector");
ALEMBIC_TRAITS(V2dTPTraits, V2d, kFloat64POD, 2, "vector");
ALEMBIC_TRAITS(V3sTPTraits, V3s, kInt16POD, 3, "vector");
ALEMBIC_TRAITS(V3iTPTraits, V3i, kInt32POD, 3, "vector");
ALEMBIC_TRAITS(V3fTPTraits, V3f, kFloat32POD, 3, "vector");
ALEMBIC_TRAITS(V3dTPTraits, V3d, kFloat64POD, 3, "vector");
// Points and normals share V3f and its layout with V3fTPTraits, so only strict matching tells the
// three apart.
ALEMBIC_TRAITS(P3fTPTraits, V3f, kFloat32POD, 3, "point");
ALEMBIC_TRAITS(P3dTPTraits, V3d, kFloat64POD, 3, "point");
ALEMBIC_TRAITS(N3fTPTraits, V3f, kFloat32POD, 3, "normal");
ALEMBIC_TRAITS(N3dTPTraits, V3d, kFloat64POD, 3, "normal");
// Half colours take 3 * 2 = 6 bytes, float ones 3 * 4 = 12.
ALEMBIC_TRAITS(C3hTPTraits, C3h, kFloat16POD, 3, "rgb");
ALEMBIC_TRAITS(C3fTPTraits, C3f, kFloat32POD, 3, "rgb");
ALEMBIC_TRAITS(C3cTPTraits, C3c, kUint8POD, 3, "rgb");
ALEMBIC_TRAITS(C4hTPTraits, C4h, kFloat16POD, 4, "rgba");
ALEMBIC_TRAITS(C4fTPTraits, C4f, kFloat32POD, 4, "rgba");
ALEMBIC_TRAITS(C4cTPTraits, C4c, kUint8POD, 4, "rgba");
ALEMBIC_TRAITS(QuatfTPTraits, Quatf, kFloat32POD, 4, "quat");
ALEMBIC_TRAITS(QuatdTPTraits, Quatd, kFloat64POD, 4, "quat");
// An Imath box is its min corner followed by its max corner, hence 2 * 3 = 6 values.
ALEMBIC_TRAITS(Box3dTPTraits, Box3d, kFloat64POD, 6, "box");
ALEMBIC_TRAITS(Box3fTPTraits, Box3f, kFloat32POD, 6, "box");
// A 4 x 4 matrix counts as one element of 16 values, 128 bytes in double precision.
ALEMBIC_TRAITS(M44dTPTraits, M44d, kFloat64POD, 16, "matrix");
ALEMBIC_TRAITS(M44fTPTraits, M44f, kFloat32POD, 16, "matrix");

#undef ALEMBIC_TRAITS

}  // namespace Abc
}  // namespace Alembic
