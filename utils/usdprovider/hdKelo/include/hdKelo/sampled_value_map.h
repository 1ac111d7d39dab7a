// A prim's attributes and primvars with their time samples, keyed by token
// identity, and the typed lookups of their value at the current time.
#pragma once

#include "pxr/base/gf/vec3f.h"
#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/timeSampleArray.h"

#include <kutils/colour/color.h>

#include <unordered_map>
#include <utility>

using HdKeloTimeSamples = PXR_NS::HdTimeSampleArray<PXR_NS::VtValue, 32>;

// The value at time 0: none without samples, the only sample whatever its
// time, else the samples resampled at 0.
PXR_NS::VtValue valueAtTimeZero(const HdKeloTimeSamples& samples);

// One attribute or primvar of a prim: its time samples, and how the scene
// delegate described it. Entries made from attributes keep the defaults.
struct HdKeloPrimvarEntry : HdKeloTimeSamples {
    HdKeloPrimvarEntry() = default;
    HdKeloPrimvarEntry(HdKeloTimeSamples samples) : HdKeloTimeSamples(std::move(samples)) {}
    // Replaces the samples and keeps the description.
    using HdKeloTimeSamples::operator=;

    // Hydra's interpolation as an int: 0 constant, 1 uniform, 2 varying,
    // 3 vertex, 4 face-varying, 5 instance.
    int interpolation = 0;
    PXR_NS::TfToken role;
    bool indexed = false;
    // Computed by an ext computation rather than authored.
    bool computed = false;
};

class SampledValueMap : public std::unordered_map<PXR_NS::TfToken, HdKeloPrimvarEntry, PXR_NS::TfToken::HashFunctor> {
public:
    // Each converts the value at time 0 of `name` (flags 1); false when the
    // map has no such entry, its value is empty, or it does not convert.
    bool getInt(const PXR_NS::TfToken& name, int& out, int index) const;
    bool getFloat(const PXR_NS::TfToken& name, float& out, int index) const;
    bool getColor(const PXR_NS::TfToken& name, KUtils::AColor& out, int index) const;
    bool getBool(const PXR_NS::TfToken& name, bool& out, int index) const;
    bool getVec3f(const PXR_NS::TfToken& name, PXR_NS::GfVec3f& out) const;
};
