/*
 * Reads primvars from the scene delegate and turns arrays of 3D float vectors into timed lists for
 * a plugin. `collectPrimvars` fills a map with plain values at time 0 and computed primvars with
 * their samples. `samplePrimvar` reads from the delegate and `samplePrimvarFromMap` from that map,
 * so the latter needs the map filled first. Both reduce the samples by the same rule, and
 * `setVectorListSamples` writes the resulting lists out.
 */
#include "hdKelo/prims/primvar_sampling.h"

#include "hdKelo/exporter/exporter_interface.h"
#include "hdKelo/exporter/plugin_values.h"

#include "pxr/base/gf/vec3f.h"
#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/extComputationUtils.h"
#include "pxr/imaging/hd/tokens.h"

#include <algorithm>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Samples whose values all hash alike (and not to 0) become the first value at time 0.
void collapseAlikeSamples(HdKeloTimeSamples& samples) {
    if (samples.count < 2) return;
    // Hashes stand in for comparing whole arrays. One differing sample is enough to keep them all.
    const std::size_t first = samples.values[0].GetHash();
    if (first == 0) return;
    for (std::size_t i = 1; i < samples.count; ++i)
        if (samples.values[i].GetHash() != first) return;
    // Copied out before the resize, so the value does not depend on what `Resize` keeps.
    const VtValue kept = samples.values[0];
    samples.Resize(1);
    samples.times[0] = 0.0f;
    samples.values[0] = kept;
}

bool toVectorList(const VtValue& value, Kelo::KUtils::VectorRefList& out, bool leadingSlot) {
    // Only arrays of float vectors are taken. Any other type is a failure that makes
    // `listSamplesOf` drop its whole result.
    if (!value.IsHolding<VtArray<GfVec3f>>()) return false;
    copyVec3fArrayToVectorList(value.UncheckedGet<VtArray<GfVec3f>>(), out, leadingSlot);
    return true;
}

// The rule of `samplePrimvar` over samples already read.
void listSamplesOf(HdKeloTimeSamples samples, std::vector<ListSample>& out, int count, bool leadingSlot) {
    // Cleared up front, so an early return leaves an empty list, for which `setVectorListSamples`
    // sends nothing.
    out.clear();
    if (samples.count == 0) return;
    collapseAlikeSamples(samples);
    struct TimedValue {
        VtValue value;
        double time;
    };
    std::vector<TimedValue> picked;
    // A count of zero or less ends in the last branch below, which takes the samples as they are.
    const auto requested = static_cast<std::size_t>(std::max(count, 0));
    if (requested == 1) {
        // A lone sample is used whatever its own time was. Several are resampled at 0, and the
        // result is stamped with time 0 in both cases.
        picked.push_back({samples.count == 1 ? samples.values[0] : samples.Resample(0.0f), 0.0});
    } else if (requested > 1 && requested < samples.count) {
        const float first = samples.times[0], last = samples.times[samples.count - 1];
        for (std::size_t i = 0; i < requested; ++i) {
            // Times are spread evenly with both ends included: 3 requested from 5 samples over
            // -0.5 to 0.5 gives -0.5, 0 and 0.5. The divisor is at least 1, since one requested
            // sample was handled above.
            const float time = first + static_cast<float>(i) * (last - first) / static_cast<float>(requested - 1);
            VtValue value = samples.Resample(time);
            if (!value.IsArrayValued()) return;
            picked.push_back({std::move(value), time});
        }
    } else {
        // Asking for as many samples as there are, or more, adds none: the existing ones pass
        // through with their own times.
        for (std::size_t i = 0; i < samples.count; ++i) picked.push_back({samples.values[i], samples.times[i]});
    }
    for (const TimedValue& sample : picked) {
        ListSample& entry = out.emplace_back();
        entry.time = sample.time;
        if (!toVectorList(sample.value, entry.list, leadingSlot)) {
            // One sample that cannot be converted voids the list, so a caller gets either all the
            // samples or none.
            out.clear();
            return;
        }
    }
}

}  // namespace

