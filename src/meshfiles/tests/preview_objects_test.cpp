// Preview object tables, string lists and the preview subset filters.
#include <gtest/gtest.h>

#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_voxel.h"
#include "meshfiles/preview_objects.h"
#include "meshfiles_test_support.h"

namespace {

using namespace meshfiles_test;
using namespace KUtils::ChannelId;
using KUtils::MeshBitSet;
using KUtils::MeshChannel;
using KUtils::MeshVoxel;

MeshBitSet bitsOf(std::vector<uint32_t> set, uint32_t count) {
  MeshBitSet bits = MeshBitSet::ofSize(count);
  for (uint32_t i : set) bits.set(i);
  return bits;
}

template <class T>
std::vector<T> valuesOf(const MeshChannel& channel) {
  const auto* first = reinterpret_cast<const T*>(channel.data);
  return std::vector<T>(first, first + channel.payloadSize() / sizeof(T));
}

TEST(PreviewObjectTable, SerializesCountsAndEntries) {
  KUtils::PreviewObjectTable table;
  EXPECT_EQ(table.serialize().size(), 24u);
  table.previewVertexCount = 9;
  table.objects.emplace_back();
  table.objects.emplace_back(4, "pipe");
  table.objects[0].pair1[0] = 10;
  table.objects[1].pair1[0] = 5;
  table.objects[1].pair1[1] = 2;
  table.objects[1].pair3[1] = 8;
  const Bytes bytes = table.serialize();
  ASSERT_EQ(bytes.size(), 24u + 32 + 36);
  EXPECT_EQ(get<int32_t>(bytes, 0), 15);
  EXPECT_EQ(get<int32_t>(bytes, 4), 2);
  EXPECT_EQ(get<int32_t>(bytes, 8), 9);
  EXPECT_EQ(get<int32_t>(bytes, 20), 2);
  EXPECT_EQ(get<int32_t>(bytes, 24), -1);  // the unnamed entry: number, length 0, six values
  EXPECT_EQ(get<int32_t>(bytes, 28), 0);
  EXPECT_EQ(get<int32_t>(bytes, 56), 4);
  EXPECT_EQ(std::string(bytes.begin() + 64, bytes.begin() + 68), "pipe");
  EXPECT_EQ(get<int32_t>(bytes, 68 + 20), 8);
}

TEST(PreviewStringLists, ChannelHoldsEntriesAndItems) {
  KUtils::PreviewStringLists lists(1);
  lists[0].materialPaths = {"/m/a", "/m/bb"};
  lists[0].items.push_back({"tag", {"x"}, 3});
  MeshChannel channel;
  KUtils::writePreviewStringLists(lists, channel);
  EXPECT_EQ(channel.id, kPreviewStringLists);
  EXPECT_EQ(channel.elementSize, 1u);
  EXPECT_EQ(channel.flags, 0x404u);
  // 8 + entry (16 + 8 + 9) + item (16 + 3 + 5)
  ASSERT_EQ(channel.numElements, 8u + 33 + 24);
  const Bytes bytes(channel.data, channel.data + channel.numElements);
  EXPECT_EQ(get<int32_t>(bytes, 0), 1);
  EXPECT_EQ(get<int32_t>(bytes, 4), 1);
  EXPECT_EQ(get<int32_t>(bytes, 16), 2);
  EXPECT_EQ(get<int32_t>(bytes, bytes.size() - 4), 3);
  channel.release();
}

TEST(PreviewFilters, FacesKeepTheirOrderAndInformation) {
  MeshVoxel voxel;
  std::vector<MeshChannel> channels;
  channels.push_back(channelOfValues<float>(kVertices, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0}, 1, 1));
  channels.push_back(channelOfValues<int32_t>(kTriangles, 12, {0, 1, 2, 1, 2, 0, 2, 0, 1}, 0, 2));
  channels.push_back(channelOfValues<int32_t>(kFaceInfo, 12, {0, 7, 10, 0, 7, 11, 0, 7, 12}, 0, 8));
  voxel.setChannels(std::move(channels));
  KUtils::filterPreviewFaces(&voxel, bitsOf({0, 2}, 2));  // fewer bits than faces
  EXPECT_EQ(voxel.getChannel(kTriangles)->numElements, 3u);
  KUtils::filterPreviewFaces(&voxel, bitsOf({0, 2}, 3));
  EXPECT_EQ(valuesOf<int32_t>(*voxel.getChannel(kTriangles)), (std::vector<int32_t>{0, 1, 2, 2, 0, 1}));
  EXPECT_EQ(valuesOf<int32_t>(*voxel.getChannel(kFaceInfo)), (std::vector<int32_t>{0, 7, 10, 0, 7, 12}));
  KUtils::filterPreviewFaces(nullptr, bitsOf({0}, 3));
}

