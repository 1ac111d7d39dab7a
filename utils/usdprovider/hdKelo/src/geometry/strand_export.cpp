/*
 * Turns sampled primvars into the float and vector lists that plugins take, and hashes the
 * parameters authored for a plugin. Float data goes through two calls: sampleFloatPrimvar reads it
 * from the delegate, picks the times and converts the values, then setFloatListSamples writes the
 * result to a plugin. An empty sample vector stands for both a missing primvar and one of the
 * wrong type, and the setter then writes nothing. The functions keep no state between calls, so
 * results depend on the arguments and on what the delegate and exporter return.
 */
#include "hdKelo/exporter/attribute_params.h"
#include "hdKelo/geometry/content_hashes.h"
#include "hdKelo/geometry/points.h"
#include "hdKelo/exporter/primvar_checks.h"

#include <algorithm>
#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A float sample to be: its value and time.
struct TimedFloatValue {
    VtValue value;
    double time;
};

// Samples whose hashes all equal the first non-zero one (zero hashes before
// it left aside) are one static value at time 0.
void collapseStaticFloatSamples(HdKeloTimeSamples& samples) {
    // After this loop `first` holds the first non-zero hash and `i` its index. If all hashes are
    // zero, `first` stays 0 and the samples are left alone.
    std::size_t first = 0;
    std::size_t i = 0;
    while (i < samples.count && (first = samples.values[i].GetHash()) == 0) ++i;
    if (first == 0 || samples.count < 2) return;
    // A zero hash found after the first non-zero one counts as a difference: hashes 7, 0, 7 keep
    // all three samples, while 7, 7, 7 become one.
    for (++i; i < samples.count; ++i)
        if (samples.values[i].GetHash() != first) return;
    // Copied before Resize, so the value does not depend on what Resize does with the old
    // contents.
    const VtValue kept = samples.values[0];
    samples.Resize(1);
    samples.times[0] = 0.0f;
    samples.values[0] = kept;
}

}  // namespace

// Returns false only when the value is not a float array. An empty array is a success that leaves
// the list as it came, so callers must check count() before using it.
bool toFloatList(const VtValue& value, Kelo::KUtils::FloatRefList& list, bool leadingSlot) {
    if (!value.IsHolding<VtArray<float>>()) return false;
    const auto& array = value.UncheckedGet<VtArray<float>>();
    if (array.empty()) return true;
    copyFloatArrayToFloatList(array, list, leadingSlot);
    // With a leading slot, element 0 does not come from the primvar data and is set to zero here.
    if (leadingSlot && list.count() > 0) list[0] = 0.0f;
    return true;
}

void sampleFloatPrimvar(HdSceneDelegate* delegate, const SdfPath& id, const TfToken& name,
                        std::vector<FloatListSample>& samples, int count, bool leadingSlot) {
    samples.clear();
    HdKeloTimeSamples read;
    delegate->SamplePrimvar(id, name, &read);
    if (read.count == 0) return;
    collapseStaticFloatSamples(read);
    std::vector<TimedFloatValue> picked;
    // A negative count becomes 0, which leads to the last branch below: the samples are passed on
    // as read.
    const auto requested = static_cast<std::size_t>(std::max(count, 0));
    if (requested == 1) {
        picked.push_back({read.count == 1 ? read.values[0] : read.Resample(0.0f), 0.0});
    } else if (requested > 1 && requested < read.count) {
        // Fewer samples are wanted than were read, so the times are spread evenly with both ends
        // kept. For 3 requested out of 5 read over -0.5 to 0.5, step is 0.5 and the times are
        // -0.5, 0 and 0.5. The divisor is at least 1 because requested is above 1 here.
        const float first = read.times[0], last = read.times[read.count - 1];
        const float step = (last - first) / static_cast<float>(requested - 1);
        for (std::size_t i = 0; i < requested; ++i) {
            const float time = std::fma(static_cast<float>(i), step, first);
            picked.push_back({read.Resample(time), time});
        }
    } else {
        // Asking for as many samples as were read, or more, adds none: the authored times are
        // used. A primvar collapsed to one sample also ends here when several were requested.
        for (std::size_t i = 0; i < read.count; ++i) picked.push_back({read.values[i], read.times[i]});
    }
    for (const TimedFloatValue& sample : picked) {
        FloatListSample& entry = samples.emplace_back();
        entry.time = sample.time;
        // One sample of the wrong type discards those already converted, so the caller never gets
        // a partial set.
        if (!toFloatList(sample.value, entry.list, leadingSlot)) {
            samples.clear();
            return;
        }
    }
}

