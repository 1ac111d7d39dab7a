/*
 * Fills the animation sequences of the registered parameters in two passes. The first gathers each
 * parameter's key times, stores them in its sequence as seconds and notes the earliest and latest.
 * The second walks the scene's frames and reads the parameters at those times, with `nextKey` in
 * each record marking how far it has come. Times go back to scene units for each read, because
 * parameters know nothing of seconds. The registry is released last, since both passes work on its
 * records.
 */
#include "anim_sampling.h"

#include <kelo/parameter.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "kldx/params/plugin_queries.h"
#include "kldx/params/kldx_anim_sequence.h"
#include "kldx/objects/transforms/transform_entry.h"

namespace kldx {

namespace {

// Frames beyond this span are visited only where keys lie.
constexpr double kDenseFrameSpan = 1e6;
// In seconds. Without it, rounding in the conversion could push a key that lies right on a frame's
// end past the limit.
constexpr double kKeyTimeSlack = 1e-6;

// A non-null answer can still be a marker instead of an interface, so that is ruled out before the
// cast.
KUtils::KeloKeyframeParamInterface* keyframesOf(KUtils::KeloPluginParameter* param) {
  PluginInterface* iface = param ? param->getInterface(KUtils::kKeyframeInterfaceId) : nullptr;
  return iface && !KUtils::isKindMarker(iface) ? static_cast<KUtils::KeloKeyframeParamInterface*>(iface) : nullptr;
}

KUtils::Transform narrowed(const KUtils::DoubleTransform& t) {
  return {t.m, {static_cast<float>(t.offset[0]), static_cast<float>(t.offset[1]), static_cast<float>(t.offset[2])}};
}

// The finite key times of the record's parameter and of its outer levels'
// parameters, in order, each once.
std::vector<double> recordKeyTimes(const AnimParamRecord& record) {
  std::vector<double> times;
  const auto add = [&](KUtils::KeloPluginParameter* param) {
    KUtils::KeloKeyframeParamInterface* keys = keyframesOf(param);
    if (!keys) return;
    // A negative count is taken as no keys.
    const int n = std::max(keys->getNumKeys(), 0);
    for (int m = 0; m < n; ++m)
      if (const double t = keys->getKeyTime(m); std::isfinite(t)) times.push_back(t);
  };
  add(record.parameter);
  for (int32_t k = 0; k < record.outerLevelCount; ++k) add(record.outerLevels[k].parameter);
  // unique() drops equal neighbours only, so the sort has to come first. Keys at 3 and 1 with
  // outer keys at 1 and 2 give 1, 2, 3.
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

// Component `i` (0 to 2) of a vector.
float componentOf(const KUtils::Vector& v, int32_t i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// The cast is unchecked: T must be the value type that the sequence's typeCode() stands for, and
// `key` must lie below its key count.
template <class T>
void storeKey(AnimSequenceBase& sequence, int32_t key, T value) {
  static_cast<AnimSequence<T>&>(sequence).keys[key].value = std::move(value);
}

// Reads the record's parameter at `time` into key `key` of its sequence.
void sampleKey(const AnimParamRecord& record, int32_t key, double time) {
  // The caller passes just those records that have a sequence and a keyframed parameter, so
  // neither pointer is tested here.
  KUtils::KeloPluginParameter& param = *record.parameter;
  AnimSequenceBase& sequence = *record.sequence;
  const int element = record.state;
  switch (sequence.typeCode()) {
    case kAnimInt: storeKey<int32_t>(sequence, key, param.getInt(element, time)); break;
    case kAnimFloat:
      // A `userValue` of 0, 1 or 2 makes the sequence follow one component of a vector parameter;
      // any other value reads a plain float.
      storeKey<float>(sequence, key,
                      record.userValue >= 0 && record.userValue < 3
                          ? componentOf(param.getVector(element, time), record.userValue)
                          : param.getFloat(element, time));
      break;
    case kAnimVector: storeKey<KUtils::Vector>(sequence, key, param.getVector(element, time)); break;
    case kAnimColor: storeKey<KUtils::Color>(sequence, key, param.getColor(element, time)); break;
    case kAnimAColor: storeKey<KUtils::AColor>(sequence, key, param.getAColor(element, time)); break;
    case kAnimMatrix: storeKey<KUtils::Matrix>(sequence, key, param.getMatrix(element, time)); break;
    case kAnimTransform: {
      KUtils::Transform value = narrowed(param.getTransform(element, time));
      // The transform is built from the inside out, and the order matters. The first transform
      // acts on a point before the sampled one does.
      if (record.hasFirstTransform) {
        const KUtils::Transform& f = record.firstTransform;
        value = {value.m * f.m, value.m * f.offset + value.offset};
      }
      // Each level goes in front of the result so far, so a later level wraps the earlier ones. It
      // is read at the same time as the parameter itself, which is why its key times were merged
      // in too.
      for (int32_t k = 0; k < record.outerLevelCount; ++k) {
        const AnimOuterLevel& level = record.outerLevels[k];
        value = compose(compose(narrowed(level.parameter->getTransform(level.state, time)), level.after), value);
      }
      // Applied last, outside all the levels.
      if (record.hasSecondTransform) {
        const KUtils::Transform& s = record.secondTransform;
        value = {s.m * value.m, s.m * value.offset + s.offset};
      }
      storeKey<KUtils::Transform>(sequence, key, value);
      break;
    }
    case kAnimString: {
      const char* text = param.getString(element, time);
      storeKey<KUtils::CharString>(sequence, key, KUtils::CharString(text ? text : ""));
      break;
    }
    case kAnimFloatArray: storeKey<KUtils::SharedArray<float>>(sequence, key, readFloatList(&param, time)); break;
    // A sequence of any other type has its key times set but gets no values.
    default: break;
  }
}

}  // namespace

void sampleAnimation(AnimParamRegistry& registry, double timeUnitsPerSecond, const AnimSamplingProgress& progress) {
  // Sequence keys are seconds of scene time: a parameter's key time in
  // scene time units divided by the units per second.
  const double factor =
      std::isfinite(timeUnitsPerSecond) && timeUnitsPerSecond > 0.0 ? 1.0 / timeUnitsPerSecond : 1.0;
  std::vector<AnimParamRecord*> records;
  double smallest = std::numeric_limits<double>::infinity();
  double largest = -std::numeric_limits<double>::infinity();
  int64_t keyCount = 0;
  for (AnimParamRecord* record : registry.records()) {
    if (!record->sequence) continue;
    // Reset before the walk, which relies on starting at the first key.
    record->nextKey = 0;
    if (!keyframesOf(record->parameter)) continue;
    AnimSequenceBase& sequence = *record->sequence;
    const std::vector<double> times = recordKeyTimes(*record);
    const auto kept = static_cast<int32_t>(times.size());
    sequence.setKeyCount(kept);
    // With 24 units per second, a key at 12 is stored as 0.5.
    for (int32_t m = 0; m < kept; ++m) sequence.setKeyTime(m, times[static_cast<size_t>(m)] * factor);
    if (kept > 0) {
      // The times are sorted, so the ends of the list are its extremes. Both limits stay in scene
      // units.
      smallest = std::min(smallest, times.front());
      largest = std::max(largest, times.back());
    }
    keyCount += kept;
    if (kept > 0) records.push_back(record);
  }

  // Without a key the limits are still infinite and there is nothing to walk.
  if (keyCount > 0) {
    const double first = std::floor(smallest);
    const double last = std::ceil(largest);
    // Keys from 0.5 to 3.2 give frames 0 to 4, a span of 5.
    const double span = last - first + 1;
    const auto total = static_cast<int32_t>(std::min(span, static_cast<double>(std::numeric_limits<int32_t>::max())));
    for (double f = first; f <= last; ++f) {
      if (span > kDenseFrameSpan) {
        // The frame before the earliest key still to sample.
        double next = std::numeric_limits<double>::infinity();
        for (const AnimParamRecord* record : records) {
          if (record->nextKey < record->sequence->getKeyCount()) {
            next = std::min(next, record->sequence->getKeyTime(record->nextKey) / factor);
          }
        }
        if (!std::isfinite(next)) break;
        // The jump goes forward or stays. A next key at 5000000 moves the walk to frame 4999999,
        // whose limit just takes it in.
        f = std::max(f, std::ceil(next) - 1.0);
      }
      // A frame takes the keys up to and including the start of the next one: frame 0 samples keys
      // at 0, 0.4 and 1.
      const double limit = (f + 1.0) * factor + kKeyTimeSlack;
      for (AnimParamRecord* record : records) {
        AnimSequenceBase& sequence = *record->sequence;
        // Several keys can fall into one frame. The cursor moves forward only, so no key is read
        // twice.
        while (record->nextKey < sequence.getKeyCount() && sequence.getKeyTime(record->nextKey) <= limit) {
          sampleKey(*record, record->nextKey, sequence.getKeyTime(record->nextKey) / factor);
          ++record->nextKey;
        }
      }
      if (progress) {
        // Counts by position in the span, so frames that were jumped over count as done.
        const auto done = static_cast<int32_t>(std::min(f - first + 1, static_cast<double>(total)));
        progress(done, total);
      }
      // Past 2^53 frames a frame number has no successor: the walk would not end.
      if (f + 1.0 == f) break;
    }
  }
  registry.releaseAll();
}

}  // namespace kldx
