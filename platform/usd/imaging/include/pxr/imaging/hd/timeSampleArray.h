// Values sampled at times around a frame, and resampling them at any time:
// linear in between for values that interpolate, slerp for quaternions, the
// nearer sample's value outside the sampled range.
#pragma once

#include "pxr/base/gf/math.h"
#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/gf/quatT.h"
#include "pxr/base/tf/diagnostic.h"
#include "pxr/base/vt/array.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/types.h"

#include <cstddef>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

template <class T>
inline T HdResampleNeighbors(float alpha, const T& v0, const T& v1) {
    if constexpr (requires { 1.0 * v0; v0 + v1; }) {
        return GfLerp(double(alpha), v0, v1);
    } else {
        // Values that cannot be blended keep the earlier neighbour.
        return alpha < 1.0f ? v0 : v1;
    }
}

template <class T>
inline GfQuatT<T> HdResampleNeighbors(float alpha, const GfQuatT<T>& v0, const GfQuatT<T>& v1) {
    return GfSlerp(double(alpha), v0, v1);
}

// Arrays blend element by element; arrays of different lengths cannot, so
// the earlier neighbour is kept, as with any value that does not blend.
template <class T>
inline VtArray<T> HdResampleNeighbors(float alpha, const VtArray<T>& v0, const VtArray<T>& v1) {
    if (v0.size() != v1.size()) {
        TF_CODING_ERROR("Mismatched array sizes %zu and %zu", v0.size(), v1.size());
        return v0;
    }
    VtArray<T> blended(v0.size());
    for (std::size_t i = 0; i < v0.size(); ++i) blended[i] = HdResampleNeighbors(alpha, v0[i], v1[i]);
    return blended;
}

HD_API VtValue HdResampleNeighbors(float alpha, const VtValue& v0, const VtValue& v1);

// The value at time `u` of `numSamples` samples at ascending times `us`.
template <class T>
T HdResampleRawTimeSamples(float u, std::size_t numSamples, const float* us, const T* vs) {
    if (numSamples == 0) {
        TF_CODING_ERROR("HdResampleRawTimeSamples: Zero samples provided");
        return T();
    }
    std::size_t i = 0;
    while (i < numSamples && us[i] < u) ++i;
    if (i == 0 && us[0] != u) return vs[0];
    if (i == numSamples) return vs[numSamples - 1];
    if (us[i] == u) {
        // Two samples at one time leave the value there ambiguous.
        if (i + 1 < numSamples && us[i + 1] == u)
            TF_WARN("HdResampleRawTimeSamples: overlapping samples at %f; using first sample", double(u));
        return vs[i];
    }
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

    // Takes the times and the values of boxed samples. A sample that does
    // not hold a TYPE becomes TYPE's default, and the answer is false; one
    // holding another type is also a coding error.
    bool UnboxFrom(const HdTimeSampleArray<VtValue, CAPACITY>& box) {
        Resize(static_cast<unsigned int>(box.count));
        bool unboxed = true;
        for (std::size_t i = 0; i < box.count; ++i) {
            times[i] = box.times[i];
            const VtValue& value = box.values[i];
            if (value.IsHolding<TYPE>()) {
                values[i] = value.UncheckedGet<TYPE>();
                continue;
            }
            if (!value.IsEmpty())
                TF_CODING_ERROR("Sample %zu holds %s, not the type being unboxed", i, value.GetTypeName().c_str());
            values[i] = TYPE();
            unboxed = false;
        }
        return unboxed;
    }

    size_t count = 0;
    std::vector<float> times;
    std::vector<TYPE> values;
};

PXR_NAMESPACE_CLOSE_SCOPE
