// Animation sampling over animated parameters read by the scene reader.

#include "kldx/convert/anim/anim_sampling.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kldx/params/kldx_anim_sequence.h"
#include "stub_scene_fixture.h"

namespace {

// The cast is unchecked, so T has to match the value type the record was registered with:
// Transform for kAnimTransform, float for kAnimFloat, int32_t for kAnimInt. The reference is to
// the sequence itself and not to the record, which is why it can still be read once sampling has
// dropped the records.
template <class T>
const kldx::AnimSequence<T>& sequenceOf(const kldx::AnimParamRecord* record) {
  return static_cast<const kldx::AnimSequence<T>&>(*record->sequence);
}

class AnimSamplingTest : public kldx_test::StubSceneTest {
 protected:
  AnimSamplingTest() { settings.animated = true; }

  // The parameter order follows registerParam: `second` comes before `first`, although `first` is
  // applied to the sampled value earlier. A failed registration is reported here but null is still
  // returned, because the EXPECT does not end the test.
  kldx::AnimParamRecord* animate(const char* type, const char* name, const char* param, int32_t valueType,
                                 int32_t userValue = -1, const KUtils::Transform* second = nullptr,
                                 const KUtils::Transform* first = nullptr) {
    kldx::AnimParamRecord* record =
        registry.registerParam(named(type, name), param, sequences, settings, valueType, second, first, -1, userValue);
    EXPECT_NE(record, nullptr) << name << "." << param;
    return record;
  }

  // Samples, keeping the records' sequences and the progress reports.
  std::vector<std::pair<int32_t, int32_t>> sample(double timeUnitsPerSecond = 1.0) {
    std::vector<std::pair<int32_t, int32_t>> reports;
    // The callback fills a local by reference, so the pairs stand in the order in which sampling
    // reported them, as frames done and frames in total.
    kldx::sampleAnimation(registry, timeUnitsPerSecond,
                          [&reports](int32_t done, int32_t total) { reports.emplace_back(done, total); });
    return reports;
  }

