// A geometry prim's primvars read from its scene delegate: the primvar map
// every sync rebuilds, and time-sampled vector lists for the renderer.
#pragma once

#include "hdKelo/sampled_value_map.h"

#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/types.h"
#include "pxr/usd/sdf/path.h"

#include <usdprovider/kelo_renderer.h>

#include <string>
#include <vector>

class HdKeloExporterInterface;

// A renderer list and the time it holds at.
struct ListSample {
    Kelo::KUtils::VectorRefList list;
    double time = 0.0;
};

// The lists of the samples, sharing their storage.
std::vector<Kelo::KUtils::VectorRefList> vectorListsOf(const std::vector<ListSample>& samples);

// Clears `primvars` and stores every non-empty authored primvar of every
// interpolation, but points and velocities, with one sample at time 0; then
// the computed primvars dirty in `dirtyBits` (points and velocities among
// them), with their time samples, over authored ones of the same name. A
// computed primvar that is not dirty keeps the samples `primvars` held of it.
void collectPrimvars(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& id, SampledValueMap& primvars,
                     PXR_NS::HdDirtyBits dirtyBits = 0);

// The primvar's samples as vector lists: every sample for a count of 0, one
// at time 0 for 1, else at most `count` evenly respaced from the first to
// the last time. Samples that are all alike give one at time 0. With
// `leadingSlot` each list starts with an element left for the caller.
// Only float 3-vector arrays convert; anything else empties `samples`.
void samplePrimvar(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& id, const PXR_NS::TfToken& name,
                   std::vector<ListSample>& samples, int count, bool leadingSlot);
// The same from a computed vertex-rate entry of `primvars`; false, and
// nothing done, for any other entry or none.
bool samplePrimvarFromMap(const SampledValueMap& primvars, const PXR_NS::TfToken& name,
                          std::vector<ListSample>& samples, int count);

// One untimed list for one sample, one timed list per sample for several;
// empty lists are not written.
void setVectorListSamples(HdKeloExporterInterface& exporter, const Kelo::Plugin& plugin, const std::string& name,
                          const std::vector<ListSample>& samples);
