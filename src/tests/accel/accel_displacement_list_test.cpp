// The displacement update list: the instance of each automatically
// tessellated structure nearest the camera, the view size its levels are
// evaluated for, which structures are queued, and the global settings.
#include <cmath>

#include "accel_tlas_fixture.h"
#include "kldx/accel/dirty_blas_set.h"

namespace kldx_test {
namespace {

constexpr float kRightAngle = 1.5707964f;  // tan(angle / 2) = 1

class DisplacementListTest : public TlasTest {
 protected:
  // A registered cube whose geometry is tessellated automatically at
  // `storedLevel`: 100 triangles of mean perimeter 10, so level 10 without
  // a view at quality 2, and trunc(3.33 / view + 0.5) with a view of 1/3
  // or more.
  kldx::BLASWrapper* displaced(const char* name, int32_t storedLevel) {
    kldx::BLASWrapper* blas = tlas->createBLAS(name, nullptr);
    const int32_t id = blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
    kldx::BLASGeometry& g = *blas->geometry(id);
    g.constants.subdivisionLevel = storedLevel;
    g.triangleCount = 100;
    g.meanTrianglePerimeter = 10;
    g.tessellationEdgeScale = 0.01f;
    g.objectScale = 1;
    g.tessellationQuality = 2;
    g.tessellationDirty = false;
    g.adaptiveTriangleCount = 7;
    return blas;
  }
  static kldx::BLASGeometry& first(kldx::BLASWrapper* blas) { return *blas->firstGeometry(); }
  void add(kldx::BLASWrapper* blas, float x) {
    const KUtils::Transform at = translation(x, 0, 0);
    ASSERT_GE(tlas->addInstance(blas, &at, 0, nullptr, nullptr), 0);
  }
};

// Cubes [-1, 1]^3 at x = 0, 10 and 20 (instances 0, 1, 2).
TEST_F(DisplacementListTest, NearestInstanceByNinePointsSetsTheViewSize) {
  kldx::BLASWrapper* blas = displaced("Displaced", -1);
  for (float x : {0.0f, 10.0f, 20.0f}) add(blas, x);
  const struct {
    KUtils::Vector camera;
    int32_t closest;
    float distance;  // to the nearest centre or corner
  } cases[] = {
      {{21, 0, 0}, 2, 1.0f},
      {{-3, 0, 0}, 0, std::sqrt(6.0f)},  // corner (-1, ±1, ±1) beats the centre at 3
      {{11, 1, 3}, 1, 2.0f},
      {{5.5f, 2, 0}, 1, std::sqrt(3.5f * 3.5f + 1 + 1)},  // corner (9, 1, ±1) beats corner (1, 1, ±1)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closest);
    kldx::DirtyBLASSet updates;
    tlas->createDisplacementUpdateList(c.camera, kRightAngle, updates);
    EXPECT_EQ(blas->closestInstance(), c.closest);
    EXPECT_EQ(blas->closestInstanceTransform().offset.x, 10.0f * static_cast<float>(c.closest));
    EXPECT_NEAR(first(blas).lastViewSize, 4 * c.distance, 1e-4f);
    // Variable tessellation is on: every tessellated structure is queued.
    EXPECT_TRUE(updates.contains(blas));
  }
}

TEST_F(DisplacementListTest, StructureWithoutInstancesGetsNoneAndTheFarView) {
  kldx::BLASWrapper* blas = displaced("Lonely", -1);
  blas->setClosestInstance(5, translation(1, 2, 3));
  kldx::DirtyBLASSet updates;
  tlas->createDisplacementUpdateList({0, 0, 0}, kRightAngle, updates);
  EXPECT_EQ(blas->closestInstance(), -1);
  EXPECT_EQ(blas->closestInstanceTransform().offset, (KUtils::Vector{0, 0, 0}));
  EXPECT_EQ(blas->closestInstanceTransform().m, KUtils::Matrix::identity());
  EXPECT_FLOAT_EQ(first(blas).lastViewSize, 4e18f);
}

// With variable tessellation off only structures whose level moves are
// queued; untessellated ones never are, and a queued entry keeps its flags.
TEST_F(DisplacementListTest, WithoutVariableTessellationOnlyChangedLevelsAreQueued) {
  kldx::DirtyBLASSet updates;
  ASSERT_TRUE(tlas->setDisplacementParameters(false, 2, updates));
  kldx::BLASWrapper* moving = displaced("Moving", -10);  // the view of 4 gives level 1
  kldx::BLASWrapper* steady = displaced("Steady", -1);
  kldx::BLASWrapper* plain = displaced("Plain", 0);
  for (kldx::BLASWrapper* b : {moving, steady, plain}) add(b, 0);
  updates.clear();
  updates.mark(moving, kldx::kBLASNeedsUpdate);
  tlas->createDisplacementUpdateList({2, 0, 0}, kRightAngle, updates);
  EXPECT_TRUE(updates.contains(moving));
  EXPECT_EQ(updates.flagsOf(moving), kldx::kBLASNeedsUpdate);
  EXPECT_FALSE(updates.contains(steady));
  EXPECT_FALSE(updates.contains(plain));
  EXPECT_EQ(plain->closestInstance(), -1);
  EXPECT_EQ(moving->closestInstance(), 0);
}

TEST_F(DisplacementListTest, ParametersReachEveryStructureAndQueueTheTessellatedOnes) {
  kldx::BLASWrapper* tessellated = displaced("Tessellated", -10);
  kldx::BLASWrapper* plain = displaced("Plain", 0);
  kldx::DirtyBLASSet updates;
  // The defaults: variable tessellation on, quality 2.
  EXPECT_FALSE(tlas->setDisplacementParameters(true, 2, updates));
  EXPECT_EQ(updates.size(), 0u);

  const struct {
    bool variable;
    int32_t quality;
    bool resetsAdaptive;
  } cases[] = {{true, 3, false}, {false, 3, true}, {false, 1, false}, {true, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    first(tessellated).adaptiveTriangleCount = 7;
    first(tessellated).tessellationDirty = false;
    updates.clear();
    ASSERT_TRUE(tlas->setDisplacementParameters(c.variable, c.quality, updates));
    EXPECT_EQ(tlas->variableTessellation(), c.variable);
    EXPECT_EQ(tlas->tessellationQuality(), c.quality);
    for (kldx::BLASWrapper* b : {tessellated, plain}) {
      EXPECT_EQ(b->variableTessellation(), c.variable);
      EXPECT_EQ(b->tessellationQuality(), c.quality);
    }
    EXPECT_EQ(first(tessellated).adaptiveTriangleCount, c.resetsAdaptive ? 0 : 7);
    EXPECT_EQ(first(tessellated).tessellationQuality, c.quality);
    EXPECT_TRUE(updates.contains(tessellated));
    EXPECT_FALSE(updates.contains(plain));
  }
  // Structures made later take the settings.
  EXPECT_EQ(tlas->createBLAS("Later", nullptr)->tessellationQuality(), 1);
}

}  // namespace
}  // namespace kldx_test
