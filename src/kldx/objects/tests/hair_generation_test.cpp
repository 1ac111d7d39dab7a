/*
 * Checks how strands are split into shards, thinned to a budget, reconciled between GPUs and
 * packed into structures, and how a fur object's settings become generation constants. The first
 * four tests pass plain numbers and compare results, capturing the log where a warning is part of
 * the behaviour. The constants tests need a real fur object, so their fixture builds one on a stub
 * scene.
 */
#include "kldx/objects/hair_generation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kldx/objects/fur.h"
#include "objects_fixture.h"
#include "render_log_capture.h"

namespace kldx::testing {
namespace {

// A shard holds 5000000 slots divided by the clamped knot count, rounded down: 5000000 / 8 =
// 625000 and 5000000 / 128 = 39062. At 625000 each, 30000000 strands would need 48 shards, so the
// count stops at 32 and the shard grows to 937500 instead. A single strand keeps the full shard
// size; zero strands give an all-zero plan.
TEST(HairShards, ShardsHoldFiveMillionSlotsAtMostThirtyTwoOfThem) {
  struct HairShardCase {
    int64_t strands;
    int32_t knots;
    int32_t count;
    int32_t perShard;
    int32_t last;
  };
  const HairShardCase cases[] = {
      {10000000, 8, 16, 625000, 625000},
      {30000000, 8, 32, 937500, 937500},
      {1000001, 8, 2, 625000, 375001},
      {1, 8, 1, 625000, 1},
      {0, 8, 0, 0, 0},
      {100, 0, 1, 2500000, 100},  // knots from a plug-in are clamped to 2..128
      {100, 1000, 1, 39062, 100},
  };
  for (const HairShardCase& c : cases) {
    const HairShardPlan plan = planHairShards(c.strands, c.knots);
    EXPECT_EQ(plan.count, c.count) << c.strands << " " << c.knots;
    EXPECT_EQ(plan.strandsPerShard, c.perShard) << c.strands << " " << c.knots;
    EXPECT_EQ(plan.lastShardStrands, c.last) << c.strands << " " << c.knots;
  }
}

// A strand of 8 knots has 7 segments, so 2000000 strands make 14 million against a budget of 10
// million and the ratio is 10/14. Ten hairs per face become 7.14, cut to 7, while the density per
// area keeps its fraction.
TEST(HairDensity, ABudgetReachedThinsTheDensityOnceWithAWarning) {
  kldx_test::LogCapture log;
  const HairDensityLimit limit = limitHairDensity(2000000, 8, 10000000, 10000000, 10, 20.0f);
  EXPECT_TRUE(limit.limited);
  EXPECT_NEAR(limit.ratio, 10.0 / 14.0, 1e-12);
  EXPECT_EQ(limit.hairsPerFace, 7);
  EXPECT_NEAR(limit.hairsPerArea, 20.0f * 10.0f / 14.0f, 1e-5f);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"KeloFur hair generation: Limit of 10 million segments exceeded - "
                                                  "leaving 71.4% of the strands.\n"});

  struct HairBudgetCase {
    int64_t strands;
    int64_t budget;
    bool limited;
  };
  // Meeting the budget exactly counts as reached: 1000 strands make 7000 segments, so 7000 limits
  // and 7001 does not. Zero strands are not limited even by a zero budget.
  for (const HairBudgetCase& c : {HairBudgetCase{1000, 7000, true}, HairBudgetCase{1000, 7001, false},
                                  HairBudgetCase{0, 0, false}}) {
    EXPECT_EQ(limitHairDensity(c.strands, 8, c.budget, c.budget, 10, 20.0f).limited, c.limited) << c.budget;
  }
  EXPECT_EQ(limitHairDensity(1000000, 8, 10, 10, 10, 20.0f).hairsPerFace, 1) << "at least one hair per face";
}

TEST(HairDeviceCounts, DifferingDevicesWarnAndTheLargestCountIsKept) {
  kldx_test::LogCapture log;
  const int32_t counts[] = {1000, 1002};
  EXPECT_EQ(agreedStrandCount(counts), 1002);
  EXPECT_EQ(log.texts(), std::vector<std::string>{
                             "KeloFur hair generation: GPU 1 computed a different number of strands (1000 vs 1002).\n"});
  const int32_t same[] = {5, 5, 5};
  EXPECT_EQ(agreedStrandCount(same), 5);
  // The capture still holds the message of the first call, so a size of one shows that equal
  // counts log nothing.
  EXPECT_EQ(log.texts().size(), 1u);
}

