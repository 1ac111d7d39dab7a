/*
 * Typed lookups in a map of sampled primvars. The getters share one path: find the entry, take its
 * value at time zero and convert it to the wanted type, returning false if any step fails.
 */
#include "hdKelo/sampled_value_map.h"

#include "hdKelo/converters.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

template <class T, class Convert>
bool lookUp(const SampledValueMap& map, const TfToken& name, T& out, int index, Convert convert) {
    const auto entry = map.find(name);
    if (entry == map.end()) return false;
    const VtValue value = valueAtTimeZero(entry->second);
    // An empty value never reaches the converter. For it, as for a missing name, `out` keeps what
    // the caller put there.
    return !value.IsEmpty() && convert(value, out, index, HdKelo::kConvertAny);
}

}  // namespace

VtValue valueAtTimeZero(const HdKeloTimeSamples& samples) {
    if (samples.count == 0) return {};
    // A lone sample counts as the value at time zero, whatever its own time.
    if (samples.count == 1) return samples.values[0];
    return samples.Resample(0.0f);
}

bool SampledValueMap::getInt(const TfToken& name, int& out, int index) const {
    return lookUp(*this, name, out, index, vtValueToInt);
}
bool SampledValueMap::getFloat(const TfToken& name, float& out, int index) const {
    return lookUp(*this, name, out, index, vtValueToFloat);
}
bool SampledValueMap::getColor(const TfToken& name, KUtils::AColor& out, int index) const {
    return lookUp(*this, name, out, index, vtValueToColor);
}
bool SampledValueMap::getBool(const TfToken& name, bool& out, int index) const {
    return lookUp(*this, name, out, index, vtValueToBool);
}
bool SampledValueMap::getVec3f(const TfToken& name, GfVec3f& out) const {
    // There is no index to pass, so the element at 0 is requested.
    return lookUp(*this, name, out, 0, vtValueToVec3f);
}