void setFloatListSamples(HdKeloExporterInterface& exporter, const Kelo::Plugin& plugin, const std::string& name,
                         const std::vector<FloatListSample>& samples) {
    // A single sample is written without a time, as a constant; its own time is dropped. Empty
    // lists are skipped here and below, which leaves the parameter as it was.
    if (samples.size() == 1) {
        if (samples[0].list.count() > 0) exporter.setFloatListStr(plugin, name, samples[0].list);
        return;
    }
    for (const FloatListSample& sample : samples)
        if (sample.list.count() > 0)
            exporter.setFloatListAtTimeStr(plugin, name, sample.list, static_cast<float>(sample.time));
}

std::vector<Kelo::KUtils::VectorRefList> vectorListsOf(const std::vector<ListSample>& samples) {
    std::vector<Kelo::KUtils::VectorRefList> lists;
    for (const ListSample& sample : samples) lists.push_back(sample.list);
    return lists;
}

HdKeloPrimvarValueMap valuesAtTimeZero(const SampledValueMap& primvars) {
    HdKeloPrimvarValueMap values;
    for (const auto& [name, entry] : primvars)
        if (VtValue value = valueAtTimeZero(entry); !value.IsEmpty()) values.emplace(name, std::move(value));
    return values;
}

// Converts per-second velocities to per-frame ones in place: at 24 frames per second, 48 units
// become 2. framesPerSecond must not be zero, and a second call on the same samples would scale
// them again.
void scaleVelocitiesToFrames(const std::vector<ListSample>& positions, std::vector<ListSample>& velocities,
                             float framesPerSecond) {
    std::vector<Kelo::KUtils::VectorRefList> lists = vectorListsOf(velocities);
    // Padding against the positions comes before scaling. The loop below reads lists[k] for each
    // velocity sample, so `lists` must still have at least that many entries afterwards.
    padVelocitySamples(vectorListsOf(positions), lists);
    const float perFrame = 1.0f / framesPerSecond;
    for (std::size_t k = 0; k < velocities.size(); ++k) {
        velocities[k].list = lists[k];
        Kelo::KUtils::VectorRefList& list = velocities[k].list;
        for (std::int32_t i = 0; i < list.count(); ++i) {
            list[i].x *= perFrame;
            list[i].y *= perFrame;
            list[i].z *= perFrame;
        }
    }
}

// Returns 0 for an unknown type and also when no parameter outside `skip` is authored. The result
// depends on the order in which propertyNames() lists the parameters.
std::uint64_t authoredParamsHash(HdSceneDelegate* delegate, HdKeloExporter& exporter, const SdfPath& id,
                                 const SampledValueMap& primvars, const std::string& type,
                                 const std::set<std::string>& skip) {
    const Kelo::PluginMetaImpl* meta = exporter.getPluginTypeMeta(type);
    if (!meta) return 0;
    std::vector<std::uint64_t> words;
    for (const std::string& parameter : meta->propertyNames()) {
        if (skip.contains(parameter)) continue;
        if (VtValue value; getPluginParamAttribute(delegate, id, primvars, type, parameter, value)) {
            // The name is hashed next to the value, so moving the same value to another parameter
            // changes the result.
            words.push_back(hashBytes(parameter.data(), parameter.size()));
            words.push_back(value.GetHash());
        }
    }
    return words.empty() ? 0 : hashBytes(words.data(), words.size() * sizeof(std::uint64_t));
}
