// The value types Hydra's buffers carry, each with its element type: one
// list that the type queries, buffer sources and face-varying triangulation
// all walk.
#pragma once

#include "pxr/base/gf/matrix3d.h"
#include "pxr/base/gf/matrix3f.h"
#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/gf/matrix4f.h"
#include "pxr/base/gf/vec2d.h"
#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec2i.h"
#include "pxr/base/gf/vec3d.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/base/gf/vec3i.h"
#include "pxr/base/gf/vec4d.h"
#include "pxr/base/gf/vec4f.h"
#include "pxr/base/gf/vec4i.h"
#include "pxr/imaging/hd/types.h"

PXR_NAMESPACE_OPEN_SCOPE

template <class T>
inline constexpr HdType kHdTypeOfValue = HdTypeInvalid;
// The primary template answers HdTypeInvalid, so asking about a type with no specialization
// compiles and yields that value instead of failing the build. A type added here must also be
// added to HdVisitValueTypes below, because nothing ties the two lists together: with an entry
// here alone, visitors would not be called for it.
template <> inline constexpr HdType kHdTypeOfValue<int> = HdTypeInt32;
template <> inline constexpr HdType kHdTypeOfValue<GfVec2i> = HdTypeInt32Vec2;
template <> inline constexpr HdType kHdTypeOfValue<GfVec3i> = HdTypeInt32Vec3;
template <> inline constexpr HdType kHdTypeOfValue<GfVec4i> = HdTypeInt32Vec4;
template <> inline constexpr HdType kHdTypeOfValue<float> = HdTypeFloat;
template <> inline constexpr HdType kHdTypeOfValue<GfVec2f> = HdTypeFloatVec2;
template <> inline constexpr HdType kHdTypeOfValue<GfVec3f> = HdTypeFloatVec3;
template <> inline constexpr HdType kHdTypeOfValue<GfVec4f> = HdTypeFloatVec4;
template <> inline constexpr HdType kHdTypeOfValue<GfMatrix3f> = HdTypeFloatMat3;
template <> inline constexpr HdType kHdTypeOfValue<GfMatrix4f> = HdTypeFloatMat4;
// Double-precision types keep their own element types: kHdTypeOfValue<GfVec3d> is
// HdTypeDoubleVec3, not HdTypeFloatVec3. Narrowing a value is a separate step that a caller takes
// before asking.
template <> inline constexpr HdType kHdTypeOfValue<double> = HdTypeDouble;
template <> inline constexpr HdType kHdTypeOfValue<GfVec2d> = HdTypeDoubleVec2;
template <> inline constexpr HdType kHdTypeOfValue<GfVec3d> = HdTypeDoubleVec3;
template <> inline constexpr HdType kHdTypeOfValue<GfVec4d> = HdTypeDoubleVec4;
template <> inline constexpr HdType kHdTypeOfValue<GfMatrix3d> = HdTypeDoubleMat3;
template <> inline constexpr HdType kHdTypeOfValue<GfMatrix4d> = HdTypeDoubleMat4;

// Calls `visit.template operator()<T>()` for each value type in turn until
// one answers true; true when one did.
template <class Visit>
bool HdVisitValueTypes(Visit&& visit) {
    // The || chain stops at the first true, so later types are not visited. A visitor that answers
    // for GfVec2f is called six times, from int to GfVec2f; one that answers false throughout is
    // called sixteen times. T cannot be deduced from an argument, hence the explicit
    // operator()<T>, and the template keyword is needed because the visitor's type is dependent.
    return visit.template operator()<int>() || visit.template operator()<GfVec2i>() ||
           visit.template operator()<GfVec3i>() || visit.template operator()<GfVec4i>() ||
           visit.template operator()<float>() || visit.template operator()<GfVec2f>() ||
           visit.template operator()<GfVec3f>() || visit.template operator()<GfVec4f>() ||
           visit.template operator()<GfMatrix3f>() || visit.template operator()<GfMatrix4f>() ||
           visit.template operator()<double>() || visit.template operator()<GfVec2d>() ||
           visit.template operator()<GfVec3d>() || visit.template operator()<GfVec4d>() ||
           visit.template operator()<GfMatrix3d>() || visit.template operator()<GfMatrix4d>();
}

PXR_NAMESPACE_CLOSE_SCOPE
