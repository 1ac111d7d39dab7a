// A time at which values are read: a number, or the default time (NaN),
// which reads default values only.
#pragma once

#include "pxr/base/tf/diagnostic.h"
#include "pxr/pxr.h"
#include "pxr/usd/sdf/timeCode.h"

#include <cmath>
#include <limits>
#include <ostream>

PXR_NAMESPACE_OPEN_SCOPE

class UsdTimeCode {
public:
    constexpr UsdTimeCode(double time = 0.0) noexcept : _time(time) {}
    constexpr UsdTimeCode(SdfTimeCode time) noexcept : _time(time.GetValue()) {}

    static constexpr UsdTimeCode Default() noexcept { return UsdTimeCode(std::numeric_limits<double>::quiet_NaN()); }
    static constexpr UsdTimeCode EarliestTime() noexcept { return UsdTimeCode(std::numeric_limits<double>::lowest()); }

    bool IsDefault() const noexcept { return std::isnan(_time); }
    bool IsNumeric() const noexcept { return !IsDefault(); }
    bool IsEarliestTime() const noexcept { return _time == std::numeric_limits<double>::lowest(); }
    // The time; for the default time a coding error, and NaN.
    double GetValue() const {
        if (IsDefault()) TF_CODING_ERROR("Called UsdTimeCode::GetValue() on the Default UsdTimeCode");
        return _time;
    }
    bool operator==(const UsdTimeCode& other) const noexcept {
        return (IsDefault() && other.IsDefault()) || _time == other._time;
    }
    bool operator<(const UsdTimeCode& other) const noexcept {
        return (IsDefault() && !other.IsDefault()) || (!IsDefault() && !other.IsDefault() && _time < other._time);
    }
    friend std::ostream& operator<<(std::ostream& out, const UsdTimeCode& t) {
        return t.IsDefault() ? out << "DEFAULT" : out << t._time;
    }

private:
    double _time;
};

PXR_NAMESPACE_CLOSE_SCOPE
