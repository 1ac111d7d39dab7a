// The quick read of a mesh cache file's face counts and the split of its
// voxels into groups of at most about a million faces.
#include "assets/voxel_grouping.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "proxy_mesh_files.h"

namespace {

// A voxel of `faces` faces in the box from (x, y, z) to one unit further.
kldx::VoxelInfo voxel(float x, float y, float z, int32_t faces) { return {x, y, z, x + 1, y + 1, z + 1, faces}; }

// Records the groups in the order they are reported, with the face total of each at the same
// position in totals.
class Groups final : public kldx::VoxelGroupCallback {
 public:
  void onGroup(std::span<const int32_t> voxels, int64_t faces) override {
    // The span points into the axis lists, which grouped() destroys when it returns, so the
    // indices are copied here.
    groups.emplace_back(voxels.begin(), voxels.end());
    totals.push_back(faces);
  }
  std::vector<std::vector<int32_t>> groups;
  std::vector<int64_t> totals;
};

// Runs the whole split over every voxel of `info`: indices 0 to size - 1 are sorted along the
// three axes and then grouped. The lists are local because grouping reorders them.
Groups grouped(const std::vector<kldx::VoxelInfo> &info) {
  std::vector<int32_t> all;
  for (size_t i = 0; i < info.size(); ++i) all.push_back(static_cast<int32_t>(i));
  kldx::VoxelAxisLists lists = kldx::sortVoxelsByCentre(info, all);
  Groups groups;
  kldx::groupVoxelsByBounds(info, lists, groups);
  return groups;
}

// One row of the table below: groups are expected in the order of the callbacks, and totals[i]
// belongs to groups[i].
struct GroupCase {
  const char *what;
  std::vector<kldx::VoxelInfo> voxels;
  std::vector<std::vector<int32_t>> groups;
  std::vector<int64_t> totals;
};

// For 600k and 600k the total of 1.2M is over 2^20. The first run brings the imbalance to 0 and
// the second back to 1.2M, so the cut goes between them. With 1M and 300k a cut is found in the
// same way, but its smaller side of 300k is under the minimum and the group stays whole. Equal
// centres form one run, which leaves no place to cut.
TEST(VoxelGrouping, SplitsAlongTheWidestAxisWhileBothSidesStayLarge) {
  const GroupCase cases[] = {
      {"few faces: one group", {voxel(0, 0, 0, 1000), voxel(50, 0, 0, 2000)}, {{0, 1}}, {3000}},
      {"exactly 2^20 faces: one group", {voxel(0, 0, 0, 1 << 19), voxel(50, 0, 0, 1 << 19)}, {{0, 1}}, {1 << 20}},
      {"600k and 600k apart on x: two groups",
       {voxel(50, 0, 0, 600000), voxel(0, 0, 0, 600000)},
       {{1}, {0}},
       {600000, 600000}},
      {"1M and 300k: the small side is too small to cut",
       {voxel(0, 0, 0, 1000000), voxel(50, 0, 0, 300000)},
       {{0, 1}},
       {1300000}},
      {"the same centre everywhere: a single run",
       {voxel(0, 0, 0, 700000), voxel(0, 0, 0, 700000)},
       {{0, 1}},
       {1400000}},
      {"apart on y only: cut along y, lower first",
       {voxel(0, 30, 0, 600000), voxel(0, -30, 0, 600000)},
       {{1}, {0}},
       {600000, 600000}},
      {"four apart on z: cut twice, depth first",
       {voxel(0, 0, 30, 600000), voxel(0, 0, 10, 600000), voxel(0, 0, 20, 600000), voxel(0, 0, 0, 600000)},
       {{3}, {1}, {2}, {0}},
       {600000, 600000, 600000, 600000}},
  };
  for (const GroupCase &c : cases) {
    SCOPED_TRACE(c.what);
    const Groups g = grouped(c.voxels);
    // The order counts as well as the contents: the lower side of a cut is reported before the
    // upper one.
    EXPECT_EQ(g.groups, c.groups);
    EXPECT_EQ(g.totals, c.totals);
  }
}

// Both extents are 11 (0 to 10 + 1). The order of voxels with equal centres is left open by the
// sort, but the expected result does not depend on it, since each later cut on y separates centres
// 0.5 and 10.5.
TEST(VoxelGrouping, EqualExtentsCutAlongXAndTheOtherListsFollowTheCut) {
  // A cube of four voxels: x and y extents equal, so x is cut; the voxels
  // left of the cut keep their y order in the first group.
  const std::vector<kldx::VoxelInfo> info{voxel(0, 10, 0, 600000), voxel(10, 0, 0, 600000), voxel(0, 0, 0, 600000),
                                          voxel(10, 10, 0, 600000)};
  const Groups g = grouped(info);
  ASSERT_EQ(g.groups.size(), 4u);
  // Left half (x = 0) first, cut on y next: voxel 2 then 0; then the right.
  EXPECT_EQ(g.groups, (std::vector<std::vector<int32_t>>{{2}, {0}, {1}, {3}}));
}

// An empty list is reported once with a total of 0, so a caller gets a callback even for a file
// without voxels.
TEST(VoxelGrouping, NoVoxelsGiveOneEmptyGroup) {
  std::vector<kldx::VoxelInfo> none;
  kldx::VoxelAxisLists lists;
  Groups g;
  kldx::groupVoxelsByBounds(none, lists, g);
  EXPECT_EQ(g.groups, (std::vector<std::vector<int32_t>>{{}}));
  EXPECT_EQ(g.totals, (std::vector<int64_t>{0}));
}

// Gives each test a file of its own, read and rewritten as raw bytes so that single header fields
// can be changed.
class VoxelInfoTable : public testing::Test {
 protected:
  void TearDown() override { std::remove(path.c_str()); }
  std::vector<uint8_t> bytes() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write(const std::vector<uint8_t> &data) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  // The process id keeps test processes that run at the same time from writing to one another's
  // file.
  const std::string path = testing::TempDir() + "voxel_info_" + std::to_string(getpid()) + ".klmesh";
};

TEST_F(VoxelInfoTable, ReadsTheFaceCountOfEveryVoxelOfAWrittenFile) {
  proxy_test::VoxelSource source;
  source.add(proxy_test::boxVoxel({0, 0, 0}, {1, 1, 1}), {0, 0, 0, 1, 1, 1});
  // A voxel with positions only has no face channel: 0 faces.
  auto points = std::make_unique<KUtils::MeshVoxel>();
  proxy_test::addChannel(*points, KUtils::ChannelId::kVertices, std::vector<float>{0, 0, 0}, 3);
  source.add(std::move(points), {0, 0, 0, 0, 0, 0});
  // saveMeshFile returns an error code, which converts to false on success.
  ASSERT_FALSE(source.saveMeshFile(path.c_str()));
  std::vector<kldx::VoxelInfo> info;
  ASSERT_TRUE(kldx::readVoxelInfoTable(info, path.c_str()));
  ASSERT_EQ(info.size(), 2u);
  // Six sides of two triangles each.
  EXPECT_EQ(info[0].faceCount, 12);
  EXPECT_EQ(info[1].faceCount, 0);
}

// Each case overwrites a few bytes of a good file and leaves its length alone, so only the changed
// field can be the reason for the refusal.
TEST_F(VoxelInfoTable, RefusesOtherVersionsTheOldIdAndCountsTheFileCannotHold) {
  ASSERT_EQ(proxy_test::writeBoxFile(path, {0, 0, 0}, {1, 1, 1}), "");
  const std::vector<uint8_t> good = bytes();
  // The table offset follows the 7-byte id and the 4-byte version, hence byte 11. The table starts
  // with a 4-byte voxel count, so the first voxel's offset lies at table + 4.
  const uint64_t table = proxy_test::valueAt<uint64_t>(good, 11);
  struct Case {
    const char *what;
    size_t at;
    std::vector<uint8_t> value;
  };
  // Values are written as little-endian bytes: FF 0F 00 00 is 4095, one less than the version that
  // is accepted.
  const Case cases[] = {
      {"version 4095", 7, {0xFF, 0x0F, 0, 0}},
      {"the 4-byte old id", 0, {'k', 'e', 'l', 'o'}},
      {"no table offset", 11, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"a voxel count past the file", static_cast<size_t>(table), {0xFF, 0xFF, 0xFF, 0x7F}},
      {"no voxels", static_cast<size_t>(table), {0, 0, 0, 0}},
      // The voxel block's channel count, read at its offset.
      {"a channel count past the file",
       proxy_test::valueAt<uint64_t>(good, static_cast<size_t>(table) + 4),
       {0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> broken = good;
    std::copy(c.value.begin(), c.value.end(), broken.begin() + static_cast<std::ptrdiff_t>(c.at));
    write(broken);
    // Starting with one entry shows that a failed read empties the list instead of leaving old
    // data in it.
    std::vector<kldx::VoxelInfo> info{voxel(0, 0, 0, 5)};
    EXPECT_FALSE(kldx::readVoxelInfoTable(info, path.c_str()));
    EXPECT_TRUE(info.empty());
  }
  std::vector<kldx::VoxelInfo> info;
  EXPECT_FALSE(kldx::readVoxelInfoTable(info, (path + ".missing").c_str()));
}

}  // namespace
