// Multi-resolution voxels read at a chosen level.
#include <gtest/gtest.h>

#include <cmath>

#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_voxel.h"
#include "meshfiles_test_support.h"

namespace {

using namespace meshfiles_test;
using namespace KUtils::ChannelId;
using KUtils::MeshChannel;
using KUtils::MeshVoxel;

// A voxel of three levels: level l has 3 + l vertices and l + 1 triangles
// whose face information carries the level in its material id.
Bytes levelledVoxel(bool withLevel2 = true) {
  MeshVoxel voxel;
  std::vector<MeshChannel> channels;
  auto level = [&](int32_t l, uint16_t vertices, uint16_t triangles, uint16_t info, uint32_t extraFlags) {
    std::vector<float> p;
    for (int32_t v = 0; v < 3 + l; ++v) p.insert(p.end(), {float(v), float(l), 0});
    std::vector<int32_t> t;
    std::vector<uint32_t> f;
    for (int32_t i = 0; i <= l; ++i) {
      t.insert(t.end(), {0, 1, 2 + l});
      f.insert(f.end(), {0, 7, static_cast<uint32_t>(l)});
    }
    channels.push_back(channelOfValues<float>(vertices, 12, p, triangles, 1 | extraFlags));
    channels.push_back(channelOfValues<int32_t>(triangles, 12, t, 0, 2));
    channels.push_back(channelOfValues<uint32_t>(info, 12, f, 0, 8));
  };
  level(0, kVertices, kTriangles, kFaceInfo, 3u << 26);
  level(1, kLevelVertices + 1, kLevelTriangles + 1, kLevelFaceInfo + 1, 0);
  if (withLevel2) level(2, kLevelVertices + 2, kLevelTriangles + 2, kLevelFaceInfo + 2, 0);
  channels.push_back(channelOfValues<float>(kLevelDemand, 4, {1, 1, 1}));
  channels.push_back(channelOfValues<int32_t>(52, 4, {9}));
  voxel.setChannels(std::move(channels));
  return savedBytes(voxel);
}

TEST(MeshVoxelLevels, RequestedLevelReadsThatLevel) {
  struct Case {
    int32_t requested;
    uint32_t vertices;
    uint32_t triangles;
    float y;
  };
  // Level 0 reads the base channels; a level above L - 1 reads L - 1.
  for (const Case& c : {Case{0, 3, 1, 0}, Case{1, 4, 2, 1}, Case{2, 5, 3, 2}, Case{5, 5, 3, 2}}) {
    Bytes bytes = levelledVoxel();
    MeshVoxel voxel;
    ASSERT_FALSE(loadBytes(voxel, bytes, 0.5f, c.requested)) << c.requested;
    EXPECT_EQ(voxel.getChannel(kVertices)->numElements, c.vertices) << c.requested;
    EXPECT_EQ(voxel.getChannel(kTriangles)->numElements, c.triangles) << c.requested;
    EXPECT_EQ(reinterpret_cast<const float*>(voxel.getChannel(kVertices)->data)[1], c.y) << c.requested;
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(voxel.getChannel(kFaceInfo)->data)[2], uint32_t(c.y));
    EXPECT_EQ(voxel.getChannel(52)->data[0], 9);
    // The level channels themselves are not kept, so the voxel is not the
    // file's to save again.
    EXPECT_EQ(voxel.getChannel(kLevelVertices + 1)->data, nullptr);
    EXPECT_TRUE(savedBytes(voxel).empty()) << c.requested;
  }
}

TEST(MeshVoxelLevels, AMissingLevelChannelOrANegativeLevelFailsTheLoad) {
  for (const auto& [requested, complete] : {std::pair{2, false}, std::pair{-1, true}}) {
    Bytes bytes = levelledVoxel(complete);
    MeshVoxel voxel;
    const KUtils::ErrorCode error = loadBytes(voxel, bytes, 0.0f, requested);
    EXPECT_NE(text(error).find("Error loading mesh voxel"), std::string::npos) << requested;
  }
}

// A camera at a position, looking with tan(a / b) = 1.
struct Camera final : KUtils::MeshViewObject {
  explicit Camera(float z) : z(z) {}
  float selectionValue(const float*) const override { return 0.0f; }
  void viewParameters(uint8_t, float& a, float& b, float position[4]) const override {
    a = 0.78539816f;
    b = 1.0f;
    position[0] = position[1] = 0.0f;
    position[2] = z;
    position[3] = 0.0f;
  }
  float z;
};

