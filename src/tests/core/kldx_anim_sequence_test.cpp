/*
 * Tests keyed animation from its keys to the delivered value. A registry owns the sequences, and
 * evaluate() passes a time to those whose category meets the mask. A sequence finds the keys
 * around that time, blends them and hands the result to its property or its destination. Keys are
 * sorted before evaluation, and unless the exact-time bit is set the time is first snapped to a
 * whole frame. The helpers build such sequences with recording destinations, and the later tests
 * cover binding lists, node reuse and who deletes what.
 */
#include "kldx/params/kldx_anim_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kldx/params/kldx_anim_param_record.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx {
namespace {

// Records every value it receives; counts its own destruction.
template <class T>
class RecordingDestination final : public AnimDestination<T> {
 public:
  // The counter belongs to the caller and is written from the destructor, so it must outlive the
  // sequence that owns this destination.
  explicit RecordingDestination(int* destroyed = nullptr) : destroyed_(destroyed) {}
  ~RecordingDestination() override {
    if (destroyed_) ++*destroyed_;
  }
  // Both lists grow together, so equal indices belong to one delivery.
  void set(const T& value, void* context) override {
    values.push_back(value);
    contexts.push_back(context);
  }

  std::vector<T> values;
  std::vector<void*> contexts;

 private:
  int* destroyed_;
};

template <class T>
AnimSequence<T>* createTyped(AnimSequenceRegistry& registry, uint8_t category) {
  // The sequence is created by the code for T and that code is checked, which is what makes the
  // static cast below valid.
  AnimSequenceBase* sequence = registry.createSequence(category, kAnimTypeCodeOf<T>);
  EXPECT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->typeCode(), kAnimTypeCodeOf<T>);
  return static_cast<AnimSequence<T>*>(sequence);
}

// A sequence with the keys, sorted, delivering into a recording destination.
template <class T>
RecordingDestination<T>* addSequence(AnimSequenceRegistry& registry, const std::vector<std::pair<double, T>>& keys,
                                     uint8_t category = 1, AnimSequence<T>** out = nullptr) {
  AnimSequence<T>* sequence = createTyped<T>(registry, category);
  // Sizes the key array first; the times and values are then written by index.
  sequence->setKeyCount(static_cast<int32_t>(keys.size()));
  for (int32_t i = 0; i < sequence->getKeyCount(); ++i) {
    sequence->setKeyTime(i, keys[i].first);
    sequence->keys[i].value = keys[i].second;
  }
  sequence->sortKeys();
  // The sequence takes ownership. The returned pointer is good until the destination is replaced
  // or the sequence is deleted.
  auto* destination = new RecordingDestination<T>;
  sequence->setDestination(destination);
  if (out) *out = sequence;
  return destination;
}

constexpr uint32_t kExact = AnimSequenceRegistry::kExactTime;

// The value a one-sequence registry delivers at `time`.
template <class T>
T valueAt(const std::vector<std::pair<double, T>>& keys, double time, uint32_t mask = 1 | kExact) {
  // Registry and destination end with this call, so the value is returned by copy. The default
  // mask selects category 1 and turns off snapping, so a time is used as given.
  AnimSequenceRegistry registry;
  RecordingDestination<T>* destination = addSequence(registry, keys);
  EXPECT_TRUE(registry.evaluate(time, mask, nullptr));
  EXPECT_EQ(destination->values.size(), 1u);
  // With nothing delivered this returns a default value, since back() on an empty vector is
  // undefined.
  return destination->values.empty() ? T() : destination->values.back();
}

struct FloatCase {
  const char* what;
  std::vector<std::pair<double, float>> keys;
  double time;
  uint32_t mask;
  float expected;
};

