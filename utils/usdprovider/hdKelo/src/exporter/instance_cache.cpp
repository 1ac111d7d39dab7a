/*
 * Works out where one instancer places one prototype over time, and which instancer primvars go
 * with those instances. computeTransforms gathers the indices and samples, then stores one matrix
 * array per time; syncPrimvars reuses the indices, fills the prim's map or the cache's own, and
 * drops them. Both hold the same lock and do their work once until clear() resets the flags.
 * copyInstanceTransforms and combineWithPrimTransform read the stored arrays without the lock, so
 * they belong after computeTransforms and not alongside clear().
 */
#include "hdKelo/exporter/instance_cache.h"

#include "hdKelo/exporter/exporter.h"
#include "hdKelo/exporter/primvar_names.h"

#include "pxr/base/gf/quath.h"
#include "pxr/base/gf/vec3d.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/imaging/hd/instancer.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/tokens.h"

#include <kutils/containers/farm_hash.h>

#include <algorithm>
#include <cmath>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

template <class T>
using Samples = HdTimeSampleArray<VtArray<T>, 32>;

// `n` times evenly spaced from the first to the last, in single precision.
std::vector<float> evenTimes(float first, float last, std::size_t n) {
    std::vector<float> times(n);
    // Needs n of at least 2, as n - 1 is the divisor; callers handle a request for one sample
    // themselves. From -0.25 to 0.25 with n = 3 the step is 0.25 and the times are -0.25, 0 and
    // 0.25.
    const float step = (last - first) / static_cast<float>(n - 1);
    for (std::size_t i = 0; i < n; ++i) times[i] = std::fma(static_cast<float>(i), step, first);
    return times;
}

template <class T>
T resampled(const HdTimeSampleArray<T, 32>& samples, float time) {
    // Interpolates between the neighbouring samples, and a time outside their range gets the
    // nearest end sample. There must be at least one sample.
    return HdResampleRawTimeSamples(time, samples.count, samples.times.data(), samples.values.data());
}

// The instancer's samples of one instance-rate primvar as arrays of `T`;
// samples of another kind become empty arrays.
template <class T>
void sampleArrays(HdSceneDelegate* delegate, const SdfPath& instancer, const TfToken& name, Samples<T>& out) {
    HdKeloTimeSamples raw;
    delegate->SamplePrimvar(instancer, name, &raw);
    // Count and times are kept even for values of the wrong kind, so such a primvar still takes
    // part in the choice of sample times, while its empty arrays add nothing to the matrices.
    out.Resize(static_cast<unsigned>(raw.count));
    for (std::size_t i = 0; i < raw.count; ++i) {
        out.times[i] = raw.times[i];
        const VtValue& value = raw.values[i];
        out.values[i] = value.IsHolding<VtArray<T>>() ? value.UncheckedGet<VtArray<T>>() : VtArray<T>();
    }
}

