// An interval of the real line whose ends may each be open or closed.
#pragma once

#include "pxr/pxr.h"

#include <limits>

// Represents a range of doubles by two ends and a closed flag for each. Emptiness is worked out
// from these four values, and the size and equality tests rely on it, so reversed ends are
// accepted and simply count as empty.
PXR_NAMESPACE_OPEN_SCOPE

class GfInterval {
public:
    // The empty interval.
    GfInterval() noexcept = default;
    explicit GfInterval(double value) noexcept : _min(value), _max(value), _minClosed(true), _maxClosed(true) {}
    GfInterval(double min, double max, bool minClosed = true, bool maxClosed = true) noexcept
        : _min(min), _max(max), _minClosed(minClosed), _maxClosed(maxClosed) {}

    static GfInterval GetFullInterval() noexcept {
        // Both ends are open, so each finite number is contained but the infinities are not.
        constexpr double inf = std::numeric_limits<double>::infinity();
        return GfInterval(-inf, inf, false, false);
    }

    double GetMin() const noexcept { return _min; }
    double GetMax() const noexcept { return _max; }
    bool IsMinClosed() const noexcept { return _minClosed; }
    bool IsMaxClosed() const noexcept { return _maxClosed; }
    bool IsEmpty() const noexcept {
        // With equal ends, [2, 2] holds one point while [2, 2) holds none.
        return _min > _max || (_min == _max && !(_minClosed && _maxClosed));
    }
    double GetSize() const noexcept { return IsEmpty() ? 0.0 : _max - _min; }
    bool Contains(double d) const noexcept {
        return (d > _min || (_minClosed && d == _min)) && (d < _max || (_maxClosed && d == _max));
    }
    bool operator==(const GfInterval& other) const noexcept {
        // Empty intervals are equal whatever their ends: (3, 1) equals a default one.
        return (IsEmpty() && other.IsEmpty()) || (_min == other._min && _max == other._max &&
                                                  _minClosed == other._minClosed && _maxClosed == other._maxClosed);
    }

private:
    double _min = 0.0;
    double _max = 0.0;
    bool _minClosed = false;
    bool _maxClosed = false;
};

PXR_NAMESPACE_CLOSE_SCOPE