void collectPrimvars(HdSceneDelegate* delegate, const SdfPath& id, SampledValueMap& primvars, HdDirtyBits dirtyBits) {
    // Computed values that are not dirty stay as they were computed.
    SampledValueMap earlier = std::move(primvars);
    // The move leaves the contents of the map open, so it is emptied explicitly before refilling.
    primvars.clear();
    for (int rate = HdInterpolationConstant; rate < HdInterpolationCount; ++rate)
        for (const HdPrimvarDescriptor& descriptor :
             delegate->GetPrimvarDescriptors(id, static_cast<HdInterpolation>(rate))) {
            // `Get` returns a single value without motion, which is not enough for these two.
            // Computed ones can still enter the map through the second loop.
            if (descriptor.name == HdTokens->points || descriptor.name == HdTokens->velocities) continue;
            VtValue value = delegate->Get(id, descriptor.name);
            if (value.IsEmpty()) continue;
            HdKeloPrimvarEntry entry;
            entry.Resize(1);
            entry.times[0] = 0.0f;
            entry.values[0] = std::move(value);
            entry.interpolation = rate;
            entry.role = descriptor.role;
            entry.indexed = descriptor.indexed;
            primvars.insert_or_assign(descriptor.name, std::move(entry));
        }

    HdExtComputationPrimvarDescriptorVector dirtyComputed;
    for (int rate = HdInterpolationConstant; rate < HdInterpolationCount; ++rate)
        for (HdExtComputationPrimvarDescriptor& descriptor :
             delegate->GetExtComputationPrimvarDescriptors(id, static_cast<HdInterpolation>(rate)))
            if (HdChangeTracker::IsPrimvarDirty(dirtyBits, id, descriptor.name)) {
                // Dirty primvars are gathered here and computed after the loop. A clean one moves
                // over from the earlier map, but only if it was computed there, so a plain value
                // of the same name is not mistaken for it.
                dirtyComputed.push_back(std::move(descriptor));
            } else if (const auto kept = earlier.find(descriptor.name);
                       kept != earlier.end() && kept->second.computed) {
                primvars.insert_or_assign(descriptor.name, std::move(kept->second));
            }
    if (dirtyComputed.empty()) return;
    // All of them at once, so computations they share run once per time.
    HdExtComputationUtils::SampledValueStore<32> computed;
    // At most 32 samples are taken for each primvar.
    HdExtComputationUtils::SampleComputedPrimvarValues(dirtyComputed, delegate, 32, &computed);
    for (const HdExtComputationPrimvarDescriptor& descriptor : dirtyComputed) {
        const auto samples = computed.find(descriptor.name);
        // A dirty primvar without samples is skipped, and its earlier computed value is not
        // brought back.
        if (samples == computed.end() || samples->second.count == 0) continue;
        HdKeloPrimvarEntry entry(std::move(samples->second));
        entry.interpolation = descriptor.interpolation;
        entry.role = descriptor.role;
        entry.computed = true;
        // Replaces a plain value of the same name that the first loop may have stored.
        primvars.insert_or_assign(descriptor.name, std::move(entry));
    }
}

void samplePrimvar(HdSceneDelegate* delegate, const SdfPath& id, const TfToken& name, std::vector<ListSample>& samples,
                   int count, bool leadingSlot) {
    HdKeloTimeSamples read;
    delegate->SamplePrimvar(id, name, &read);
    listSamplesOf(std::move(read), samples, count, leadingSlot);
}

bool samplePrimvarFromMap(const SampledValueMap& primvars, const TfToken& name, std::vector<ListSample>& samples,
                          int count) {
    const auto entry = primvars.find(name);
    // On false, `samples` is left untouched. True only means that a fitting entry exists: the list
    // can still come out empty if its values do not convert.
    if (entry == primvars.end() || !entry->second.computed || entry->second.interpolation != HdInterpolationVertex)
        return false;
    listSamplesOf(entry->second, samples, count, false);
    return true;
}

void setVectorListSamples(HdKeloExporterInterface& exporter, const Kelo::Plugin& plugin, const std::string& name,
                          const std::vector<ListSample>& samples) {
    // A single sample is sent without a time, so its `time` is ignored. Several are each sent with
    // their own, and empty lists are left out in both cases.
    if (samples.size() == 1) {
        if (samples[0].list.count() > 0) exporter.setVectorListStr(plugin, name, samples[0].list);
        return;
    }
    for (const ListSample& sample : samples)
        if (sample.list.count() > 0)
            exporter.setVectorListAtTimeStr(plugin, name, sample.list, static_cast<float>(sample.time));
}
