// A prim's transform samples read from the scene delegate, the closeness
// tests that collapse equal samples, and the guard that leaves a prim clean
// after every Sync attempt.
#pragma once

#include "hdKelo/exporter/instance_cache.h"

#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/usd/sdf/path.h"

// Fills `out` with the transform samples of `path`. A count of 0 keeps every
// authored sample; otherwise at most `count` samples, evenly respaced from
// the first to the last authored time and resampled there when the scene has
// more. A prim without samples gets the identity at time 0.
void sampleHdTransform(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path, int count,
                       HdKeloMatrixSamples& out);

namespace KeloUsd {

// Two numbers are close unless they differ by 1e-6 or more; a NaN
// difference never counts. Matrices compare in double, vectors in float.
bool isCloseMatrix4d(const PXR_NS::GfMatrix4d& a, const PXR_NS::GfMatrix4d& b);
bool isCloseVec3(const PXR_NS::GfVec3f& a, const PXR_NS::GfVec3f& b);

}  // namespace KeloUsd

// Clears the Sync's dirty bits however the Sync ends, so a prim never stays
// dirty after an attempt.
class HdKeloDirtyBitsGuard {
public:
    explicit HdKeloDirtyBitsGuard(PXR_NS::HdDirtyBits* bits) noexcept : bits(bits) {}
    HdKeloDirtyBitsGuard(const HdKeloDirtyBitsGuard&) = delete;
    HdKeloDirtyBitsGuard& operator=(const HdKeloDirtyBitsGuard&) = delete;
    ~HdKeloDirtyBitsGuard() {
        if (bits) *bits = PXR_NS::HdChangeTracker::Clean;
    }

private:
    PXR_NS::HdDirtyBits* bits;
};
