/*
 * Turns a VtValue into a buffer source: it optionally narrows doubles to floats, then works out
 * the element type, the values per element and the element count. Narrowing walks the shared value
 * type list until one type matches the held scalar or array. It runs in the initializer list, so
 * the constructor body measures the value that is stored, not the one passed in.
 */
#include "pxr/imaging/hd/vtBufferSource.h"

#include "pxr/base/vt/array.h"
#include "value_types.h"

#include <algorithm>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

// The single-precision type of a double-precision value type; the type
// itself otherwise.
template <class T> struct HdSinglePrecision { using type = T; };
template <> struct HdSinglePrecision<double> { using type = float; };
template <> struct HdSinglePrecision<GfVec2d> { using type = GfVec2f; };
template <> struct HdSinglePrecision<GfVec3d> { using type = GfVec3f; };
template <> struct HdSinglePrecision<GfVec4d> { using type = GfVec4f; };
template <> struct HdSinglePrecision<GfMatrix3d> { using type = GfMatrix3f; };
template <> struct HdSinglePrecision<GfMatrix4d> { using type = GfMatrix4f; };

template <class T>
typename HdSinglePrecision<T>::type HdNarrowed(const T& value) {
    if constexpr (std::is_same_v<T, double>) return static_cast<float>(value);
    else return typename HdSinglePrecision<T>::type(value);
}

// A value that holds none of the double-precision types, alone or in a VtArray, comes back as the
// copy made first.
VtValue HdSinglePrecisionValue(const VtValue& value) {
    VtValue narrowed = value;
    HdVisitValueTypes([&]<class T>() {
        using S = typename HdSinglePrecision<T>::type;
        // Types that are already single precision answer false so that the visit goes on; if
        // constexpr also drops the conversion code for them.
        if constexpr (std::is_same_v<S, T>) {
            return false;
        } else {
            if (value.IsHolding<T>()) {
                narrowed = VtValue(HdNarrowed(value.UncheckedGet<T>()));
            } else if (value.IsHolding<VtArray<T>>()) {
                const VtArray<T>& source = value.UncheckedGet<VtArray<T>>();
                VtArray<S> out(source.size());
                std::transform(source.cbegin(), source.cend(), out.begin(), [](const T& v) { return HdNarrowed(v); });
                narrowed = VtValue(std::move(out));
            } else {
                return false;
            }
            return true;
        }
    });
    return narrowed;
}

}  // namespace

HdVtBufferSource::HdVtBufferSource(const TfToken& name, const VtValue& value, int arraySize, bool allowDoubles)
    : _name(name), _value(allowDoubles ? value : HdSinglePrecisionValue(value)) {
    // With doubles disallowed, six GfVec3d values and an arraySize of 2 give HdTypeFloatVec3, two
    // values per element and three elements.
    const HdTupleType held = HdGetValueTupleType(_value);
    if (held.type == HdTypeInvalid || arraySize < 1) return;
    // A single value is one element; an array's values group into elements.
    const std::size_t per = static_cast<std::size_t>(arraySize);
    const bool array = _value.IsArrayValued();
    _tupleType = {held.type, array ? per : 1};
    // Integer division: seven values with an arraySize of 3 make two elements, and an empty array
    // makes none.
    _numElements = array ? held.count / per : 1;
}

PXR_NAMESPACE_CLOSE_SCOPE