TEST(AnimSequence, EvaluatesFloatKeys) {
  const std::vector<std::pair<double, float>> two = {{0.0, 10.0f}, {1.0, 20.0f}};
  // Keys so close and so far apart in value that interpolating near a key
  // would be far from that key's value.
  const std::vector<std::pair<double, float>> steep = {{0.0, 0.0f}, {1e-8, 1e6f}};
  // The values equal the frame numbers, so a result shows which frame was chosen. 0.4995 frames
  // becomes 0.500 at three decimals and then 1; 0.4994 becomes 0.499 and then 0.
  const std::vector<std::pair<double, float>> frames = {{0.0, 0.0f}, {1.0 / 24, 1.0f}, {2.0 / 24, 2.0f}};
  const FloatCase cases[] = {
      {"one key, before", {{2.0, 7.0f}}, -5.0, 1 | kExact, 7.0f},
      {"one key, at", {{2.0, 7.0f}}, 2.0, 1 | kExact, 7.0f},
      {"one key, after", {{2.0, 7.0f}}, 50.0, 1 | kExact, 7.0f},
      {"before the first key", two, -1.0, 1 | kExact, 10.0f},
      {"after the last key", two, 3.0, 1 | kExact, 20.0f},
      {"between", two, 0.25, 1 | kExact, 12.5f},
      {"within 1e-9 after a key", steep, 5e-10, 1 | kExact, 0.0f},
      {"within 1e-9 before a key", steep, 1e-8 - 5e-10, 1 | kExact, 1e6f},
      // Snapped to the nearest whole frame at 24 fps, via a thousandth.
      {"snaps up from 0.4995 frames", frames, 0.4995 / 24, 1, 1.0f},
      {"snaps down below 0.4995 frames", frames, 0.4994 / 24, 1, 0.0f},
      {"stays on frame 1 below 1.4995", frames, 1.4994 / 24, 1, 1.0f},
      {"frame 2 from 1.4995", frames, 1.4995 / 24, 1, 2.0f},
      {"the exact-time bit skips snapping", frames, 0.5 / 24, 1 | kExact, 0.5f},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Within 1e-9 of a key its own value is expected, exactly. In the steep case, 5e-10 is a
    // twentieth of the way to the next key, so interpolating would give about 50000 instead of 0.
    EXPECT_EQ(valueAt(c.keys, c.time, c.mask), c.expected);
  }
}