// One triangle at z = 0 over two levels: level 1 lifts every vertex to
// z = 1 and adds the edge midpoints 3 (0-1), 4 (1-2), 5 (2-0). Each corner's
// demand is `value` times its distance from (0, 0, 10).
Bytes twoLevelVoxel(float value) {
  MeshVoxel voxel;
  std::vector<MeshChannel> channels;
  channels.push_back(channelOfValues<float>(kVertices, 12, {0, 0, 0, 2, 0, 0, 0, 2, 0}, kTriangles, 1 | 2u << 26));
  channels.push_back(channelOfValues<int32_t>(kTriangles, 12, {0, 1, 2}, 0, 2));
  channels.push_back(channelOfValues<uint32_t>(kFaceInfo, 12, {0, 7, 1}, 0, 8));
  const float far = std::sqrt(104.0f);
  channels.push_back(channelOfValues<float>(kLevelDemand, 4, {value * 10.0f, value * far, value * far}));
  channels.push_back(channelOfValues<float>(kLevelVertices + 1, 12,
                                            {0, 0, 1, 2, 0, 1, 0, 2, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1},
                                            kLevelTriangles + 1, 1));
  channels.push_back(channelOfValues<int32_t>(kLevelTriangles + 1, 12, {0, 3, 5, 3, 1, 4, 5, 4, 2, 3, 4, 5}, 0, 2));
  channels.push_back(channelOfValues<uint32_t>(kLevelFaceInfo + 1, 12, {0, 7, 10, 0, 7, 11, 0, 7, 12, 0, 7, 13}, 0, 8));
  voxel.setChannels(std::move(channels));
  return savedBytes(voxel);
}

std::vector<float> floatsOf(const MeshChannel* channel) {
  const auto* first = reinterpret_cast<const float*>(channel->data);
  return std::vector<float>(first, first + 3 * channel->numElements);
}

TEST(MeshVoxelLevels, AFarCameraGetsTheCoarseMesh) {
  Bytes bytes = twoLevelVoxel(0.001f);
  const Camera camera(10.0f);
  MeshVoxel voxel;
  voxel.viewObject = &camera;
  ASSERT_FALSE(loadBytes(voxel, bytes));
  EXPECT_EQ(floatsOf(voxel.getChannel(kVertices)), (std::vector<float>{0, 0, 0, 2, 0, 0, 0, 2, 0}));
  EXPECT_EQ(voxel.getChannel(kTriangles)->numElements, 1u);
  EXPECT_EQ(voxel.getChannel(kLevelVertices + 1)->data, nullptr);
}

TEST(MeshVoxelLevels, ANearCameraBlendsTowardsTheFinerLevel) {
  // Corner values of 0.755 pack as 75 and are used as 0.5: half way up.
  Bytes bytes = twoLevelVoxel(0.755f);
  const Camera camera(10.0f);
  MeshVoxel voxel;
  voxel.viewObject = &camera;
  ASSERT_FALSE(loadBytes(voxel, bytes)) << text(loadBytes(voxel, bytes));
  const std::vector<float> p = floatsOf(voxel.getChannel(kVertices));
  ASSERT_EQ(p.size(), 18u);
  EXPECT_FLOAT_EQ(p[2], 0.5f);
  EXPECT_EQ(voxel.getChannel(kTriangles)->numElements, 4u);
  // Output vertex 3 is midpoint 3: the average of its ends (z = 0.5),
  // moved 0.48 of the way to its level-1 height.
  const std::vector<int32_t> triangles(reinterpret_cast<const int32_t*>(voxel.getChannel(kTriangles)->data),
                                       reinterpret_cast<const int32_t*>(voxel.getChannel(kTriangles)->data) + 12);
  EXPECT_EQ(triangles[1], 3);
  EXPECT_NEAR(p[9], 1.0f, 1e-6);
  EXPECT_NEAR(p[11], 0.5f * 0.52f + 0.48f, 1e-5);
  const auto* info = reinterpret_cast<const uint32_t*>(voxel.getChannel(kFaceInfo)->data);
  EXPECT_EQ(info[2], 10u);
  EXPECT_EQ(info[11], 13u);
}

}  // namespace
