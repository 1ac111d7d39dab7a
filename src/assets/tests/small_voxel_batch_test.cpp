// Small voxels of one structure gathered into one description: their
// streams follow each other with their indices moved on, their face
// material ids and edge bits stay those of their own faces, and a voxel of
// another structure or other streams starts a new batch.
#include "assets/small_voxel_batch.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "assets/voxel_loading.h"
#include "kldx/accel/blas_wrapper.h"
#include "proxy_mesh_files.h"

namespace {

namespace Id = KUtils::ChannelId;

// A strip of `faces` triangles over faces + 2 vertices at height `z`, with
// face records (edge bits k mod 8, material id `firstId` + k) for
// `records` of them.
kldx::MeshGeometryDesc strip(int32_t faces, float z, int32_t records, int32_t firstId) {
  auto voxel = std::make_unique<KUtils::MeshVoxel>();
  std::vector<float> vertices;
  std::vector<int32_t> triangles, info;
  for (int32_t v = 0; v < faces + 2; ++v) vertices.insert(vertices.end(), {static_cast<float>(v / 2), v % 2 * 1.0f, z});
  for (int32_t f = 0; f < faces; ++f) triangles.insert(triangles.end(), {f, f + 1, f + 2});
  for (int32_t k = 0; k < records; ++k) info.insert(info.end(), {0, k % 8, firstId + k});
  proxy_test::addChannel(*voxel, Id::kVertices, vertices, 3);
  proxy_test::addChannel(*voxel, Id::kTriangles, triangles, 3);
  if (records > 0) proxy_test::addChannel(*voxel, Id::kFaceInfo, info, 3);
  voxel->sortChannels();
  kldx::MeshGeometryDesc desc;
  EXPECT_TRUE(kldx::describeVoxel(*voxel, 0, 0, {}, nullptr, desc));
  return desc;
}

const std::vector<int32_t>& values(const kldx::MeshGeometryDesc& desc, int32_t kind) {
  for (const kldx::FaceAttribute& a : desc.faceAttributes)
    if (a.kind == kind) return a.values;
  static const std::vector<int32_t> none;
  return none;
}

struct Added {
  kldx::BLASWrapper* group;
  kldx::MeshGeometryDesc desc;
};

class SmallVoxelBatchTest : public testing::Test {
 protected:
  kldx::BLASWrapper first{std::vector<kldx::RenderDevice*>{}, 0, "first", 0.01f, false, 0};
  kldx::BLASWrapper second{std::vector<kldx::RenderDevice*>{}, 0, "second", 0.01f, false, 0};
  std::vector<Added> added;
  kldx::SmallVoxelBatch batch{[this](kldx::BLASWrapper& group, const kldx::MeshGeometryDesc& desc) {
    added.push_back({&group, desc});
  }};
};

TEST_F(SmallVoxelBatchTest, GatheredVoxelsKeepTheirFacesIndicesMaterialsAndEdges) {
  // 25 faces with records for 20 of them, 7 with records for all, 13.
  const int32_t faces[] = {25, 7, 13}, records[] = {20, 7, 13}, firstIds[] = {100, 200, 300};
  for (int i = 0; i < 3; ++i) {
    kldx::MeshGeometryDesc desc = strip(faces[i], static_cast<float>(i), records[i], firstIds[i]);
    ASSERT_TRUE(batch.take(&first, desc)) << i;
  }
  EXPECT_TRUE(added.empty());
  EXPECT_EQ(batch.flush(), 3);
  ASSERT_EQ(added.size(), 1u);
  const kldx::MeshGeometryDesc& desc = added[0].desc;
  EXPECT_EQ(added[0].group, &first);
  EXPECT_EQ(desc.triangleCount, 45);
  const kldx::MeshStream& positions = desc.streams.front();
  ASSERT_EQ(positions.data.size(), 27u + 9u + 15u);
  ASSERT_EQ(positions.indices.size(), 45u * 3);
  // The second voxel's first triangle names its own first points.
  EXPECT_EQ(positions.indices[25 * 3], 27);
  EXPECT_EQ(positions.data[static_cast<size_t>(positions.indices[25 * 3])].z, 1.0f);
  EXPECT_EQ(positions.data[static_cast<size_t>(positions.indices[32 * 3 + 2])].z, 2.0f);
  const std::vector<int32_t>& ids = values(desc, kldx::FaceMaterialIds);
  const std::vector<int32_t>& words = values(desc, kldx::FaceEdgeVisibility);
  ASSERT_EQ(ids.size(), 45u);
  ASSERT_EQ(words.size(), 5u);
  const auto bits = [&](int32_t k) { return static_cast<uint32_t>(words[static_cast<size_t>(k / 10)]) >> (3 * (k % 10)) & 7u; };
  int32_t face = 0;
  for (int i = 0; i < 3; ++i) {
    for (int32_t k = 0; k < faces[i]; ++k, ++face) {
      const bool recorded = k < records[i];
      EXPECT_EQ(ids[static_cast<size_t>(face)], recorded ? firstIds[i] + k : 0) << face;
      EXPECT_EQ(bits(face), recorded ? static_cast<uint32_t>(k % 8) : 7u) << face;
    }
  }
}

// What ends a batch, and what never joins one.
TEST_F(SmallVoxelBatchTest, AnotherGroupOtherStreamsOrAFullBatchAddWhatWasGathered) {
  const struct {
    const char* name;
    kldx::MeshGeometryDesc next;
    kldx::BLASWrapper* group;
    bool taken;
    size_t addedByTheTake;  // the batch before it
    size_t addedInAll;      // after the flush
  } cases[] = {
      {"same group and streams", strip(5, 1, 5, 0), &first, true, 0, 1},
      {"another group", strip(5, 1, 5, 0), &second, true, 1, 2},
      {"no face records", strip(5, 1, 0, 0), &first, true, 1, 2},
      {"too large to gather", strip(kldx::SmallVoxelBatch::kSmallTriangles + 1, 1, 0, 0), &first, false, 0, 1},
  };
  for (const auto& c : cases) {
    added.clear();
    kldx::MeshGeometryDesc one = strip(5, 0, 5, 0), next = c.next;
    ASSERT_TRUE(batch.take(&first, one)) << c.name;
    EXPECT_EQ(batch.take(c.group, next), c.taken) << c.name;
    EXPECT_EQ(added.size(), c.addedByTheTake) << c.name;
    if (!c.taken) {
      EXPECT_EQ(next.triangleCount, c.next.triangleCount) << c.name << ": left as it was";
    }
    batch.flush();
    ASSERT_EQ(added.size(), c.addedInAll) << c.name;
    EXPECT_EQ(added.back().group, c.taken ? c.group : &first) << c.name;
  }
  // Small voxels up to the batch's size are added as soon as it is reached.
  added.clear();
  int32_t taken = 0;
  for (; added.empty(); ++taken) {
    kldx::MeshGeometryDesc desc = strip(kldx::SmallVoxelBatch::kSmallTriangles, 0, 0, 0);
    ASSERT_TRUE(batch.take(&first, desc));
  }
  EXPECT_EQ(taken, kldx::SmallVoxelBatch::kBatchTriangles / kldx::SmallVoxelBatch::kSmallTriangles);
  EXPECT_EQ(batch.flush(), 0);
}

}  // namespace
