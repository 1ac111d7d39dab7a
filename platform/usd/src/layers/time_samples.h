// A layer's time samples read in place: the field's value shares the
// layer's map, so reading a sample or the sample count copies none of it.
#pragma once

#include "pxr/base/vt/value.h"
#include "pxr/usd/sdf/types.h"

PXR_NAMESPACE_OPEN_SCOPE

class Sdf_HeldTimeSamples {
public:
    explicit Sdf_HeldTimeSamples(VtValue field) : _field(std::move(field)) {}
    // The samples; empty when the field holds none.
    const SdfTimeSampleMap& Map() const {
        static const SdfTimeSampleMap none;
        return _field.IsHolding<SdfTimeSampleMap>() ? _field.UncheckedGet<SdfTimeSampleMap>() : none;
    }

private:
    VtValue _field;
};

PXR_NAMESPACE_CLOSE_SCOPE