TEST(AnimSequence, InterpolatesEachValueType) {
  // An int halfway between 0 and 1 truncates to 0; toward zero, not down.
  EXPECT_EQ(valueAt<int32_t>({{0.0, 0}, {1.0, 1}}, 0.5), 0);
  // Three quarters of the way to -2 is -1.5, which truncates to -1; rounding down would give -2.
  EXPECT_EQ(valueAt<int32_t>({{0.0, 0}, {1.0, -2}}, 0.75), -1);
  EXPECT_EQ(valueAt<int32_t>({{0.0, 10}, {1.0, 20}}, 0.55), 15);

  // A quarter of the way, per component: 0 + 1, 2 + 1 and -4 + 2.
  EXPECT_EQ(valueAt<KUtils::Vector>({{0.0, {0, 2, -4}}, {1.0, {4, 6, 4}}}, 0.25), (KUtils::Vector{1, 3, -2}));
  EXPECT_EQ(valueAt<KUtils::Color>({{0.0, {0, 0, 1}}, {1.0, {1, 0.5f, 0}}}, 0.5), (KUtils::Color{0.5f, 0.25f, 0.5f}));
  EXPECT_EQ(valueAt<KUtils::AColor>({{0.0, {{0, 0, 0}, 1}}, {1.0, {{1, 1, 1}, 0}}}, 0.5),
            (KUtils::AColor{{0.5f, 0.5f, 0.5f}, 0.5f}));

  // Matrices and transforms blend element by element, without
  // re-orthonormalising: halfway between two rotations is no rotation.
  const KUtils::Matrix quarterTurn{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  // The result has determinant 0.5 * 0.5 + 0.5 * 0.5 = 0.5, where a rotation has 1.
  EXPECT_EQ(valueAt<KUtils::Matrix>({{0.0, KUtils::Matrix::identity()}, {1.0, quarterTurn}}, 0.5),
            (KUtils::Matrix{{0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {0, 0, 1}}));
  // The offset blends along with the matrix, so (2, 4, 8) is halved to (1, 2, 4).
  const KUtils::Transform from{KUtils::Matrix::identity(), {0, 0, 0}};
  const KUtils::Transform to{quarterTurn, {2, 4, 8}};
  EXPECT_EQ(valueAt<KUtils::Transform>({{0.0, from}, {1.0, to}}, 0.5),
            (KUtils::Transform{{{0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {0, 0, 1}}, {1, 2, 4}}));
}

// Strings cannot blend, so one of the two keys is chosen. The switch lies between 0.4994 and
// 0.4995 of the way, not at one half, even with the exact-time bit set.
TEST(AnimSequence, StringsSwitchAtTheNearerKey) {
  const std::vector<std::pair<double, KUtils::CharString>> keys = {{0.0, "first"}, {1.0, "second"}};
  const struct {
    double time;
    const char* expected;
  } cases[] = {{0.0, "first"}, {0.4994, "first"}, {0.4995, "second"}, {0.9, "second"}, {2.0, "second"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(valueAt(keys, c.time).ptr(), c.expected) << c.time;
  }
  // The earlier key's string is shared, not copied.
  AnimSequenceRegistry registry;
  AnimSequence<KUtils::CharString>* sequence = nullptr;
  RecordingDestination<KUtils::CharString>* destination = addSequence(registry, keys, 1, &sequence);
  registry.evaluate(0.2, 1 | kExact, nullptr);
  // Equal data pointers prove the sharing; comparing the text would also pass for a copy.
  EXPECT_EQ(destination->values.back().data(), sequence->keys[0].value.data());
}

KUtils::SharedArray<float> floatArray(const std::vector<float>& values) {
  KUtils::SharedArray<float> array;
  array.allocate(static_cast<int32_t>(values.size()));
  std::copy(values.begin(), values.end(), array.begin());
  return array;
}

// Copies into a vector, so that whole arrays can be compared in one check.
std::vector<float> elements(const KUtils::SharedArray<float>& array) { return {array.begin(), array.end()}; }

TEST(AnimSequence, FloatArraysKeepTheEarlierKeysLength) {
  const auto shortKey = floatArray({3, 4});
  const auto longKey = floatArray({1, 2, 3});
  // Elements present in both keys blend: (1 + 3) / 2 = 2 and (2 + 4) / 2 = 3. The third has no
  // partner in the shorter key and stays 3.
  EXPECT_EQ(elements(valueAt<KUtils::SharedArray<float>>({{0.0, longKey}, {1.0, shortKey}}, 0.5)),
            (std::vector<float>{2, 3, 3}));
  EXPECT_EQ(elements(valueAt<KUtils::SharedArray<float>>({{0.0, shortKey}, {1.0, longKey}}, 0.5)),
            (std::vector<float>{2, 3}));
  // The result is an array of its own; the keys keep their values.
  const auto result = valueAt<KUtils::SharedArray<float>>({{0.0, longKey}, {1.0, shortKey}}, 0.25);
  // Writing the blend into the earlier key's storage would change that key for later evaluations.
  EXPECT_NE(result.data(), longKey.data());
  EXPECT_EQ(elements(longKey), (std::vector<float>{1, 2, 3}));
  // New keys hold empty arrays.
  AnimSequenceRegistry registry;
  AnimSequence<KUtils::SharedArray<float>>* sequence = createTyped<KUtils::SharedArray<float>>(registry, 1);
  sequence->setKeyCount(3);
  for (const auto& key : sequence->keys) EXPECT_EQ(key.value.count(), 0);
}

TEST(AnimSequence, MaskSelectsCategoriesAndTargetsAreRequired) {
  AnimSequenceRegistry registry;
  int context = 0;
  RecordingDestination<float>* one = addSequence<float>(registry, {{0.0, 1.0f}}, 1);
  RecordingDestination<float>* two = addSequence<float>(registry, {{0.0, 2.0f}}, 2);
  // Category is a set of bits, and sharing one with the mask is enough: this sequence answers to
  // bit 1 and to bit 8.
  RecordingDestination<float>* both = addSequence<float>(registry, {{0.0, 3.0f}}, 1 | 8);
  // Skipped: no keys, and keys without any target.
  RecordingDestination<float>* keyless = addSequence<float>(registry, {}, 0xFF);
  AnimSequence<float>* untargeted = nullptr;
  addSequence<float>(registry, {{0.0, 4.0f}}, 0xFF, &untargeted);
  // This deletes the recorder that addSequence made, which is why its return value was not kept.
  untargeted->setDestination(nullptr);

  EXPECT_TRUE(registry.evaluate(0.0, 1, &context));
  EXPECT_EQ(one->values.size(), 1u);
  EXPECT_TRUE(two->values.empty());
  EXPECT_EQ(both->values.size(), 1u);
  EXPECT_EQ(one->contexts.back(), &context);

  // Bit 2 reaches `two` and bit 8 reaches `both`, while `one` keeps its single value from the
  // first call.
  EXPECT_TRUE(registry.evaluate(0.0, 2 | 8, nullptr));
  EXPECT_EQ(one->values.size(), 1u);
  EXPECT_EQ(two->values.size(), 1u);
  EXPECT_EQ(both->values.size(), 2u);

  // Bit 8 is not a category: nothing meets it, nothing is delivered.
  EXPECT_FALSE(registry.evaluate(0.0, kExact | 4, nullptr));
  // Its category met all three masks, including bit 4 just now, yet nothing arrived.
  EXPECT_TRUE(keyless->values.empty());
}

TEST(AnimSequence, TimeRemapMapsFramesBeforeTheKeyLookup) {
  // Frame k of the sequence holds the value k. Still clamps start + offset
  // to 0 .. length - 1, not to the frames from the start.
  std::vector<std::pair<double, float>> keys;
  for (int k = 0; k <= 30; ++k) keys.emplace_back(k / 24.0, static_cast<float>(k));
  const struct {
    int32_t mode;
    int frame;
    float expected;
  } cases[] = {{0, 17, 12.0f}, {1, 17, 14.0f}, {2, 15, 13.0f}, {3, 17, 4.0f}};
  // The window is frames 10 to 14. Mode 0 repeats it, so frame 17 lands on 12. Mode 1 gives its
  // last frame, 14. Mode 2 turns back at the end, so 15 gives 13. Mode 3 gives 4, which is length
  // - 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    AnimSequenceRegistry registry;
    AnimSequence<float>* sequence = nullptr;
    RecordingDestination<float>* destination = addSequence(registry, keys, 1, &sequence);
    sequence->timeRemap.enabled = true;
    sequence->timeRemap.mode = c.mode;
    sequence->timeRemap.start = 10;
    sequence->timeRemap.length = 5;
    ASSERT_TRUE(registry.evaluate(c.frame / 24.0, 1, nullptr));
    // Since values equal frame numbers, the delivered value and mapFrame must agree.
    EXPECT_FLOAT_EQ(destination->values.back(), c.expected);
    EXPECT_DOUBLE_EQ(sequence->mapFrame(c.frame, registry), c.expected);
  }
}

// The test time is about 0.0427 s, and values rise by 12 per second. At 24 fps it is frame 1.024,
// snapped to 1, or 1/24 s, which gives 0.5. At 12 fps it is frame 0.512, snapped to 1, or 1/12 s,
// which gives 1. The extra 0.001 s keeps the second case off the exact half.
TEST(AnimSequence, OwnFrameRateAppliesUnlessTheRegistryForcesItsOwn) {
  AnimSequenceRegistry registry;
  registry.frameRate = 24.0;
  AnimSequence<float>* sequence = nullptr;
  RecordingDestination<float>* destination =
      addSequence<float>(registry, {{0.0, 0.0f}, {1.0, 12.0f}}, 1, &sequence);
  sequence->timeRemap.frameRate = 12.0f;
  // 1/24 s is frame 1 at the forced 24 fps, frame 0.5 (rounded up to 1) at 12.
  registry.evaluate(1.0 / 24 + 0.001, 1, nullptr);
  EXPECT_FLOAT_EQ(destination->values.back(), 0.5f);
  registry.forceRegistryRate = false;
  registry.evaluate(1.0 / 24 + 0.001, 1, nullptr);
  EXPECT_FLOAT_EQ(destination->values.back(), 1.0f);
  // Frames of the registry's rate become frames of the sequence's rate.
  EXPECT_DOUBLE_EQ(sequence->mapFrame(10, registry), 5.0);
  registry.forceRegistryRate = true;
  EXPECT_DOUBLE_EQ(sequence->mapFrame(10, registry), 10.0);
}

// Logs the notifications of a property owner.
class PropertyLog final : public PropertyObserver {
 public:
  // Logging the key with the event shows both the order of the two calls and which property they
  // concern.
  void onPropertyChanging(Property& p) override { log.push_back(std::string("changing ") + p.desc().key.ptr()); }
  void onPropertyChanged(Property& p) override { log.push_back(std::string("changed ") + p.desc().key.ptr()); }
  std::vector<std::string> log;
};

TEST(AnimSequence, DeliversIntoPropertiesAndNotifiesObservers) {
  PropertyDesc boolDesc;
  boolDesc.type = Variant::Type::Bool;
  boolDesc.key = "visible";
  boolDesc.defaultValue = Variant(false);
  PropertyDesc intDesc;
  intDesc.type = Variant::Type::Int;
  intDesc.key = "samples";
  intDesc.defaultValue = Variant(int32_t{0});
  PropertyDesc colorDesc;
  colorDesc.type = Variant::Type::Color;
  colorDesc.key = "tint";
  // The properties report to this owner, which passes their notifications on to its observers.
  PropertyOwner owner;
  PropertyLog observer;
  owner.addObserver(&observer);
  Property visible(boolDesc, &owner);
  Property samples(intDesc, &owner);
  Property tint(colorDesc, &owner);

  // Declared after the properties, so the sequences that point at them are destroyed first.
  AnimSequenceRegistry registry;
  AnimSequence<int32_t>* visibility = nullptr;
  AnimSequence<int32_t>* count = nullptr;
  AnimSequence<KUtils::Color>* colour = nullptr;
  // A destination is passed over while a property is set.
  RecordingDestination<int32_t>* unused = addSequence<int32_t>(registry, {{0.0, 0}, {1.0, 5}}, 1, &visibility);
  addSequence<int32_t>(registry, {{0.0, 100}, {1.0, 200}}, 2, &count);
  addSequence<KUtils::Color>(registry, {{0.0, {1, 0, 0}}}, 4, &colour);
  visibility->targetProperty = &visible;
  count->targetProperty = &samples;
  colour->targetProperty = &tint;

  // Only category 1 is in the mask, so one property changes. The int sequence gives 2.5, truncated
  // to 2, and any such non-zero value reaches the Bool property as true, without changing its
  // type.
  EXPECT_TRUE(registry.evaluate(0.5, 1 | kExact, nullptr));
  EXPECT_EQ(visible.value().type(), Variant::Type::Bool);
  EXPECT_TRUE(visible.value().asBool());
  EXPECT_EQ(observer.log, (std::vector<std::string>{"changing visible", "changed visible"}));
  EXPECT_TRUE(unused->values.empty());

  // At time 0 the int value is 0, so the same property goes back to false.
  EXPECT_TRUE(registry.evaluate(0.0, 1 | 2 | 4 | kExact, nullptr));
  EXPECT_EQ(visible.value().type(), Variant::Type::Bool);
  EXPECT_FALSE(visible.value().asBool());
  EXPECT_EQ(samples.value().type(), Variant::Type::Int);
  EXPECT_EQ(samples.value().asInt(), 100);
  EXPECT_EQ(tint.value().type(), Variant::Type::Color);
  EXPECT_EQ(tint.value().asColor(), (KUtils::Color{1, 0, 0}));
  // Two entries from the first evaluation and two for each of the three properties now.
  EXPECT_EQ(observer.log.size(), 8u);
  // The observer is declared after the owner and destroyed before it, so it must be detached while
  // both exist.
  owner.removeObserver(&observer);
}

TEST(AnimSequence, SortsManyUnsortedKeysByTime) {
  AnimSequenceRegistry registry;
  AnimSequence<KUtils::CharString>* sequence = createTyped<KUtils::CharString>(registry, 1);
  constexpr int kKeys = 37;
  std::vector<int> times(kKeys);
  // All times differ, so the sorted order is unique and nothing is said about keys that share a
  // time.
  for (int i = 0; i < kKeys; ++i) times[i] = i;
  std::shuffle(times.begin(), times.end(), std::mt19937(7));
  sequence->setKeyCount(kKeys);
  for (int i = 0; i < kKeys; ++i) {
    sequence->setKeyTime(i, times[i]);
    // The value spells out its time, so a sort that moved times without values would show.
    sequence->keys[i].value = std::to_string(times[i]).c_str();
  }
  sequence->sortKeys();
  ASSERT_EQ(sequence->getKeyCount(), kKeys);
  for (int i = 0; i < kKeys; ++i) {
    EXPECT_EQ(sequence->getKeyTime(i), i);
    // Values travel with their times.
    EXPECT_STREQ(sequence->keys[i].value.ptr(), std::to_string(i).c_str());
  }
}

TEST(AnimSequenceRegistry, UnknownTypeCodesGiveNoSequence) {
  AnimSequenceRegistry registry;
  // A refused code must also leave the registry's count unchanged.
  for (int32_t code : {-1, 9, 100}) EXPECT_EQ(registry.createSequence(1, code), nullptr) << code;
  EXPECT_EQ(registry.sequenceCount(), 0);
  // The nine known codes are consecutive. A new sequence starts without keys, with its remap off
  // and a rate of 24.
  for (int32_t code = kAnimInt; code <= kAnimFloatArray; ++code) {
    AnimSequenceBase* sequence = registry.createSequence(4, code);
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->typeCode(), code);
    EXPECT_EQ(sequence->category(), 4);
    EXPECT_EQ(sequence->getKeyCount(), 0);
    EXPECT_FALSE(sequence->timeRemap.enabled);
    EXPECT_EQ(sequence->timeRemap.frameRate, 24.0f);
  }
  EXPECT_EQ(registry.sequenceCount(), 9);
}

TEST(AnimSequenceRegistry, ReleasingAListDeletesItsSequencesAndRecyclesNodes) {
  AnimSequenceRegistry registry;
  int destroyed = 0;
  AnimParamRecord records[3];
  AnimBindingNode* owner = nullptr;
  AnimBindingNode* other = nullptr;
  for (AnimParamRecord& record : records) {
    AnimSequenceBase* sequence = registry.createSequence(1, kAnimFloat);
    sequence->setDestination(new RecordingDestination<float>(&destroyed));
    // Record and sequence point at each other. Deleting the sequence must clear the record's
    // pointer, or it would dangle.
    sequence->creator = &record;
    record.sequence = sequence;
    // add() takes the list head by reference and puts the new node in front of it.
    registry.add(owner, sequence);
  }
  // A null sequence takes no node, which the count of four below confirms.
  registry.add(owner, nullptr);
  // This sequence is never bound to a list, so releasing lists cannot delete it.
  RecordingDestination<float>* kept = addSequence<float>(registry, {{0.0, 1.0f}});
  AnimSequence<float>* keptSequence = nullptr;
  addSequence<float>(registry, {{0.0, 2.0f}}, 1, &keptSequence);
  registry.add(other, keptSequence);
  // Three nodes in the first list and one in the other.
  EXPECT_EQ(registry.nodesInUse(), 4);
  // The newest binding is at the front.
  EXPECT_EQ(owner->sequence, records[2].sequence);

  registry.releaseList(owner);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(destroyed, 3);
  for (const AnimParamRecord& record : records) EXPECT_EQ(record.sequence, nullptr);
  EXPECT_EQ(registry.nodesInUse(), 1);
  // Five sequences were created and three went with the list.
  EXPECT_EQ(registry.sequenceCount(), 2);
  // Released sequences are no longer evaluated; the others still are.
  EXPECT_TRUE(registry.evaluate(0.0, 1, nullptr));
  EXPECT_EQ(kept->values.size(), 1u);

  // New bindings reuse the released nodes before the pool grows.
  const uint64_t pooled = registry.pooledNodes();
  for (int i = 0; i < 3; ++i) registry.add(owner, registry.createSequence(1, kAnimInt));
  EXPECT_EQ(registry.pooledNodes(), pooled);
  EXPECT_EQ(registry.nodesInUse(), 4);
  registry.releaseList(owner);
  registry.releaseList(other);
  EXPECT_EQ(registry.nodesInUse(), 0);
  // The one left is the unbound sequence.
  EXPECT_EQ(registry.sequenceCount(), 1);

  // An empty list only has its head cleared.
  registry.releaseList(owner);
  EXPECT_EQ(owner, nullptr);
}

TEST(AnimSequenceRegistry, ClearDeletesEverySequenceAndStaysUsable) {
  AnimSequenceRegistry registry;
  int destroyed = 0;
  AnimParamRecord record;
  for (int i = 0; i < 50; ++i) {
    AnimSequenceBase* sequence = registry.createSequence(1, kAnimTransform);
    sequence->setDestination(new RecordingDestination<KUtils::Transform>(&destroyed));
    // Just the first sequence has a creator, so clear() must cope with a null creator on the other
    // 49.
    if (i == 0) {
      sequence->creator = &record;
      record.sequence = sequence;
    }
  }
  registry.clear();
  EXPECT_EQ(destroyed, 50);
  EXPECT_EQ(record.sequence, nullptr);
  EXPECT_EQ(registry.sequenceCount(), 0);
  // False means that nothing was delivered, here because no sequence is left to meet the mask.
  EXPECT_FALSE(registry.evaluate(0.0, 0xFF, nullptr));
  RecordingDestination<float>* destination = addSequence<float>(registry, {{0.0, 1.0f}});
  EXPECT_TRUE(registry.evaluate(0.0, 1, nullptr));
  EXPECT_EQ(destination->values.size(), 1u);
}

TEST(AnimSequence, ReplacingTheDestinationDeletesTheOldOne) {
  int destroyed = 0;  // outlives the registry, whose sequences count into it
  AnimSequenceRegistry registry;
  AnimSequenceBase* sequence = registry.createSequence(1, kAnimFloat);
  sequence->setDestination(new RecordingDestination<float>(&destroyed));
  // The first destination is deleted during this call, not when the sequence ends.
  sequence->setDestination(new RecordingDestination<float>(&destroyed));
  EXPECT_EQ(destroyed, 1);
  // A destination of another value type receives nothing.
  sequence->setDestination(new RecordingDestination<int32_t>(&destroyed));
  EXPECT_EQ(destroyed, 2);
  auto* typed = static_cast<AnimSequence<float>*>(sequence);
  // With a key at the evaluated time and a category that meets the mask, the value type of the
  // destination is the one thing left to stop the delivery. Evaluate then returns false, as it
  // does for a sequence without a target.
  typed->setKeyCount(1);
  typed->setKeyTime(0, 0.0);
  typed->keys[0].value = 1.0f;
  EXPECT_FALSE(registry.evaluate(0.0, 1, nullptr));
}

}  // namespace
}  // namespace kldx
