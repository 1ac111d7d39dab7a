/*
 * Reduces animated points to a single sample when their count changes between samples, trying the
 * primvar map first and the scene delegate second.
 */
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/geometry/mesh_data.h"

#include "pxr/imaging/hd/tokens.h"

PXR_NAMESPACE_USING_DIRECTIVE

void dropChangingTopologySamples(const HdKeloExporter& exporter, HdSceneDelegate* delegate, const SdfPath& id,
                                 const SampledValueMap& primvars, int velocityUsed,
                                 std::vector<ListSample>& pointSamples) {
    if (pointSamples.size() < 2) return;
    // Empty samples are skipped and do not count as a change: counts of 8, 0, 8 keep the samples,
    // while 8, 0, 12 drop them.
    std::int32_t reference = -1;
    bool changing = false;
    for (const ListSample& sample : pointSamples) {
        const std::int32_t count = sample.list.count();
        if (count == 0) continue;
        if (reference < 0) reference = count;
        else if (count != reference) changing = true;
        if (changing) break;
    }
    if (!changing) return;
    if (velocityUsed == 0)
        exporter.warn(id.GetString() +
                      ": Changing topology is detected, but velocity is not used - vertex samples will be ignored!");
    // The old list is emptied first, so samples with differing counts cannot survive the new read,
    // which asks for one sample.
    pointSamples.clear();
    if (!samplePrimvarFromMap(primvars, HdTokens->points, pointSamples, 1))
        samplePrimvar(delegate, id, HdTokens->points, pointSamples, 1, false);
}
