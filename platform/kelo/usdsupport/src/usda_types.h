// The scalar types of attribute values, in one list for dispatching on a
// value's or a type name's C++ type.
#pragma once

#include "pxr/usd/sdf/types.h"

namespace KeloUsdSupport {

template <class... T>
struct TypeList {};

using ScalarTypes =
    TypeList<bool, unsigned char, int, unsigned int, int64_t, uint64_t, pxr::GfHalf, float, double, pxr::SdfTimeCode,
             std::string, pxr::TfToken, pxr::SdfAssetPath, pxr::GfVec2i, pxr::GfVec3i, pxr::GfVec4i, pxr::GfVec2h,
             pxr::GfVec3h, pxr::GfVec4h, pxr::GfVec2f, pxr::GfVec3f, pxr::GfVec4f, pxr::GfVec2d, pxr::GfVec3d,
             pxr::GfVec4d, pxr::GfQuath, pxr::GfQuatf, pxr::GfQuatd, pxr::GfMatrix2d, pxr::GfMatrix3d,
             pxr::GfMatrix4d>;

}  // namespace KeloUsdSupport
