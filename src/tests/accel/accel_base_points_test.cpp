// Element base points: one point per connected component, in an orientation.
#include "accel_fixture.h"
#include "kldx/accel/dirty_blas_set.h"

namespace kldx_test {
namespace {

// Two separate triangles; the second lies higher and tilts.
kldx::MeshGeometryDesc twoElements() {
  return meshOf("Elements", {{0, 0, 1}, {2, 0, 1}, {0, 2, 3}, {5, 5, 0}, {7, 5, 0}, {6, 7, 0}}, {0, 1, 2, 3, 4, 5});
}

std::vector<float> flat(const std::vector<KUtils::Vector>& points) {
  std::vector<float> out;
  for (const KUtils::Vector& p : points) out.insert(out.end(), {p.x, p.y, p.z});
  return out;
}

TEST_F(AccelTest, BasePointsStandOnTheLowestVerticesOfEachElement) {
  blas->addMeshGeometry(twoElements(), true, nullptr, nullptr);
  blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  const kldx::ElementBasePoints base = blas->getElementBasePoints({});
  EXPECT_EQ(*base.elementIndices, (std::vector<int32_t>{0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(flat(*base.basePoints), (std::vector<float>{1, 0, 1, 6, 6, 0, 0, 0, -1}));
}

TEST_F(AccelTest, BasePointsFollowTheOrientationAndItsCache) {
  blas->addMeshGeometry(twoElements(), true, nullptr, nullptr);
  // Turned so that y points down: the lowest vertices are those of largest y.
  kldx::ElementOrientation down;
  down.matrix = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  const kldx::ElementBasePoints turned = blas->getElementBasePoints(down);
  EXPECT_EQ(flat(*turned.basePoints), (std::vector<float>{0, 3, -2, 6, 0, -7}));
  // The same orientation comes from the cache; another offset recomputes.
  EXPECT_EQ(blas->getElementBasePoints(down).basePoints, turned.basePoints);
  kldx::ElementOrientation moved = down;
  moved.offset[2] = 1.0;
  const kldx::ElementBasePoints again = blas->getElementBasePoints(moved);
  EXPECT_NE(again.basePoints, turned.basePoints);
  EXPECT_EQ(*again.basePoints, *turned.basePoints);
  // A new geometry drops the cache.
  blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  EXPECT_EQ(blas->getElementBasePoints(moved).basePoints->size(), 3u);
}

TEST_F(AccelTest, LowestVerticesWithinTheToleranceShareTheBase) {
  struct Case {
    const char* what;
    float first;
    float second;
    float third;
    std::vector<float> point;
  };
  // Vertices at x = 0, 2, 4 with the given heights, in that order.
  const Case cases[] = {
      {"higher first, then lower within the tolerance", 1e-6f, 0, 5, {1, 0, 0}},
      {"lower first, a higher one is ignored", 0, 1e-6f, 5, {0, 0, 0}},
      {"a clearly lower one replaces them", 1e-6f, 0, -2.5e-6f, {4, 0, -2.5e-6f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blas->clear();
    blas->addMeshGeometry(meshOf("T", {{0, 0, c.first}, {2, 0, c.second}, {4, 0, c.third}}, {0, 1, 2}), true,
                          nullptr, nullptr);
    EXPECT_EQ(flat(*blas->getElementBasePoints({}).basePoints), c.point);
  }
}

TEST(DirtyBLASSet, MarksGatherPerStructure) {
  kldx::DirtyBLASSet dirty;
  auto* a = reinterpret_cast<kldx::BLASWrapper*>(0x1000);
  auto* b = reinterpret_cast<kldx::BLASWrapper*>(0x2000);
  dirty.mark(a, kldx::kBLASNeedsUpdate);
  dirty.mark(a, kldx::kBLASNeedsUpdate);
  dirty.mark(b, 2);
  dirty.mark(b, kldx::kBLASNeedsUpdate);
  EXPECT_EQ(dirty.size(), 2u);
  EXPECT_EQ(dirty.flagsOf(a), 1);
  EXPECT_EQ(dirty.flagsOf(b), 3);
  EXPECT_EQ(dirty.flagsOf(nullptr), 0);
}

}  // namespace
}  // namespace kldx_test
