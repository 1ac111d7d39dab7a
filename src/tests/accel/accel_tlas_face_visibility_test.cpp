// Face visibility lists: shared by instances, concatenated into one table
// per GPU, their offsets in the instance records, and dropped with their
// last instance.
#include <memory>
#include <vector>

#include "accel_tlas_fixture.h"
#include "kldx/accel/blas_triangle_iterator.h"

namespace kldx_test {
namespace {

class TlasFaceVisibilityTest : public TlasTest {
 protected:
  uint64_t list(std::vector<int32_t> values) {
    return tlas->addFaceVisibilityList(std::make_shared<const std::vector<int32_t>>(std::move(values)));
  }
  std::vector<int32_t> table(size_t deviceIndex = 0) {
    const kldx::GpuTable& t = tlas->deviceBuffers(deviceIndex).faceVisibility;
    if (!t.buffer) return {};
    const std::vector<uint8_t> raw = readBack(device(deviceIndex), t.buffer->resource.get(), 4 * size_t(t.count));
    std::vector<int32_t> out(static_cast<size_t>(t.count));
    std::memcpy(out.data(), raw.data(), raw.size());
    return out;
  }
};

TEST_F(TlasFaceVisibilityTest, SharedListsStayUntilTheirLastInstanceGoes) {
  EXPECT_EQ(list({}), kldx::kNoFaceVisibilityList);
  const uint64_t a = list({1, 2, 3});
  const uint64_t b = list({7});
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 1u);
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  // Culling allowed: without a list the hit flags would be FORCE_OPAQUE.
  const uint32_t flags = kldx::packMaterialId(2) | kldx::kCullingAllowedBit;
  ASSERT_EQ(tlas->addInstance(cube, nullptr, flags, nullptr, nullptr, a), 0);
  ASSERT_EQ(tlas->addInstance(cube, nullptr, flags, nullptr, nullptr, a), 1);
  ASSERT_EQ(tlas->addInstance(cube, nullptr, flags, nullptr, nullptr, b), 2);
  ASSERT_EQ(tlas->addInstance(cube, nullptr, flags, nullptr, nullptr), 3);
  EXPECT_EQ(tlas->getInstance(0)->hitFlags, kldx::kHitForceNonOpaque);
  EXPECT_EQ(tlas->getInstance(3)->hitFlags, kldx::kHitForceOpaque);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(table(), (std::vector<int32_t>{1, 2, 3, 7}));
  struct Expected {
    int32_t instance;
    int32_t offset;
  };
  for (const Expected e : {Expected{0, 0}, Expected{1, 0}, Expected{2, 3}, Expected{3, -1}}) {
    SCOPED_TRACE(e.instance);
    const kldx::HLSLInstanceData r = record(e.instance);
    EXPECT_EQ(r.faceVisibilityOffset, e.offset);
    EXPECT_EQ((r.flags & kldx::kFaceVisibilityBit) != 0, e.offset >= 0);
  }

  // A clone shares its source's list; the list outlives the source.
  const int32_t clone = tlas->cloneInstance(2);
  tlas->removeInstance(2);
  tlas->removeInstance(0);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(table(), (std::vector<int32_t>{1, 2, 3, 7}));
  EXPECT_EQ(record(clone).faceVisibilityOffset, 3);

  // The last user of the first list goes: the table is made again.
  tlas->removeInstance(1);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(table(), std::vector<int32_t>{7});
  EXPECT_EQ(record(clone).faceVisibilityOffset, 0);
  EXPECT_EQ(tlas->faceVisibilityOffset(a), -1);
  // Handles are never given again.
  EXPECT_EQ(list({5}), 2u);
}

TEST_F(TlasFaceVisibilityTest, ReleasedStructureReleasesItsInstancesLists) {
  const uint64_t a = list({4, 5});
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  kldx::BLASWrapper* other = builtBLAS(cubeMesh("Other"));
  tlas->addInstance(cube, nullptr, 0, nullptr, nullptr, a);
  const int32_t kept = tlas->addInstance(other, nullptr, 0, nullptr, nullptr, list({9}));
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(table(), (std::vector<int32_t>{4, 5, 9}));
  tlas->releaseBLAS(cube);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(table(), std::vector<int32_t>{9});
  EXPECT_EQ(record(kept).faceVisibilityOffset, 0);
}

// An instance's list counts the triangles of every geometry of its
// structure and of the structure's children in turn: with a list, each
// geometry's constants number its first triangle so; without one they keep
// their numbers.
TEST_F(TlasFaceVisibilityTest, AListedInstanceNumbersTheTrianglesOfEveryGeometryAndChild) {
  struct Case {
    bool listed;
    std::vector<int32_t> firsts;
  };
  for (const Case& c : {Case{true, {0, 12, 14}}, Case{false, {0, 0, 0}}}) {
    SCOPED_TRACE(c.listed);
    kldx::BLASWrapper* blas = tlas->createBLAS("Object", nullptr);
    ASSERT_GE(blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr), 0);
    ASSERT_GE(blas->addMeshGeometry(meshOf("Quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}),
                                    true, nullptr, nullptr),
              0);
    build(*blas);
    kldx::BLASWrapper* child = builtBLAS(cubeMesh("Child"), blas);
    ASSERT_GE(tlas->addInstance(blas, nullptr, 0, nullptr, nullptr, c.listed ? list({1}) : kldx::kNoFaceVisibilityList),
              0);
    std::vector<int32_t> firsts;
    for (const kldx::BLASWrapper* part : {blas, child}) {
      kldx::BLASTriangleIterator it(*part);
      while (it.next()) firsts.push_back(it.geometry->constants.firstTriangle);
    }
    EXPECT_EQ(firsts, c.firsts);
  }
}

using TlasFaceVisibilityTwoDeviceTest = TlasTwoDeviceTest;

TEST_F(TlasFaceVisibilityTwoDeviceTest, EveryDeviceGetsTheTable) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  const uint64_t a = tlas->addFaceVisibilityList(std::make_shared<const std::vector<int32_t>>(std::vector{3, 1}));
  tlas->addInstance(cube, nullptr, 0, nullptr, nullptr, a);
  ASSERT_TRUE(rebuild());
  for (size_t d = 0; d < 2; ++d) {
    const kldx::GpuTable& t = tlas->deviceBuffers(d).faceVisibility;
    ASSERT_TRUE(t.buffer) << d;
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(record(0, d).faceVisibilityOffset, 0);
  }
}

}  // namespace
}  // namespace kldx_test