  kldx::AnimSamplingSettings settings;
  // Declared before the registry, so it is destroyed after it: the sequences outlast the records
  // that point to them.
  kldx::AnimSequenceRegistry sequences;
  kldx::AnimParamRegistry registry;
};

// Eleven keys of x = 2t on frames 0 to 10.
std::string movingKeys() {
  std::string keys;
  for (int t = 0; t <= 10; ++t) {
    // A transform is written as three matrix columns followed by the offset. For t = 3 this
    // appends `,[3, {"transform": [1,0,0, 0,1,0, 0,0,1, 6,0,0]}]`; the first key goes without the
    // comma.
    keys += (t ? "," : "") + std::string("[") + std::to_string(t) + R"(, {"transform": [1,0,0, 0,1,0, 0,0,1, )" +
            std::to_string(2 * t) + ",0,0]}]";
  }
  return keys;
}

TEST_F(AnimSamplingTest, EveryKeyIsReadOnceFrameByFrameIntoItsSequence) {
  // The three lists cover frames 0 to 10, 0 to 4 and 2.5 to 7.5. Their union is 0 to 10, which
  // gives the eleven reports expected below.
  read(R"({"type": "Node", "name": "n", "params": {"transform": {"keys": [)" + movingKeys() + R"(]},
            "pivot_offset": {"keys": [[0, {"vector": [1, 2, 3]}], [4, {"vector": [4, 5, 6]}]]}}},
          {"type": "LightOmni", "name": "l", "params": {"intensity": {"keys": [[2.5, 1.0], [7.5, 3.0]]}}})");
  const KUtils::Transform lift{KUtils::Matrix::identity(), {0, 1, 0}};
  const KUtils::Transform doubled{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {0, 0, 0}};
  kldx::AnimParamRecord* plain = animate("Node", "n", "transform", kldx::kAnimTransform);
  // The same parameter is registered a second time with a placement on both sides. It must get
  // keys of its own and leave those of the plain record as they were read.
  kldx::AnimParamRecord* placed = animate("Node", "n", "transform", kldx::kAnimTransform, -1, &lift, &doubled);
  // User value 1 picks the y component of the vector, so the keys [1, 2, 3] and [4, 5, 6] become
  // the floats 2 and 5.
  kldx::AnimParamRecord* component = animate("Node", "n", "pivot_offset", kldx::kAnimFloat, 1);
  kldx::AnimParamRecord* intensity = animate("LightOmni", "l", "intensity", kldx::kAnimFloat);
  // The references are taken before sampling because the record pointers can't be used after it.
  const kldx::AnimSequence<KUtils::Transform>& plainKeys = sequenceOf<KUtils::Transform>(plain);
  const kldx::AnimSequence<KUtils::Transform>& placedKeys = sequenceOf<KUtils::Transform>(placed);
  const kldx::AnimSequence<float>& componentKeys = sequenceOf<float>(component);
  const kldx::AnimSequence<float>& intensityKeys = sequenceOf<float>(intensity);

  const auto reports = sample(24.0);
  ASSERT_EQ(reports.size(), 11u);
  EXPECT_EQ(reports.front(), std::make_pair(1, 11));
  EXPECT_EQ(reports.back(), std::make_pair(11, 11));
  // The records are gone, their sequences stay unlinked.
  EXPECT_TRUE(registry.records().empty());
  EXPECT_EQ(plainKeys.creator, nullptr);

  ASSERT_EQ(plainKeys.keys.count(), 11);
  for (int32_t k = 0; k < 11; ++k) {
    SCOPED_TRACE(k);
    // Key times are frames divided by the time units per second: frame 6 at 24 units lies at 0.25
    // seconds.
    EXPECT_DOUBLE_EQ(plainKeys.keys[k].time, k / 24.0);
    EXPECT_EQ(plainKeys.keys[k].value.offset, (KUtils::Vector{2.0f * k, 0, 0}));
    // S ∘ V ∘ F: scaled, then lifted.
    EXPECT_EQ(placedKeys.keys[k].value.offset, (KUtils::Vector{2.0f * k, 1, 0}));
    // The doubling acts on the node's own space, so it shows in the matrix while the offset stays
    // at 2k. Applied last instead, it would have given 4k.
    EXPECT_FLOAT_EQ(placedKeys.keys[k].value.m.c0.x, 2.0f);
  }
  ASSERT_EQ(componentKeys.keys.count(), 2);
  EXPECT_FLOAT_EQ(componentKeys.keys[0].value, 2.0f);
  EXPECT_FLOAT_EQ(componentKeys.keys[1].value, 5.0f);
  ASSERT_EQ(intensityKeys.keys.count(), 2);
  // A key between two frames keeps its exact time, 7.5 / 24 = 0.3125, and is not moved to frame 7
  // or 8.
  EXPECT_DOUBLE_EQ(intensityKeys.keys[1].time, 7.5 / 24.0);
  EXPECT_FLOAT_EQ(intensityKeys.keys[0].value, 1.0f);
  EXPECT_FLOAT_EQ(intensityKeys.keys[1].value, 3.0f);
}

