/*
 * Blends two time samples by finding the one listed type that both hold. Usd_Interpolate hands the
 * pair to TryAll, which offers it to Try for each type in turn; Try unpacks scalars or arrays and
 * calls Lerp. An empty optional means "not this type, go on", while an optional with an empty
 * value means "this type, but no blend".
 */
#include "stage/interpolation.h"

#include "pxr/usd/sdf/timeCode.h"

#include <optional>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

template <class T>
T Lerp(const T& a, const T& b, double alpha) {
    if constexpr (std::is_same_v<T, GfHalf>) {
        // The sum is worked out in wider types and narrowed to half once, at the end.
        return GfHalf(static_cast<float>((1 - alpha) * static_cast<float>(a) + alpha * static_cast<float>(b)));
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>((1 - alpha) * a + alpha * b);
    } else if constexpr (std::is_same_v<T, SdfTimeCode>) {
        return SdfTimeCode((1 - alpha) * a.GetValue() + alpha * b.GetValue());
    } else if constexpr (requires { typename T::ImaginaryType; }) {
        return GfSlerp(alpha, a, b);
    } else if constexpr (requires { T::dimension; }) {
        T r;
        // Components recurse, so a vector of halves takes the half branch above. From 2 to 6 at
        // alpha 0.25, a component becomes 0.75 * 2 + 0.25 * 6 = 3.
        for (std::size_t i = 0; i < T::dimension; ++i) r[i] = Lerp(a[i], b[i], alpha);
        return r;
    } else {
        return a * (1 - alpha) + b * alpha;
    }
}

template <class T>
std::optional<VtValue> Try(const VtValue& a, const VtValue& b, double alpha) {
    if (a.IsHolding<T>() && b.IsHolding<T>()) return VtValue(Lerp(a.UncheckedGet<T>(), b.UncheckedGet<T>(), alpha));
    if (a.IsHolding<VtArray<T>>() && b.IsHolding<VtArray<T>>()) {
        const auto& x = a.UncheckedGet<VtArray<T>>();
        const auto& y = b.UncheckedGet<VtArray<T>>();
        // Unequal lengths end the search with an empty value. Two empty arrays are equal and give
        // an empty array, not an empty value.
        if (x.size() != y.size()) return VtValue();
        VtArray<T> r(x.size());
        // Taken once, since mutable access to a VtArray checks each time whether its storage is
        // shared.
        T* out = r.data();
        for (std::size_t i = 0; i < x.size(); ++i) out[i] = Lerp(x[i], y[i], alpha);
        return VtValue(std::move(r));
    }
    return std::nullopt;
}

template <class... T>
VtValue TryAll(const VtValue& a, const VtValue& b, double alpha) {
    // The fold runs left to right, and once a type has answered, the remaining ones are skipped.
    std::optional<VtValue> result;
    ((result ? void() : void(result = Try<T>(a, b, alpha))), ...);
    return result.value_or(VtValue());
}

}  // namespace

VtValue Usd_Interpolate(const VtValue& a, const VtValue& b, double alpha) {
    // Both values must hold exactly the same type: a float and a double do not blend. Types not
    // listed, such as integers and strings, give an empty value.
    return TryAll<GfHalf, float, double, SdfTimeCode, GfVec2h, GfVec3h, GfVec4h, GfVec2f, GfVec3f, GfVec4f, GfVec2d,
                  GfVec3d, GfVec4d, GfQuath, GfQuatf, GfQuatd, GfMatrix2d, GfMatrix3d, GfMatrix4d>(a, b, alpha);
}

PXR_NAMESPACE_CLOSE_SCOPE