TEST(PreviewFilters, StrandsMoveWithTheirVertices) {
  MeshVoxel voxel;
  std::vector<float> vertices;
  for (int i = 0; i < 9; ++i) vertices.insert(vertices.end(), {float(i), 0, 0});
  std::vector<MeshChannel> channels;
  channels.push_back(channelOfValues<float>(kHairVertices, 12, vertices, 15, 1));
  channels.push_back(channelOfValues<int32_t>(kHairStrandCounts, 4, {2, 3, 4}, 0, 0x1000));
  voxel.setChannels(std::move(channels));
  KUtils::filterPreviewStrands(&voxel, bitsOf({0, 2}, 3));
  EXPECT_EQ(valuesOf<int32_t>(*voxel.getChannel(kHairStrandCounts)), (std::vector<int32_t>{2, 4}));
  const MeshChannel& kept = *voxel.getChannel(kHairVertices);
  ASSERT_EQ(kept.numElements, 6u);
  std::vector<float> xs;
  for (size_t i = 0; i < 6; ++i) xs.push_back(valuesOf<float>(kept)[3 * i]);
  EXPECT_EQ(xs, (std::vector<float>{0, 1, 5, 6, 7, 8}));
}

TEST(PreviewFilters, StrandCountsBeyondTheVerticesChangeNothing) {
  MeshVoxel voxel;
  std::vector<MeshChannel> channels;
  channels.push_back(channelOfValues<float>(kHairVertices, 12, {0, 0, 0, 1, 1, 1}, 15, 1));
  channels.push_back(channelOfValues<int32_t>(kHairStrandCounts, 4, {1, 5}, 0, 0x1000));
  voxel.setChannels(std::move(channels));
  KUtils::filterPreviewStrands(&voxel, bitsOf({1}, 2));
  EXPECT_EQ(voxel.getChannel(kHairStrandCounts)->numElements, 2u);
  EXPECT_EQ(voxel.getChannel(kHairVertices)->numElements, 2u);
}

TEST(PreviewFilters, ParticleChannelsFollowThePositions) {
  MeshVoxel voxel;
  std::vector<MeshChannel> channels;
  channels.push_back(channelOfValues<float>(kParticlePositions, 12, {0, 0, 0, 1, 1, 1, 2, 2, 2}, 0, 0x2000));
  channels.push_back(channelOfValues<int32_t>(31, 4, {10, 11, 12}, 0, 0x2000));
  channels.push_back(channelOfValues<int32_t>(57, 4, {99}, 0, 0x2000));
  voxel.setChannels(std::move(channels));
  KUtils::filterPreviewParticles(&voxel, bitsOf({1, 2}, 3));
  EXPECT_EQ(voxel.getChannel(kParticlePositions)->numElements, 2u);
  EXPECT_EQ(valuesOf<int32_t>(*voxel.getChannel(31)), (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(valuesOf<int32_t>(*voxel.getChannel(57)), (std::vector<int32_t>{99}));
}

}  // namespace
