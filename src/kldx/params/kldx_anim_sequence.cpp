/*
 * Plays keyed values back at a given time and hands them to a property or a destination. The
 * registry creates and owns the sequences, and its evaluate offers the time to each of them. A
 * sequence whose category is in the mask converts the time with lookupTime, finds the surrounding
 * keys, interpolates and delivers. Keys must be in time order by then, which sortKeys ensures. A
 * sequence and its parameter record point at each other, and whichever goes first clears the
 * other's pointer.
 */
#include "kldx_anim_sequence.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>

#include "kldx_anim_param_record.h"
#include "kutils/files/mesh_file_frame.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "props/kldx_variant.h"

namespace kldx {
namespace {

// Keys closer than this to the lookup time deliver their own value.
constexpr double kKeyTolerance = 1e-9;

// floor(x) as a 32-bit integer, saturated (NaN gives 0).
int32_t floorToInt32(double x) {
  // NaN is caught before the clamp, which would let it through to a cast with undefined behaviour.
  // Clamping does the same for values beyond the 32-bit range.
  const double f = std::floor(x);
  if (std::isnan(f)) return 0;
  return static_cast<int32_t>(std::clamp(f, double{std::numeric_limits<int32_t>::min()},
                                         double{std::numeric_limits<int32_t>::max()}));
}

// A position in frames rounded to a thousandth of a frame.
double thousandthFrame(double fps, double seconds) { return floorToInt32(fps * seconds * 1000 + 0.5) / 1000.0; }

// This form returns finite end values exactly: a at u = 0 and b at u = 1.
float lerp(float a, float b, float u) { return (1 - u) * a + u * b; }

KUtils::Vector lerp(const KUtils::Vector& a, const KUtils::Vector& b, float u) {
  return {lerp(a.x, b.x, u), lerp(a.y, b.y, u), lerp(a.z, b.z, u)};
}

// The cast drops the fraction towards zero: from 1 to 4 at u = 0.5 the blend is 2.5 and the result
// 2. Passing through float also means that integers beyond 2^24 can lose their lowest digits.
int32_t interpolate(int32_t a, int32_t b, float u) {
  return static_cast<int32_t>(lerp(static_cast<float>(a), static_cast<float>(b), u));
}
float interpolate(float a, float b, float u) { return lerp(a, b, u); }
KUtils::Vector interpolate(const KUtils::Vector& a, const KUtils::Vector& b, float u) { return lerp(a, b, u); }
KUtils::Color interpolate(const KUtils::Color& a, const KUtils::Color& b, float u) {
  return {lerp(a.r, b.r, u), lerp(a.g, b.g, u), lerp(a.b, b.b, u)};
}
KUtils::AColor interpolate(const KUtils::AColor& a, const KUtils::AColor& b, float u) {
  return {interpolate(a.color, b.color, u), lerp(a.alpha, b.alpha, u)};
}
// Blends component by component, without restoring lengths or angles. Halfway between two
// rotations 90 degrees apart about one axis, the two turning vectors have only about 0.707 of
// their length.
KUtils::Matrix interpolate(const KUtils::Matrix& a, const KUtils::Matrix& b, float u) {
  return {lerp(a.c0, b.c0, u), lerp(a.c1, b.c1, u), lerp(a.c2, b.c2, u)};
}
KUtils::Transform interpolate(const KUtils::Transform& a, const KUtils::Transform& b, float u) {
  return {interpolate(a.m, b.m, u), lerp(a.offset, b.offset, u)};
}

// Steps to the later string once u, rounded to a thousandth, rounds to 1:
// from u = 0.4995 on.
KUtils::CharString interpolate(const KUtils::CharString& a, const KUtils::CharString& b, float u) {
  const double rounded = std::floor(std::floor(double{u} * 1000 + 0.5) / 1000 + 0.5);
  return rounded < 1e-6 ? a : b;
}

// A new array of a's length: elements that b lacks keep a's values.
KUtils::SharedArray<float> interpolate(const KUtils::SharedArray<float>& a, const KUtils::SharedArray<float>& b,
                                       float u) {
  // The length follows the earlier key: with three elements in a and five in b, the last two of b
  // are ignored.
  KUtils::SharedArray<float> result;
  result.allocate(a.count());
  for (int32_t k = 0; k < result.count(); ++k) result[k] = k < b.count() ? u * b[k] + (1 - u) * a[k] : a[k];
  return result;
}

// The variant a property receives for a value.
Variant toVariant(int32_t value, const Property& property) {
  // Integer keys also drive switches, where any nonzero value means true. Between keys 0 and 1 the
  // switch stays false at u = 0.9, since interpolation has already cut 0.9 to 0.
  return property.desc().type == Variant::Type::Bool ? Variant(value != 0) : Variant(value);
}
Variant toVariant(float value, const Property&) {
  Variant v;
  v.setFloat(value);
  return v;
}
// Sets the variant's type before writing through the accessor, so `type` and `payload` must name
// the same kind of value.
template <class T>
Variant inlineVariant(Variant::Type type, T& (Variant::*payload)(), const T& value) {
  Variant v;
  v.resetType(type);
  (v.*payload)() = value;
  return v;
}
Variant toVariant(const KUtils::Vector& value, const Property&) {
  return inlineVariant(Variant::Type::Vector, &Variant::asVector, value);
}
Variant toVariant(const KUtils::Color& value, const Property&) {
  return inlineVariant(Variant::Type::Color, &Variant::asColor, value);
}
Variant toVariant(const KUtils::AColor& value, const Property&) {
  return inlineVariant(Variant::Type::AColor, &Variant::asAColor, value);
}
Variant toVariant(const KUtils::Matrix& value, const Property&) {
  Variant v;
  v.setMatrix(value);
  return v;
}
Variant toVariant(const KUtils::Transform& value, const Property&) {
  Variant v;
  v.setTransform(value);
  return v;
}
Variant toVariant(const KUtils::CharString& value, const Property&) { return Variant(value); }

// Float arrays have no property kind: they go to destinations only.
template <class T>
constexpr bool kDeliversToProperty = !std::is_same_v<T, KUtils::SharedArray<float>>;

// Gives the constructors of all value types one signature, so that createSequence can keep them in
// a table.
template <class T>
AnimSequenceBase* newSequence(uint8_t category) {
  return new AnimSequence<T>(category);
}

}  // namespace

// Tells the record that its sequence is gone, so that the parameter registry doesn't later write
// to freed memory.
AnimSequenceBase::~AnimSequenceBase() {
  if (creator) creator->sequence = nullptr;
}

void AnimSequenceBase::setDestination(AnimDestinationBase* destination) { destination_.reset(destination); }

// The remap's own rate applies even while the remap is disabled, because lookupTime needs a rate
// to snap to frames.
double AnimSequenceBase::framesPerSecond(const AnimSequenceRegistry& registry) const {
  return registry.forceRegistryRate ? registry.frameRate : double{timeRemap.frameRate};
}

double remappedFrame(const AnimTimeRemap& remap, double fps, double seconds) {
  const double frame = thousandthFrame(fps, seconds);
  if (!remap.enabled) return frame;
  return KUtils::computeMeshFileFrame(frame, remap.mode, remap.start, remap.length, remap.offset, remap.speed);
}

// Goes from seconds to frames, through the remap and back to seconds, so an enabled remap needs a
// nonzero rate. Without a remap the time comes back untouched, not even rounded.
double AnimSequenceBase::mapTime(double seconds, const AnimSequenceRegistry& registry) const {
  if (!timeRemap.enabled) return seconds;
  const double fps = framesPerSecond(registry);
  return remappedFrame(timeRemap, fps, seconds) / fps;
}

// Takes a frame counted at the registry's rate and first rescales it to the remap's rate: at 30
// and 24 frames per second, frame 60 becomes 48. When the registry's rate is forced, both counts
// agree and the scale is 1.
double AnimSequenceBase::mapFrame(double frame, const AnimSequenceRegistry& registry) const {
  const double scale = registry.forceRegistryRate ? 1.0 : timeRemap.frameRate / registry.frameRate;
  const double f = scale * frame;
  if (!timeRemap.enabled) return f;
  return KUtils::computeMeshFileFrame(f, timeRemap.mode, timeRemap.start, timeRemap.length, timeRemap.offset,
                                      timeRemap.speed);
}

// Unless the mask asks for exact time, the time is moved to the nearest whole frame before the
// remap, so that calls within one frame read the same value.
double AnimSequenceBase::lookupTime(double time, uint32_t mask, const AnimSequenceRegistry& registry) const {
  if (!(mask & AnimSequenceRegistry::kExactTime)) {
    const double fps = framesPerSecond(registry);
    // Rounding to a thousandth first removes floating-point noise, so that 7.4999999 counts as 7.5
    // and goes up to 8 like an exact half. At 25 frames per second, 0.3 s is frame 7.5, which
    // becomes frame 8, or 0.32 s.
    time = floorToInt32(thousandthFrame(fps, time) + 0.5) / fps;
  }
  return mapTime(time, registry);
}

template <class T>
AnimSequence<T>::AnimSequence(uint8_t category) : AnimSequenceBase(kTypeCode, category) {}

template <class T>
void AnimSequence<T>::sortKeys() {
  auto earlier = [](const Key& a, const Key& b) { return a.time < b.time; };
  // Keys already in order are left alone, which also keeps keys of equal time in their sequence;
  // std::sort doesn't promise that.
  if (!std::is_sorted(keys.begin(), keys.end(), earlier)) std::sort(keys.begin(), keys.end(), earlier);
}

// Returns true only if a value was delivered. Times before the first key or after the last one
// hold that key's value; nothing is extrapolated.
template <class T>
bool AnimSequence<T>::evaluate(double time, uint32_t mask, void* context, const AnimSequenceRegistry& registry) {
  // A property set on a float-array sequence doesn't count as a target, since deliver can't use
  // it.
  const bool hasTarget = destination() || (kDeliversToProperty<T> && targetProperty);
  // The low eight bits of the mask select categories: an object sequence (4) plays with mask 12
  // but not with mask 8.
  if (!hasTarget || (category() & mask & 0xFF) == 0 || keys.count() == 0) return false;
  const double t = lookupTime(time, mask, registry);
  const Key* first = keys.begin();
  const Key* last = keys.end();
  // The first key not earlier than t.
  const Key* found = std::lower_bound(first, last, t, [](const Key& key, double at) { return key.time < at; });
  if (found == first) return deliver(first->value, context);
  if (found == last) return deliver(found[-1].value, context);
  const Key& a = found[-1];
  const Key& b = *found;
  // Rounding in the time conversion can leave t a hair beside a key; these two checks deliver that
  // key's value unblended.
  if (std::fabs(a.time - t) < kKeyTolerance) return deliver(a.value, context);
  if (std::fabs(b.time - t) < kKeyTolerance) return deliver(b.value, context);
  // The search ensures a.time < t <= b.time, so the divisor can't be zero, even when keys share a
  // time. With keys at 1.0 and 1.2 and t = 1.05, u is 0.25.
  const auto u = static_cast<float>((t - a.time) / (b.time - a.time));
  return deliver(interpolate(a.value, b.value, u), context);
}

// A target property takes precedence, and a destination set beside it then receives nothing.
template <class T>
bool AnimSequence<T>::deliver(const T& value, void* context) {
  // Has to be decided at compile time: no toVariant overload takes a float array, so that
  // instantiation wouldn't build with this branch in it.
  if constexpr (kDeliversToProperty<T>) {
    if (targetProperty) {
      targetProperty->setValue(toVariant(value, *targetProperty));
      return true;
    }
  }
  // A destination of another value type receives nothing.
  auto* typed = dynamic_cast<AnimDestination<T>*>(destination());
  // Also the way out when there is no destination at all, since the cast of a null pointer gives
  // null.
  if (!typed) return false;
  typed->set(value, context);
  return true;
}

AnimSequenceBase* AnimSequenceRegistry::createSequence(uint8_t category, int32_t typeCode) {
  // Indexed by type code.
  static constexpr AnimSequenceBase* (*kFactories[])(uint8_t) = {
      newSequence<int32_t>,
      newSequence<float>,
      newSequence<KUtils::Vector>,
      newSequence<KUtils::Color>,
      newSequence<KUtils::AColor>,
      newSequence<KUtils::Matrix>,
      newSequence<KUtils::Transform>,
      newSequence<KUtils::CharString>,
      newSequence<KUtils::SharedArray<float>>,
  };
  // Checks only the number of entries; their order must be kept in line with the type codes by
  // hand.
  static_assert(std::size(kFactories) == kAnimFloatArray + 1);
  if (typeCode < 0 || typeCode > kAnimFloatArray) return nullptr;
  AnimSequenceBase* sequence = kFactories[typeCode](category);
  // From here on the registry owns the sequence: evaluate reaches it, and clear or releaseList
  // deletes it.
  sequences_.insert(sequence, false);
  return sequence;
}

// Puts the binding at the head of the caller's list, so the list runs from newest to oldest.
// Released nodes are used up before the pool is asked for more.
void AnimSequenceRegistry::add(AnimBindingNode*& listHead, AnimSequenceBase* sequence) {
  if (!sequence) return;
  AnimBindingNode* node = freeNodes_;
  if (node) {
    freeNodes_ = node->nextFree;
  } else {
    node = nodePool_.allocate();
  }
  ++nodesInUse_;
  *node = {sequence, listHead, nullptr};
  listHead = node;
}

// Deletes the sequences as well as unbinding them, so a sequence may be bound only once across all
// lists.
void AnimSequenceRegistry::releaseList(AnimBindingNode*& listHead) {
  for (AnimBindingNode* node = listHead; node;) {
    // Read now because the node's links are overwritten before the loop moves on.
    AnimBindingNode* next = node->next;
    // Taken out of the set before the deletion, as evaluate and clear would otherwise follow a
    // dangling pointer.
    sequences_.erase(node->sequence);
    delete node->sequence;
    *node = {nullptr, nullptr, freeNodes_};
    freeNodes_ = node;
    --nodesInUse_;
    node = next;
  }
  listHead = nullptr;
}

// Deletes every sequence and sets the set up again with its former settings. Binding lists aren't
// touched and would still name the deleted sequences, so they have to be released beforehand.
void AnimSequenceRegistry::clear() {
  for (uint32_t i = 0; i < sequences_.bucketCount(); ++i) {
    if (sequences_.isUsed(i)) delete sequences_.key(i);
  }
  sequences_.freeMem();
  sequences_.init(sequences_.initialSize(), sequences_.maxLoad(), sequences_.minLoad());
}

bool AnimSequenceRegistry::evaluate(double time, uint32_t mask, void* context) {
  bool delivered = false;
  for (uint32_t i = 0; i < sequences_.bucketCount(); ++i) {
    // The |= calls evaluate on every sequence; a short-circuiting || would stop at the first
    // delivery. The order is that of the buckets, not of creation.
    if (sequences_.isUsed(i)) delivered |= sequences_.key(i)->evaluate(time, mask, context, *this);
  }
  return delivered;
}

// The member templates are defined in this source file, so other sources can link only against the
// types instantiated here. A new value type needs a line here as well as an entry in the factory
// table.
template class AnimSequence<int32_t>;
template class AnimSequence<float>;
template class AnimSequence<KUtils::Vector>;
template class AnimSequence<KUtils::Color>;
template class AnimSequence<KUtils::AColor>;
template class AnimSequence<KUtils::Matrix>;
template class AnimSequence<KUtils::Transform>;
template class AnimSequence<KUtils::CharString>;
template class AnimSequence<KUtils::SharedArray<float>>;

}  // namespace kldx
