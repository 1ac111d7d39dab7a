/*
 * Samples a prim's transform at a requested number of times, and compares matrices and vectors
 * within a small tolerance. `sampleHdTransform` leaves at least one sample in `out`, falling back
 * to the identity at time 0.
 */
#include "hdKelo/sampled_transform.h"

#include <algorithm>
#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Written so that a NaN difference compares false.
bool sampledNumbersDiffer(double a, double b) { return std::abs(a - b) >= 1e-6; }

}  // namespace

void sampleHdTransform(HdSceneDelegate* delegate, const SdfPath& path, int count, HdKeloMatrixSamples& out) {
    // No particular count is wanted, so the delegate's own samples are taken as they come.
    if (count <= 0) {
        delegate->SampleTransform(path, &out);
    } else {
        const auto requested = static_cast<unsigned int>(count);
        HdKeloMatrixSamples local;
        local.Resize(requested);
        // The return value is the number of authored samples, which can exceed the room given.
        // With 2 requested and 5 authored, the arrays grow to 5 and a second call fetches them
        // all, so the resampling below covers the full range.
        const std::size_t authored = delegate->SampleTransform(path, requested, local.times.data(), local.values.data());
        if (authored != requested && authored != 1) {
            local.Resize(static_cast<unsigned int>(authored));
            // A second answer of another count keeps the first one.
            delegate->SampleTransform(path, authored, local.times.data(), local.values.data());
        }
        // The one sample was already written by the first call, so only the unused room is cut
        // off.
        if (authored == 1) local.Resize(1);
        if (local.count == 0) {
            out.Resize(1);
            out.times[0] = 0.0f;
            out.values[0] = GfMatrix4d(1.0);
        } else if (requested == 1) {
            out.Resize(1);
            out.times[0] = 0.0f;
            out.values[0] = local.count == 1 ? local.values[0] : local.Resample(0.0f);
        } else if (requested < local.count) {
            out.Resize(requested);
            const float first = local.times.front();
            // At least 2 are requested here, so the divisor is not zero. 3 requested from 5
            // samples over 0 to 1 gives a step of 0.5 and the times 0, 0.5 and 1.
            const float step = (local.times.back() - first) / static_cast<float>(requested - 1);
            for (unsigned int i = 0; i < requested; ++i) {
                out.times[i] = std::fma(static_cast<float>(i), step, first);
                out.values[i] = local.Resample(out.times[i]);
            }
        } else {
            // No more samples were authored than requested, so they are kept with their own times
            // and none are added.
            out.Resize(static_cast<unsigned int>(local.count));
            out.times = local.times;
            out.values = local.values;
        }
    }
    // Reached when the delegate's own sampling above returned nothing.
    if (out.count == 0) {
        out.Resize(1);
        out.times[0] = 0.0f;
        out.values[0] = GfMatrix4d(1.0);
    }
}

namespace KeloUsd {

bool isCloseMatrix4d(const GfMatrix4d& a, const GfMatrix4d& b) {
    // The tolerance is absolute and the same for all 16 elements, so translation gets no more
    // slack than rotation.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (sampledNumbersDiffer(a[row][column], b[row][column])) return false;
    return true;
}

bool isCloseVec3(const GfVec3f& a, const GfVec3f& b) {
    // In float, as the vectors are: a component of 1e-6f apart is not close,
    // though it lies just below 1e-6 in double. A NaN difference never counts.
    constexpr float tolerance = 1e-6f;
    for (std::size_t i = 0; i < 3; ++i) {
        const float d = std::abs(a[i] - b[i]);
        // The relative term never lets a large difference through: at d = 10 the bound is only
        // 1e-5.
        if (d >= std::max(d * tolerance, tolerance)) return false;
    }
    return true;
}

}  // namespace KeloUsd