TEST_F(AnimSamplingTest, FrameSpansFromTheKeysFound) {
  struct SamplingSpan {
    const char* what;
    const char* keys;
    std::vector<std::pair<int32_t, int32_t>> reports;
  };
  // The span is widened to whole frames, 2.5 down to 2 and 7.5 up to 8, which makes seven. In the
  // last row the total still counts the whole gap, but two reports come instead of a billion.
  const SamplingSpan spans[] = {
      {"keys between 2.5 and 7.5 give frames 2 to 8", "[2.5, 1], [7.5, 0]",
       {{1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}}},
      {"keys at -10 and 0 are sampled", "[-10, 1], [0, 0]", {}},
      {"keys a billion frames apart visit only their frames", "[0, 1], [1000000000, 0]",
       {{1, 1000000001}, {1000000000, 1000000001}}},
  };
  for (const SamplingSpan& span : spans) {
    SCOPED_TRACE(span.what);
    read(std::string(R"({"type": "Node", "name": "n", "params": {"visible": {"keys": [)") + span.keys + "]}}}");
    // Sampling empties the registry, so every pass registers the parameter of its newly read scene
    // again.
    kldx::AnimParamRecord* visible = animate("Node", "n", "visible", kldx::kAnimInt);
    const kldx::AnimSequence<int32_t>& keys = sequenceOf<int32_t>(visible);
    const auto reports = sample();
    // An empty list in the table does not mean that no reports come. It selects the shorter check
    // by count and last pair.
    if (span.reports.empty()) {
      // Frames -10 to 0.
      ASSERT_EQ(reports.size(), 11u);
      EXPECT_EQ(reports.back(), std::make_pair(11, 11));
    } else {
      EXPECT_EQ(reports, span.reports);
    }
    // Whatever the span, both keys must arrive, in time order and with their own values.
    ASSERT_EQ(keys.keys.count(), 2);
    EXPECT_EQ(keys.keys[0].value, 1);
    EXPECT_EQ(keys.keys[1].value, 0);
  }
}

TEST_F(AnimSamplingTest, WithoutRecordsNothingIsReported) {
  read(R"({"type": "Node", "name": "n", "params": {}})");
  // With no keys to span there is no frame to visit, so the callback is not called at all.
  EXPECT_TRUE(sample().empty());
}

}  // namespace

// A copy placed through two keyed levels is keyed at the times of both and
// each key composes them: the outer level's element at the key's time, the
// still place between, then the copy's own level.
TEST_F(AnimSamplingTest, AnOuterLevelsKeysAndPlacementJoinTheRecords) {
  read(R"({"type": "Node", "name": "inner", "params": {"transform": {"keys": [
             [0, {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}], [1, {"transform": [1,0,0, 0,1,0, 0,0,1, 2,0,0]}]]}}},
          {"type": "Node", "name": "outer", "params": {"transform": {"keys": [
             [1, {"transform": [0,1,0, -1,0,0, 0,0,1, 0,10,0]}], [2, {"transform": [0,1,0, -1,0,0, 0,0,1, 0,20,0]}]]}}})");
  // The inner list has keys at 0 and 1, the outer one at 1 and 2. The shared time 1 makes a single
  // key, hence three in all.
  kldx::AnimParamRecord* record = animate("Node", "inner", "transform", kldx::kAnimTransform);
  ASSERT_NE(record, nullptr);
  const KUtils::Transform between{KUtils::Matrix::identity(), {0, 0, 5}};
  // The levels are attached after registration and before sampling, so that the outer times can
  // join the record's own. The second entry names a parameter the outer node lacks and must not be
  // counted.
  registry.setOuterLevels(*record, {{named("Node", "outer"), "transform", 0, between},
                                    {named("Node", "outer"), "no_such_list", 0, between}});
  ASSERT_EQ(record->outerLevelCount, 1) << "a level without its list is left out";
  const kldx::AnimSequence<KUtils::Transform>& keys = sequenceOf<KUtils::Transform>(record);
  sample();
  ASSERT_EQ(keys.keys.count(), 3);
  for (int32_t k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(keys.keys[k].time, k) << k;
  // At 1: the inner offset (2, 0, 0), lifted 5 along z, turned a quarter
  // about z by the outer level and moved to its (0, 10, 0).
  const KUtils::Transform& atOne = keys.keys[1].value;
  // Traced: (2, 0, 0) plus the still place is (2, 0, 5). The outer columns send x to y and keep z,
  // giving (0, 2, 5), and the outer offset makes it (0, 12, 5).
  EXPECT_NEAR(atOne.offset.x, 0.0f, 1e-5f);
  EXPECT_NEAR(atOne.offset.y, 12.0f, 1e-5f);
  EXPECT_NEAR(atOne.offset.z, 5.0f, 1e-5f);
}
