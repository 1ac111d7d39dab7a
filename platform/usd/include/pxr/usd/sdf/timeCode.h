// A time code value as attributes of type "timecode" hold it.
#pragma once

#include "pxr/base/vt/typeName.h"
#include "pxr/pxr.h"

#include <functional>
#include <ostream>

// Wraps a double in a type of its own, so that a time code can be told apart from a plain number.
PXR_NAMESPACE_OPEN_SCOPE

class SdfTimeCode {
public:
    // Converts from double implicitly, while the way back needs GetValue or a cast.
    constexpr SdfTimeCode(double time = 0.0) noexcept : _time(time) {}
    constexpr double GetValue() const noexcept { return _time; }
    constexpr explicit operator double() const noexcept { return _time; }
    // Ordering is partial, as for double: a NaN time is unordered and not equal even to itself.
    auto operator<=>(const SdfTimeCode&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const SdfTimeCode& t) { return out << t._time; }

private:
    double _time;
};

inline std::size_t hash_value(const SdfTimeCode& t) noexcept { return std::hash<double>()(t.GetValue()); }

VT_TYPE_NAME(SdfTimeCode, "SdfTimeCode");

PXR_NAMESPACE_CLOSE_SCOPE
