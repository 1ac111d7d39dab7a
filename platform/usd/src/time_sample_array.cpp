/*
 * Blends two neighbouring samples, falling back to the first when interpolation gives no value.
 */
#include "pxr/imaging/hd/timeSampleArray.h"

#include "interpolation.h"

PXR_NAMESPACE_OPEN_SCOPE

VtValue HdResampleNeighbors(float alpha, const VtValue& v0, const VtValue& v1) {
    VtValue blended = Usd_Interpolate(v0, v1, alpha);
    return blended.IsEmpty() ? v0 : blended;
}

PXR_NAMESPACE_CLOSE_SCOPE
