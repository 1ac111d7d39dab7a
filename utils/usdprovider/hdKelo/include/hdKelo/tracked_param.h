// One renderer setting fed by a USD attribute: which attribute it watches,
// which plug-in parameter it writes, its last value and default, and whether
// the scene currently provides a value. An update reports whether the
// effective source moved: a value appeared, disappeared or became different.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"

#include <kutils/colour/color.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>

namespace HdKelo {

// Whether two values differ for a tracked setting: numbers by 1e-6 or more
// (a NaN difference never counts), colours by any component, text by content.
bool trackedValuesDiffer(int a, int b);
bool trackedValuesDiffer(bool a, bool b);
bool trackedValuesDiffer(float a, float b);
bool trackedValuesDiffer(const KUtils::Color& a, const KUtils::Color& b);
bool trackedValuesDiffer(const KUtils::AColor& a, const KUtils::AColor& b);
bool trackedValuesDiffer(const std::string& a, const std::string& b);

// Reads a value of each tracked kind with its converter (flags 1).
bool readTrackedValue(const PXR_NS::VtValue& value, int& out, int index);
bool readTrackedValue(const PXR_NS::VtValue& value, bool& out, int index);
bool readTrackedValue(const PXR_NS::VtValue& value, float& out, int index);
bool readTrackedValue(const PXR_NS::VtValue& value, KUtils::Color& out, int index);
bool readTrackedValue(const PXR_NS::VtValue& value, KUtils::AColor& out, int index);
bool readTrackedValue(const PXR_NS::VtValue& value, std::string& out, int index);

}  // namespace HdKelo

template <class T>
struct TrackedParam {
    TrackedParam(T defaultValue, PXR_NS::TfToken attribute, std::string parameter)
        : attribute(std::move(attribute)), parameter(std::move(parameter)), defaultValue(std::move(defaultValue)) {}

    // The value when the scene provides one, else the default.
    const T& effective() const noexcept { return hasValue ? value : defaultValue; }

    // Reads `source` at `index`. A readable value is stored and reports a
    // change when there was none or it differs; an unreadable one keeps the
    // stored value, marks the default as standing, and reports a change
    // exactly when there had been a value.
    bool update(const PXR_NS::VtValue& source, int index) {
        T read = value;
        if (!HdKelo::readTrackedValue(source, read, index)) {
            const bool changed = hasValue;
            hasValue = false;
            isDefault = true;
            return changed;
        }
        const bool changed = !hasValue || HdKelo::trackedValuesDiffer(read, value);
        value = std::move(read);
        hasValue = true;
        isDefault = false;
        return changed;
    }

    // Fields are equal when they follow the same attribute with close values;
    // flags and defaults do not count.
    friend bool operator==(const TrackedParam& a, const TrackedParam& b) {
        return a.attribute == b.attribute && !HdKelo::trackedValuesDiffer(a.value, b.value);
    }

    bool hasValue = false;   // the last update read a value
    bool isDefault = false;  // the last update found none
    PXR_NS::TfToken attribute;
    std::string parameter;  // empty when code consumes the value instead of a plug-in
    T value{};
    T defaultValue;
};

using HdKeloCachedInt = TrackedParam<int>;
using HdKeloCachedBool = TrackedParam<bool>;
using HdKeloCachedVec3f = TrackedParam<KUtils::Color>;
using HdKeloCachedString = TrackedParam<std::string>;
using KfuBoolValue = TrackedParam<bool>;
// A whole float field carried as a value (also in arrays), read into a field
// by `readTrackedKfuFloat`.
struct KfuFloatValue : TrackedParam<float> {
    KfuFloatValue() : TrackedParam<float>(0.0f, {}, {}) {}
    using TrackedParam<float>::TrackedParam;
};
// Values and arrays print and hash what they hold.
std::ostream& operator<<(std::ostream& out, const KfuFloatValue& field);
std::size_t hash_value(const KfuFloatValue& field) noexcept;