template <class T>
const T* at(const VtArray<T>& array, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < array.size() ? &array[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

// Leaves `out` untouched when the value holds another type, so that calls for several types can be
// chained.
template <class T>
bool pickInto(const VtValue& value, const VtIntArray& indices, VtValue& out) {
    if (!value.IsHolding<VtArray<T>>()) return false;
    const VtArray<T>& source = value.UncheckedGet<VtArray<T>>();
    VtArray<T> picked(indices.size());
    // Elements {a, b, c} with indices {2, 0, 2} give {c, a, c}. An index outside the source leaves
    // a value-initialised element, such as 0 or an empty string.
    for (std::size_t k = 0; k < indices.size(); ++k)
        if (const T* element = at(source, indices[k])) picked[k] = *element;
    out = VtValue(std::move(picked));
    return true;
}

}  // namespace

std::uint64_t instanceCacheKey(const SdfPath& instancerPath, const SdfPath& prototypePath) {
    const std::uint64_t hashes[2] = {instancerPath.GetHash(), prototypePath.GetHash()};
    return KUtils::farmHash64(reinterpret_cast<const char*>(hashes), sizeof hashes);
}

// A request of 0 or less takes the delegate's samples as they are, 1 gives one matrix at time 0,
// and more is an upper limit: 2 out of 5 authored samples become the first and last time, while 5
// requested with 3 authored keeps the 3.
void sampleInstancerTransform(HdSceneDelegate* delegate, const SdfPath& instancerPath, int requestedSamples,
                              HdKeloMatrixSamples& out) {
    out.Resize(0);
    if (requestedSamples <= 0) {
        delegate->SampleInstancerTransform(instancerPath, &out);
    } else {
        const auto n = static_cast<std::size_t>(requestedSamples);
        HdKeloMatrixSamples authored;
        authored.Resize(static_cast<unsigned>(n));
        std::size_t d = delegate->SampleInstancerTransform(instancerPath, n, authored.times.data(),
                                                           authored.values.data());
        // The delegate reports how many samples it has, which can exceed the room it was given.
        // Asking again with room for all of them keeps the resampling below from missing the later
        // times.
        if (d != n && d != 1) {
            authored.Resize(static_cast<unsigned>(d));
            d = delegate->SampleInstancerTransform(instancerPath, d, authored.times.data(), authored.values.data());
        }
        // The second call may report another count than the first, so the size is capped at the
        // room that was provided.
        authored.Resize(static_cast<unsigned>(std::min(d, authored.times.size())));
        if (authored.count && n == 1) {
            const GfMatrix4d value = d == 1 ? authored.values[0] : resampled(authored, 0.0f);
            out.Resize(1);
            out.times[0] = 0.0f;
            out.values[0] = value;
        } else if (authored.count && n < d) {
            const std::vector<float> times = evenTimes(authored.times[0], authored.times[authored.count - 1], n);
            out.Resize(static_cast<unsigned>(n));
            for (std::size_t i = 0; i < n; ++i) {
                out.times[i] = times[i];
                out.values[i] = resampled(authored, times[i]);
            }
        } else {
            out = authored;
        }
    }
    // computeTransforms resamples the result without testing for zero samples, so there must be at
    // least one.
    if (out.count == 0) {
        out.Resize(1);
        out.times[0] = 0.0f;
        out.values[0] = GfMatrix4d(1.0);
    }
}

VtValue pickByIndices(const VtValue& value, const VtIntArray& indices) {
    // The first matching type ends the chain and nothing is converted. An array of a type not
    // tried here gives an empty value, on which samplePrimvar keeps the original.
    VtValue out;
    (pickInto<std::string>(value, indices, out) || pickInto<GfVec3f>(value, indices, out) ||
     pickInto<GfVec3d>(value, indices, out) || pickInto<float>(value, indices, out) ||
     pickInto<double>(value, indices, out) || pickInto<int>(value, indices, out) ||
     pickInto<bool>(value, indices, out));
    return out;
}

// Without time samples the value from Get() is used at time 0. False means that neither gave a
// value and `map` was not touched; on success an entry already under `key` is replaced.
bool samplePrimvar(HdSceneDelegate* delegate, const SdfPath& primPath, const HdPrimvarDescriptor& descriptor,
                   const TfToken& key, const VtIntArray& instanceIndices, SampledValueMap& map) {
    HdKeloTimeSamples samples;
    delegate->SamplePrimvar(primPath, descriptor.name, &samples);
    if (samples.count == 0) {
        const VtValue single = delegate->Get(primPath, descriptor.name);
        if (single.IsEmpty()) return false;
        samples.Resize(1);
        samples.times[0] = 0.0f;
        samples.values[0] = single;
    }
    const VtValue& first = samples.values[0];
    // An index past the array leaves the primvar unpicked, as a single
    // element does.
    const bool indicesWithin = std::all_of(instanceIndices.begin(), instanceIndices.end(), [&](int index) {
        return index >= 0 && static_cast<std::size_t>(index) < first.GetArraySize();
    });
    if (!instanceIndices.empty() && first.IsArrayValued() && first.GetArraySize() > 1 && indicesWithin) {
        VtValue picked = pickByIndices(first, instanceIndices);
        if (!picked.IsEmpty()) {
            // Only the first sample was picked, so the others are dropped: they would still have
            // the instancer's order and size.
            samples.Resize(1);
            samples.times[0] = 0.0f;
            samples.values[0] = std::move(picked);
        }
    }
    HdKeloPrimvarEntry& entry = map[key];
    entry = std::move(samples);
    entry.interpolation = descriptor.interpolation;
    entry.role = descriptor.role;
    entry.indexed = descriptor.indexed;
    return true;
}

void HdKeloInstanceCache::computeTransforms(HdSceneDelegate* delegate, const SdfPath& instancerPath,
                                            const SdfPath& prototypePath, int requestedSamples) {
    const std::lock_guard hold(lock);
    if (instancerPath.IsEmpty() || transformsComputed) return;
    // Set before the work, so that a missing instancer or an empty index list is not looked up
    // again until clear().
    transformsComputed = true;
    HdRenderIndex& index = delegate->GetRenderIndex();
    const HdInstancer* instancer = index.GetInstancer(instancerPath);
    if (!instancer) return;
    // Every level of nested instancers must place the level below it.
    for (const HdInstancer* child = instancer; child && !child->GetParentId().IsEmpty();) {
        const SdfPath& parent = child->GetParentId();
        // One empty level is enough to hide the prototype: if A places B and B places the
        // prototype, no indices for B in A means no instances, whatever B's own indices are.
        if (delegate->GetInstanceIndices(parent, child->GetId()).empty()) {
            noInstances = true;
            return;
        }
        child = index.GetInstancer(parent);
    }
    instanceIndices = delegate->GetInstanceIndices(instancerPath, prototypePath);
    if (instanceIndices.empty()) {
        noInstances = true;
        return;
    }

    Samples<GfMatrix4d> matrices;
    Samples<GfVec3f> translations, scales;
    Samples<GfQuath> rotations;
    const auto& names = *HdInstancerTokens.operator->();
    for (const HdPrimvarDescriptor& primvar : delegate->GetPrimvarDescriptors(instancerPath, HdInterpolationInstance)) {
        const TfToken& name = primvar.name;
        // Two names are accepted for each kind. sampleArrays overwrites its target, so if both are
        // present the one listed last counts.
        if (name == names.instanceTransforms || name == names.instanceTransform)
            sampleArrays(delegate, instancerPath, name, matrices);
        else if (name == names.instanceRotations || name == names.rotate)
            sampleArrays(delegate, instancerPath, name, rotations);
        else if (name == names.instanceScales || name == names.scale)
            sampleArrays(delegate, instancerPath, name, scales);
        else if (name == names.instanceTranslations || name == names.translate)
            sampleArrays(delegate, instancerPath, name, translations);
    }
    HdKeloMatrixSamples instancerTransform;
    sampleInstancerTransform(delegate, instancerPath, requestedSamples, instancerTransform);

    // The times of the source with the most samples, the first of equals.
    const std::vector<float>* times = &instancerTransform.times;
    // At least 1, so sampleTimes below is not empty. With 1 transform sample and 3 each of
    // translations and rotations, the translation times are used.
    std::size_t most = instancerTransform.count;
    for (const auto& [count, sourceTimes] :
         {std::pair{matrices.count, &matrices.times}, std::pair{translations.count, &translations.times},
          std::pair{rotations.count, &rotations.times}, std::pair{scales.count, &scales.times}})
        if (count > most) {
            most = count;
            times = sourceTimes;
        }
    std::vector<float> sampleTimes(times->begin(), times->begin() + static_cast<std::ptrdiff_t>(most));
    const auto requested = static_cast<std::size_t>(std::max(requestedSamples, 0));
    // Here a request above 1 sets the exact number of times, even above the authored count. From a
    // source with one sample, 5 requested times all coincide, and the comparison of hashes below
    // folds them into one.
    if (requested == 1) sampleTimes = {0.0f};
    else if (requested > 1 && requested != sampleTimes.size() && !sampleTimes.empty())
        sampleTimes = evenTimes(sampleTimes.front(), sampleTimes.back(), requested);

    transforms.Resize(static_cast<unsigned>(sampleTimes.size()));
    for (std::size_t s = 0; s < sampleTimes.size(); ++s) {
        const float t = sampleTimes[s];
        const GfMatrix4d placement = resampled(instancerTransform, t);
        const VtArray<GfVec3f> translation = translations.count ? resampled(translations, t) : VtArray<GfVec3f>();
        const VtArray<GfQuath> rotation = rotations.count ? resampled(rotations, t) : VtArray<GfQuath>();
        const VtArray<GfVec3f> scale = scales.count ? resampled(scales, t) : VtArray<GfVec3f>();
        const VtArray<GfMatrix4d> matrix = matrices.count ? resampled(matrices, t) : VtArray<GfMatrix4d>();
        VtArray<GfMatrix4d> placed(instanceIndices.size());
        for (std::size_t k = 0; k < instanceIndices.size(); ++k) {
            // k numbers the placed instances and w the elements of the instancer's arrays: with
            // indices {4, 7}, placed[0] is built from element 4.
            const int w = instanceIndices[k];
            GfMatrix4d m = placement;
            // Each factor is multiplied on the left, and row vectors apply the leftmost first:
            // instance matrix, scale, rotation, translation, then the instancer's transform. With
            // scale 2 and translation 5 along x, a point at x = 1 goes to 2 and then 7; the
            // reverse order would give 12.
            if (const GfVec3f* v = at(translation, w)) m = GfMatrix4d(1.0).SetTranslate(GfVec3d(*v)) * m;
            if (const GfQuath* q = at(rotation, w))
                m = GfMatrix4d(1.0).SetRotate(GfQuatd(static_cast<double>(q->GetReal()),
                                                      GfVec3d(q->GetImaginary()))) *
                    m;
            if (const GfVec3f* v = at(scale, w)) m = GfMatrix4d(1.0).SetScale(GfVec3d(*v)) * m;
            if (const GfMatrix4d* instance = at(matrix, w)) m = *instance * m;
            placed[k] = m;
        }
        transforms.times[s] = t;
        transforms.values[s] = std::move(placed);
    }

    // Arrays that do not change over time collapse to one sample at time 0.
    if (transforms.count > 0) {
        // Equal hashes stand in for an element by element comparison, and a hash of 0 is not
        // accepted as a match.
        const std::size_t firstHash = VtValue(transforms.values[0]).GetHash();
        bool same = firstHash != 0;
        for (std::size_t s = 1; same && s < transforms.count; ++s)
            same = VtValue(transforms.values[s]).GetHash() == firstHash;
        if (same) {
            VtArray<GfMatrix4d> kept = transforms.values[0];
            transforms.Resize(1);
            transforms.times[0] = 0.0f;
            transforms.values[0] = std::move(kept);
        }
    }
    if (transforms.count == 0) noInstances = true;
}

void HdKeloInstanceCache::syncPrimvars(HdKeloExporter& exporter, HdSceneDelegate* delegate,
                                       const SdfPath& instancerPath, const SdfPath& prototypePath,
                                       const std::set<TfToken>& userAttributeNames, SampledValueMap& primMap) {
    const std::lock_guard hold(lock);
    if (primvarsSynced || noInstances) return;
    primvarsSynced = true;
    // Asked for again when computeTransforms left none without setting noInstances, as when the
    // instancer was not found.
    const VtIntArray indices =
        instanceIndices.empty() ? delegate->GetInstanceIndices(instancerPath, prototypePath) : instanceIndices;
    HdPrimvarDescriptorVector descriptors = delegate->GetPrimvarDescriptors(instancerPath, HdInterpolationInstance);
    for (const HdPrimvarDescriptor& constant : delegate->GetPrimvarDescriptors(instancerPath, HdInterpolationConstant))
        descriptors.push_back(constant);
    SampledValueMap& target = isSingleInstance() ? primMap : primvars;
    const TfToken v("v"), velocities("velocities");
    const bool hasV = std::any_of(descriptors.begin(), descriptors.end(),
                                  [&](const HdPrimvarDescriptor& d) { return d.name == v; });
    for (const HdPrimvarDescriptor& descriptor : descriptors) {
        // A value the prim already has wins over the instancer's.
        if (primMap.contains(descriptor.name)) continue;
        const TfToken mapped = HdKeloTokens::mapPrimvarName(descriptor.name);
        const std::string& text = mapped.GetString();
        TfToken filtered = mapped;
        // `v` is preferred: `velocities` qualifies by its name only while no descriptor is called
        // `v`. Other names that match nothing here must be user attributes, or they are skipped.
        const bool taken = text == "karma:object:holdoutmode" || text.starts_with("kelo:") || mapped == v ||
                           (mapped == velocities && !hasV) || exporter.isUserAttribute(userAttributeNames, filtered);
        if (taken) samplePrimvar(delegate, instancerPath, descriptor, mapped, indices, target);
    }
    if (!primvars.contains(v) && !primvars.contains(velocities)) {
        const HdPrimvarDescriptor vertex{velocities, HdInterpolationVertex, HdPrimvarRoleTokens->none, false};
        // The second name is tried only if the first yields nothing, which relies on samplePrimvar
        // returning false without writing to the map.
        if (!samplePrimvar(delegate, instancerPath, vertex, velocities, indices, target))
            samplePrimvar(delegate, instancerPath, {v, HdInterpolationVertex, HdPrimvarRoleTokens->none, false}, v,
                          indices, target);
    }
    // Frees the indices, which the stored transforms and picked primvars no longer need.
    instanceIndices = VtIntArray();
}

// Takes one instance's matrix out of the array for each time. An instance number past the end
// gives identity, and a cache without transforms gives zero samples.
void HdKeloInstanceCache::copyInstanceTransforms(std::size_t instance, HdKeloMatrixSamples& out) const {
    out.Resize(static_cast<unsigned>(transforms.count));
    for (std::size_t s = 0; s < transforms.count; ++s) {
        out.times[s] = transforms.times[s];
        const VtArray<GfMatrix4d>& placed = transforms.values[s];
        out.values[s] = instance < placed.size() ? placed[instance] : GfMatrix4d(1.0);
    }
}

void HdKeloInstanceCache::combineWithPrimTransform(std::size_t instance, int requestedSamples,
                                                   const HdKeloMatrixSamples& primTransform,
                                                   HdKeloMatrixSamples& out) const {
    HdKeloMatrixSamples placed;
    copyInstanceTransforms(instance, placed);
    // The side with more samples sets the times, the prim on a tie. A prim sampled at 0 and 1 with
    // an unmoving instance gives two results that share one placement. `out` must not be the same
    // object as `primTransform`, as it is resized before the prim's samples are read.
    const HdKeloMatrixSamples& timing = primTransform.count < placed.count ? placed : primTransform;
    if (requestedSamples == 1) {
        out.Resize(1);
        out.times[0] = 0.0f;
    } else {
        out.Resize(static_cast<unsigned>(timing.count));
        for (std::size_t s = 0; s < timing.count; ++s) out.times[s] = timing.times[s];
    }
    // Row vectors: the prim's own transform applies before the instance's.
    for (std::size_t s = 0; s < out.count; ++s) {
        const float time = out.times[s];
        const GfMatrix4d prim = primTransform.count ? resampled(primTransform, time) : GfMatrix4d(1.0);
        const GfMatrix4d placement = placed.count ? resampled(placed, time) : GfMatrix4d(1.0);
        out.values[s] = prim * placement;
    }
}

void HdKeloInstanceCache::clear() {
    const std::lock_guard hold(lock);
    transforms.Resize(0);
    instanceIndices = VtIntArray();
    primvars.clear();
    // The flags must go with the data: with transformsComputed still set, computeTransforms would
    // return at once and the arrays would stay empty.
    noInstances = transformsComputed = primvarsSynced = false;
}
