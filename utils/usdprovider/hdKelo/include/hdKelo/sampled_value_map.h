// A prim's attributes and primvars with their time samples, keyed by token
// identity, and the typed lookups of their value at the current time.
#pragma once

#include "pxr/base/gf/vec3f.h"
#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/timeSampleArray.h"

#include <kutils/color.h>

#include <unordered_map>

using HdKeloTimeSamples = PXR_NS::HdTimeSampleArray<PXR_NS::VtValue, 32>;

// The value at time 0: none without samples, the only sample whatever its
// time, else the samples resampled at 0.
PXR_NS::VtValue valueAtTimeZero(const HdKeloTimeSamples& samples);

class SampledValueMap : public std::unordered_map<PXR_NS::TfToken, HdKeloTimeSamples, PXR_NS::TfToken::HashFunctor> {
public:
    // Each converts the value at time 0 of `name` (flags 1); false when the
    // map has no such entry, its value is empty, or it does not convert.
    bool getInt(const PXR_NS::TfToken& name, int& out, int index) const;
    bool getFloat(const PXR_NS::TfToken& name, float& out, int index) const;
    bool getColor(const PXR_NS::TfToken& name, KUtils::AColor& out, int index) const;
    bool getBool(const PXR_NS::TfToken& name, bool& out, int index) const;
    bool getVec3f(const PXR_NS::TfToken& name, PXR_NS::GfVec3f& out) const;
};