// Only a part's first shard may join the open structure; later ones start a new one. In the last
// case a shard of size 1 would fit beside 3000000, yet it opens structure 2. A left-out shard
// still takes its place in the output, as -1.
TEST(HairStructures, APartsFirstShardJoinsThePreviousStructureWhileItFits) {
  struct HairPlacementCase {
    std::vector<int64_t> firstPart;
    std::vector<int64_t> secondPart;
    int32_t isolated;
    std::vector<int32_t> structures;
  };
  const HairPlacementCase cases[] = {
      {{5000000, 1000000}, {2000000}, -1, {0, 1, 1}},      // 1M + 2M fit together
      {{5000000, 4000000}, {2000000}, -1, {0, 1, 2}},      // 4M + 2M do not
      {{3000000}, {2000000, 2000000}, -1, {0, 0, 1}},      // exactly 5M still fits
      {{3000000, 3000000}, {3000000, 1}, 0, {-1, 1, -1, 2}},  // shard 0 left out of every part
  };
  for (const HairPlacementCase& c : cases) {
    // Both values carry the open structure and its fill from the first part to the second, so they
    // are reset per case and not between the two calls.
    int32_t current = 0;
    int64_t running = 0;
    std::vector<int32_t> out;
    placeHairShards(c.firstPart, c.isolated, current, running, out);
    placeHairShards(c.secondPart, c.isolated, current, running, out);
    EXPECT_EQ(out, c.structures) << c.firstPart.size() << " " << c.isolated;
  }
}

class HairConstantsTest : public ::testing::Test {
 protected:
  class NoFurScene final : public FurScene {
   public:
    explicit NoFurScene(FakeScene& s) : scene_(s) {}
    ObjectScene& objects() override { return scene_; }
    bool sourceInstance(int32_t, FurSourceInstance&) override { return false; }
    void setInstanceFlags(int32_t, uint32_t) override {}
    void generateForSource(KeloFurEx&, const FurSource&, BLASBuildTable&, FurCounters&) override {}
    void releaseBaseMesh(BLASWrapper*) override {}
    void releaseHairStructures(std::span<BLASWrapper* const>) override {}
    ShadingGraph* createGraph() override { return nullptr; }
    void destroyGraph(ShadingGraph*) override {}
    ShadingNode* addTexturedParam(ShadingGraph*, RendererPlugin*, const char*, float) override { return nullptr; }
    bool finalizeGraph(ShadingGraph*, const char*) override { return false; }

   private:
    FakeScene& scene_;
  };

  // Declaration order matters: the stub scene refers to scene_ and the fur object to the stub, so
  // each is built after, and destroyed before, what it uses.
  FakeScene scene_;
  NoFurScene furScene_{scene_};
  KeloFurEx fur_{furScene_, -1};
};

TEST_F(HairConstantsTest, PerFurValuesScaleAndClamp) {
  fur_.scale->setValue(floatValue(2.0f));
  fur_.hair_knots->setValue(intValue(0));
  fur_.gravity_vector->setValue(vectorValue(0, 1, 0));
  HairGenConstants c;
  fillFurConstants(c, fur_);
  EXPECT_FLOAT_EQ(c.length, 30.0f);
  EXPECT_FLOAT_EQ(c.thickness, 0.4f);
  EXPECT_EQ(c.numKnots, 2);
  expectNear(c.gravity, {0, -3, 0});
  EXPECT_EQ(c.isolateShard, -1);
  EXPECT_EQ(c.graphOffs, -1);
}

// For the mirror the determinant is -2, and negating the adjugate keeps normals from flipping. The
// result equals the inverse transpose times the determinant's absolute value: (-0.5, 1, 1) on the
// diagonal times 2 gives (-1, 2, 2).
TEST_F(HairConstantsTest, EverySourceGetsItsOwnMaterialIdAndAPositiveNormalMatrix) {
  fur_.overrideMtlID = 11;
  fur_.placement = 2;
  fur_.mtlID = 3;
  fur_.mtlIDList.allocate(2);
  HairGenConstants c;
  const KUtils::Transform mirrored{{{-2, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {5, 6, 7}};
  fillHairGenConstants(c, fur_, 4, mirrored, true);
  EXPECT_EQ(c.hairMaterialId, 11);
  EXPECT_EQ(c.placement, 2);
  EXPECT_EQ(c.mtlID, 3);
  EXPECT_EQ(c.mtlIDListLength, 2);
  EXPECT_EQ(c.srcMeshInstID, 4);
  expectNear(c.srcTm_x.v, {-2, 0, 0});
  expectNear(c.srcOffs.v, {5, 6, 7});
  EXPECT_FLOAT_EQ(c.srcOffs.one, 1.0f);
  // Adjugate rows (1, 0, 0), (0, -2, 0), (0, 0, -2), negated for the mirror.
  expectNear(c.normalTm_x.v, {-1, 0, 0});
  expectNear(c.normalTm_y.v, {0, 2, 0});
  expectNear(c.normalTm_z.v, {0, 0, 2});
  EXPECT_EQ(c.hairsPerFace, 10);

  // The next source without lists does not inherit the override.
  fillHairGenConstants(c, fur_, 5, kIdentityTransform, false);
  // The constants are reused and fur_ still holds 11, 2, 3 and a list of two, so these defaults
  // prove that a call with the last argument false overwrites the earlier source's values.
  EXPECT_EQ(c.hairMaterialId, 0);
  EXPECT_EQ(c.placement, 0);
  EXPECT_EQ(c.mtlID, -1);
  EXPECT_EQ(c.mtlIDListLength, 0);
  expectNear(c.normalTm_z.v, {0, 0, 1});
}

}  // namespace
}  // namespace kldx::testing
