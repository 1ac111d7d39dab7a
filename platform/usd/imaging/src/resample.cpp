#include "pxr/base/gf/quatd.h"
#include "pxr/base/gf/quatf.h"
#include "pxr/base/gf/vec3d.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/base/vt/types.h"
#include "pxr/imaging/hd/timeSampleArray.h"

PXR_NAMESPACE_OPEN_SCOPE

namespace {

template <class T, class... Rest>
bool ResampleAs(float alpha, const VtValue& v0, const VtValue& v1, VtValue* out) {
    if (v0.IsHolding<T>() && v1.IsHolding<T>()) {
        *out = VtValue(HdResampleNeighbors(alpha, v0.UncheckedGet<T>(), v1.UncheckedGet<T>()));
        return true;
    }
    if constexpr (sizeof...(Rest) > 0) return ResampleAs<Rest...>(alpha, v0, v1, out);
    return false;
}

}  // namespace

// Values of the types primvars and transforms take blend; any other value,
// or two values of different types, keeps the earlier neighbour.
VtValue HdResampleNeighbors(float alpha, const VtValue& v0, const VtValue& v1) {
    VtValue out;
    if (ResampleAs<float, double, GfVec3f, GfVec3d, GfMatrix4d, GfQuatf, GfQuatd, VtArray<float>,
                   VtArray<double>, VtArray<GfVec3f>, VtArray<GfVec3d>, VtArray<GfMatrix4d>, VtArray<GfQuatf>,
                   VtArray<GfQuatd>>(alpha, v0, v1, &out))
        return out;
    return alpha < 1.0f ? v0 : v1;
}

PXR_NAMESPACE_CLOSE_SCOPE
