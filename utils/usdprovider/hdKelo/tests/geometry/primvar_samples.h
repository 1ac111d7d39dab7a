// A prim's primvar with one sample at time 0, as the syncs store authored values.
#pragma once

#include "hdKelo/sampled_value_map.h"

inline HdKeloPrimvarEntry& putPrimvarSample(SampledValueMap& primvars, const PXR_NS::TfToken& name,
                                            const PXR_NS::VtValue& value) {
    HdKeloPrimvarEntry& entry = primvars[name];
    entry.Resize(1);
    entry.times[0] = 0.0f;
    entry.values[0] = value;
    return entry;
}
