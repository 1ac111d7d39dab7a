// Conversions of USD values into the compound renderer values and renderer
// lists, and the copies of USD arrays into renderer lists. Each conversion
// answers whether it wrote its output; the index picks an array's element by
// the one array-element rule of the converters, the flags are not read.
#pragma once

#include "pxr/base/gf/matrix3d.h"
#include "pxr/base/gf/matrix3f.h"
#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/gf/matrix4f.h"
#include "pxr/base/gf/vec2d.h"
#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3d.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/base/gf/vec4d.h"
#include "pxr/base/gf/vec4f.h"
#include "pxr/base/tf/token.h"
#include "pxr/base/vt/array.h"
#include "pxr/base/vt/value.h"

#include <usdprovider/kelo_renderer.h>

#include <string>

bool vtValueToVector(const PXR_NS::VtValue& value, KUtils::Vector& out, int index, int flags);
bool vtValueToMatrix(const PXR_NS::VtValue& value, KUtils::Matrix& out, int index, int flags);
bool vtValueToTransform(const PXR_NS::VtValue& value, KUtils::Transform& out, int index, int flags);
// The whole array as a new list; `out` is released first.
bool vtValueToVectorList(const PXR_NS::VtValue& value, Kelo::KUtils::VectorRefList& out, int index, int flags);
bool vtValueToColorList(const PXR_NS::VtValue& value, Kelo::KUtils::ColorRefList& out, int index, int flags);

// The three vectors of the upper-left 3x3 part, vector i from row i; flag 2
// makes each of unit length, flag 1 then swaps the second and the third.
void gfMatrix3dToKeloMatrix(KUtils::Matrix& out, const PXR_NS::GfMatrix3d& matrix, int flags);
void gfMatrixToKeloTransform(KUtils::Matrix& out, const PXR_NS::GfMatrix4d& matrix, int flags);
void gfMatrix3fToKeloMatrix(KUtils::Matrix& out, const PXR_NS::GfMatrix3f& matrix, int flags);
void gfMatrix4fToKeloMatrix(KUtils::Matrix& out, const PXR_NS::GfMatrix4f& matrix, int flags);

// Array copies into renderer lists: `out` is released and replaced by a list
// of the array's length, one longer with `leadingSlot`, whose element 0 the
// caller then fills. An empty array without the slot gives an empty list.
void copyIntArrayToIntList(const PXR_NS::VtArray<int>& in, Kelo::KUtils::IntRefList& out, bool leadingSlot);
void copyBoolArrayToIntList(const PXR_NS::VtArray<bool>& in, Kelo::KUtils::IntRefList& out, bool leadingSlot);
void copyFloatArrayToFloatList(const PXR_NS::VtArray<float>& in, Kelo::KUtils::FloatRefList& out, bool leadingSlot);
void copyDoubleArrayToFloatList(const PXR_NS::VtArray<double>& in, Kelo::KUtils::FloatRefList& out,
                                bool leadingSlot);
void copyStringArrayToStringList(const PXR_NS::VtArray<std::string>& in, Kelo::KUtils::StringRefList& out,
                                 bool leadingSlot);
void copyTokenArrayToStringList(const PXR_NS::VtArray<PXR_NS::TfToken>& in, Kelo::KUtils::StringRefList& out,
                                bool leadingSlot);
void copyVec3fArrayToVectorList(const PXR_NS::VtArray<PXR_NS::GfVec3f>& in, Kelo::KUtils::VectorRefList& out,
                                bool leadingSlot);
void copyVec3dArrayToVectorList(const PXR_NS::VtArray<PXR_NS::GfVec3d>& in, Kelo::KUtils::VectorRefList& out,
                                bool leadingSlot);
void copyVec4fArrayToVectorList(const PXR_NS::VtArray<PXR_NS::GfVec4f>& in, Kelo::KUtils::VectorRefList& out,
                                bool leadingSlot);
void copyVec4dArrayToVectorList(const PXR_NS::VtArray<PXR_NS::GfVec4d>& in, Kelo::KUtils::VectorRefList& out,
                                bool leadingSlot);
void copyVec2fArrayToVectorList(const PXR_NS::VtArray<PXR_NS::GfVec2f>& in, Kelo::KUtils::VectorRefList& out,
                                bool leadingSlot);
void copyVec2dArrayToVectorList(const PXR_NS::VtArray<PXR_NS::GfVec2d>& in, Kelo::KUtils::VectorRefList& out,
                                bool leadingSlot);
void copyIntArrayToVectorList(const PXR_NS::VtArray<int>& in, Kelo::KUtils::VectorRefList& out, bool leadingSlot);
void copyFloatArrayToVectorList(const PXR_NS::VtArray<float>& in, Kelo::KUtils::VectorRefList& out,
                                bool leadingSlot);
void copyDoubleArrayToVectorList(const PXR_NS::VtArray<double>& in, Kelo::KUtils::VectorRefList& out,
                                 bool leadingSlot);
