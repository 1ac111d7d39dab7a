// The array types of the value types.
#pragma once

#include "pxr/base/gf/half.h"
#include "pxr/base/gf/matrix2d.h"
#include "pxr/base/gf/matrix3d.h"
#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/gf/quatd.h"
#include "pxr/base/gf/quatf.h"
#include "pxr/base/gf/quath.h"
#include "pxr/base/gf/vec2d.h"
#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec2h.h"
#include "pxr/base/gf/vec2i.h"
#include "pxr/base/gf/vec3d.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/base/gf/vec3h.h"
#include "pxr/base/gf/vec3i.h"
#include "pxr/base/gf/vec4d.h"
#include "pxr/base/gf/vec4f.h"
#include "pxr/base/gf/vec4h.h"
#include "pxr/base/gf/vec4i.h"
#include "pxr/base/tf/token.h"
#include "pxr/base/vt/array.h"
#include "pxr/pxr.h"

#include <cstdint>
#include <string>

// Gives short names to the arrays of the value types and brings in the definitions of their
// elements. The names are plain aliases: VtFloatArray and VtArray<float> are one type, so a
// VtValue holding one answers to the other. The element types are the same as in the prebuilt list
// of "value.h", which marks the arrays along with their elements. An alias added only here works,
// but its holder is then built in each source that stores such an array in a value.
PXR_NAMESPACE_OPEN_SCOPE

using VtBoolArray = VtArray<bool>;
using VtCharArray = VtArray<char>;
using VtUCharArray = VtArray<unsigned char>;
using VtIntArray = VtArray<int>;
using VtUIntArray = VtArray<unsigned int>;
using VtInt64Array = VtArray<int64_t>;
using VtUInt64Array = VtArray<uint64_t>;
using VtHalfArray = VtArray<GfHalf>;
using VtFloatArray = VtArray<float>;
using VtDoubleArray = VtArray<double>;
using VtStringArray = VtArray<std::string>;
using VtTokenArray = VtArray<TfToken>;
using VtVec2iArray = VtArray<GfVec2i>;
using VtVec2hArray = VtArray<GfVec2h>;
using VtVec2fArray = VtArray<GfVec2f>;
using VtVec2dArray = VtArray<GfVec2d>;
using VtVec3iArray = VtArray<GfVec3i>;
using VtVec3hArray = VtArray<GfVec3h>;
using VtVec3fArray = VtArray<GfVec3f>;
using VtVec3dArray = VtArray<GfVec3d>;
using VtVec4iArray = VtArray<GfVec4i>;
using VtVec4hArray = VtArray<GfVec4h>;
using VtVec4fArray = VtArray<GfVec4f>;
using VtVec4dArray = VtArray<GfVec4d>;
using VtQuathArray = VtArray<GfQuath>;
using VtQuatfArray = VtArray<GfQuatf>;
using VtQuatdArray = VtArray<GfQuatd>;
using VtMatrix2dArray = VtArray<GfMatrix2d>;
using VtMatrix3dArray = VtArray<GfMatrix3d>;
using VtMatrix4dArray = VtArray<GfMatrix4d>;

PXR_NAMESPACE_CLOSE_SCOPE
