// Runs the computations behind a prim's computed primvars on the CPU, in
// the order their inputs need, and samples the primvars over the times at
// which the computations' scene inputs are authored.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/timeSampleArray.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdExtComputationUtils {
public:
    using ValueStore = std::unordered_map<TfToken, VtValue, TfToken::HashFunctor>;
    template <unsigned int CAPACITY>
    using SampledValueStore = std::unordered_map<TfToken, HdTimeSampleArray<VtValue, CAPACITY>, TfToken::HashFunctor>;

    // Each computed primvar's value at time 0; a primvar whose computation
    // failed, or whose chain of computations loops, has no entry.
    static ValueStore GetComputedPrimvarValues(const HdExtComputationPrimvarDescriptorVector& compPrimvars,
                                               HdSceneDelegate* sceneDelegate);

    // Each computed primvar's samples, at most `maxSampleCount` of them.
    template <unsigned int CAPACITY>
    static void SampleComputedPrimvarValues(const HdExtComputationPrimvarDescriptorVector& compPrimvars,
                                            HdSceneDelegate* sceneDelegate, std::size_t maxSampleCount,
                                            SampledValueStore<CAPACITY>* computedPrimvarValueStore) {
        for (const _Sampled& sampled : _Sample(compPrimvars, sceneDelegate, maxSampleCount)) {
            HdTimeSampleArray<VtValue, CAPACITY>& out = (*computedPrimvarValueStore)[sampled.name];
            out.Resize(static_cast<unsigned int>(sampled.times.size()));
            for (std::size_t i = 0; i < sampled.times.size(); ++i) {
                out.times[i] = sampled.times[i];
                out.values[i] = sampled.values[i];
            }
        }
    }

private:
    struct _Sampled {
        TfToken name;
        std::vector<float> times;
        std::vector<VtValue> values;
    };
    static std::vector<_Sampled> _Sample(const HdExtComputationPrimvarDescriptorVector& compPrimvars,
                                         HdSceneDelegate* sceneDelegate, std::size_t maxSampleCount);
};

PXR_NAMESPACE_CLOSE_SCOPE
