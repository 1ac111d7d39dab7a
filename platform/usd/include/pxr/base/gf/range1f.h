// A closed one-dimensional range; empty while min > max.
#pragma once

#include "pxr/pxr.h"

#include <limits>
#include <ostream>

// Holds a pair of bounds that are both part of the range, for float and double. Bounds are stored
// as given, never sorted, so min > max is a legal state meaning empty.
PXR_NAMESPACE_OPEN_SCOPE

template <class T>
class GfRange1T {
public:
    // Starts empty with the bounds crossed; the lower limit is -max() because min() is the
    // smallest positive normal value for floating-point types.
    GfRange1T() noexcept : _min(std::numeric_limits<T>::max()), _max(-std::numeric_limits<T>::max()) {}
    GfRange1T(T min, T max) noexcept : _min(min), _max(max) {}

    T GetMin() const noexcept { return _min; }
    T GetMax() const noexcept { return _max; }
    T GetSize() const noexcept { return _max - _min; }
    void SetMin(T min) noexcept { _min = min; }
    void SetMax(T max) noexcept { _max = max; }
    // Equal bounds are not empty: [3...3] has size 0 and contains 3.
    bool IsEmpty() const noexcept { return _min > _max; }
    bool Contains(T value) const noexcept { return value >= _min && value <= _max; }
    bool operator==(const GfRange1T&) const noexcept = default;

private:
    T _min;
    T _max;
};

template <class T>
std::ostream& operator<<(std::ostream& out, const GfRange1T<T>& range) {
    return out << '[' << range.GetMin() << "..." << range.GetMax() << ']';
}

using GfRange1f = GfRange1T<float>;
using GfRange1d = GfRange1T<double>;

PXR_NAMESPACE_CLOSE_SCOPE
