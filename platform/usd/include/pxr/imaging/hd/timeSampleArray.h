// Values sampled at times around a frame, and resampling them at any time:
// blended in between for values that interpolate, the earlier neighbour for
// values that do not, the nearer end sample outside the sampled range.
#pragma once

#include "pxr/base/vt/value.h"
#include "pxr/pxr.h"

#include <cstddef>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

// The value a fraction `alpha` of the way from `v0` to `v1`: linear for
// floating-point scalars, vectors, matrices and equal-length arrays of them,
// spherical for quaternions; `v0` for anything else.
PXR_API VtValue HdResampleNeighbors(float alpha, const VtValue& v0, const VtValue& v1);

// The value at time `u` of `numSamples` samples at ascending times `us`.
template <class T>
T HdResampleRawTimeSamples(float u, std::size_t numSamples, const float* us, const T* vs) {
    if (numSamples == 0) return T();
    std::size_t i = 0;
    while (i < numSamples && us[i] < u) ++i;
    if (i == 0) return vs[0];
    if (i == numSamples) return vs[numSamples - 1];
    if (us[i] == u) return vs[i];
    const float alpha = (u - us[i - 1]) / (us[i] - us[i - 1]);
    return HdResampleNeighbors(alpha, vs[i - 1], vs[i]);
}

// Up to CAPACITY samples are expected; more are kept too (the storage grows).
template <class TYPE, unsigned int CAPACITY>
struct HdTimeSampleArray {
    static constexpr unsigned int capacity = CAPACITY;

    HdTimeSampleArray() { Resize(0); }
    virtual ~HdTimeSampleArray() = default;

    virtual void Resize(unsigned int newSize) {
        count = newSize;
        times.resize(newSize);
        values.resize(newSize);
    }

    TYPE Resample(float u) const { return HdResampleRawTimeSamples(u, count, times.data(), values.data()); }

    size_t count = 0;
    std::vector<float> times;
    std::vector<TYPE> values;
};

PXR_NAMESPACE_CLOSE_SCOPE
