// The instance transforms and per-instance primvars of one prototype prim
// under one instancer, computed once from the scene delegate and kept until
// cleared.
#pragma once

#include "hdKelo/sampled_value_map.h"

#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/vt/array.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/timeSampleArray.h"
#include "pxr/usd/sdf/path.h"

#include <cstdint>
#include <mutex>
#include <set>

class HdKeloExporter;

using HdKeloMatrixSamples = PXR_NS::HdTimeSampleArray<PXR_NS::GfMatrix4d, 32>;
using HdKeloMatrixArraySamples = PXR_NS::HdTimeSampleArray<PXR_NS::VtArray<PXR_NS::GfMatrix4d>, 32>;

struct HdKeloInstanceCache {
    // Per time: the world transform of every instance, in the order of the
    // prototype's instance indices. Does nothing once computed.
    void computeTransforms(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& instancerPath,
                           const PXR_NS::SdfPath& prototypePath, int requestedSamples);
    // The instancer's per-instance primvars the prim does not have itself:
    // into the prim's map for a single instance, else into the cache's own.
    void syncPrimvars(HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate,
                      const PXR_NS::SdfPath& instancerPath, const PXR_NS::SdfPath& prototypePath,
                      const std::set<PXR_NS::TfToken>& userAttributeNames, SampledValueMap& primMap);
    bool isSingleInstance() const { return transforms.count > 0 && transforms.values[0].size() == 1; }
    bool hasNoInstances() const { return noInstances; }
    // The cache's times with the transform of one instance at each.
    void copyInstanceTransforms(std::size_t instance, HdKeloMatrixSamples& out) const;
    // The prim's own transform followed by one instance's placement: at the
    // cache's times when the prim has fewer samples, else at the prim's; at
    // time 0 alone for one requested sample.
    void combineWithPrimTransform(std::size_t instance, int requestedSamples,
                                  const HdKeloMatrixSamples& primTransform, HdKeloMatrixSamples& out) const;
    void clear();

    HdKeloMatrixArraySamples transforms;
    PXR_NS::VtIntArray instanceIndices;
    SampledValueMap primvars;
    bool noInstances = false;
    bool transformsComputed = false;
    bool primvarsSynced = false;
    std::mutex lock;
};

// The key of a cache: the hashes of the two paths hashed together.
std::uint64_t instanceCacheKey(const PXR_NS::SdfPath& instancerPath, const PXR_NS::SdfPath& prototypePath);

// The instancer's own transform with the requested number of samples (0: as
// authored); one identity sample at time 0 when it has none.
void sampleInstancerTransform(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& instancerPath,
                              int requestedSamples, HdKeloMatrixSamples& out);

// The array whose element k is the value's element indices[k], for arrays of
// int, float, double, string, bool, GfVec3f and GfVec3d; empty for any other
// value. An index outside the array gives a zero element.
PXR_NS::VtValue pickByIndices(const PXR_NS::VtValue& value, const PXR_NS::VtIntArray& indices);

// Samples one primvar of a prim into `map` under `key`, keeping the elements
// of the instance indices (all of it when an index lies past its end); false,
// and the map unchanged, when it has no value.
bool samplePrimvar(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& primPath,
                   const PXR_NS::HdPrimvarDescriptor& descriptor, const PXR_NS::TfToken& key,
                   const PXR_NS::VtIntArray& instanceIndices, SampledValueMap& map);
