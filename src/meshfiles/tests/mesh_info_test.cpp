// Triangle-mesh views of voxels: polygons found again from hidden edges,
// edge visibility, normals, transforms and the round trip through a voxel.
#include <gtest/gtest.h>

#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_info.h"
#include "meshfiles/mesh_voxel.h"
#include "meshfiles_test_support.h"

namespace {

using namespace meshfiles_test;
using namespace KUtils::ChannelId;
using KUtils::MeshChannel;
using KUtils::MeshVoxel;
using KUtils::MeshVoxelMeshInfo;

// A view over owned copies of triangles with per-triangle visible-edge bits.
std::unique_ptr<MeshVoxelMeshInfo> viewOf(const std::vector<int32_t>& triangles, const std::vector<uint32_t>& visible,
                                          std::vector<int32_t> starts = {}) {
  auto owned = std::make_unique<MeshVoxelMeshInfo>();
  MeshVoxelMeshInfo& info = *owned;
  int32_t vertices = 0;
  // The vertex count is the highest index plus one, so {0, 1, 2, 0, 2, 3} yields 4 vertices and an
  // empty list yields none.
  for (int32_t v : triangles) vertices = std::max(vertices, v + 1);
  info.vertices.allocate(vertices);
  for (int32_t i = 0; i < vertices; ++i) info.vertices[i] = {float(i), float(i * i % 7), 0};
  info.triangles.allocate(static_cast<int32_t>(triangles.size()));
  std::copy(triangles.begin(), triangles.end(), info.triangles.begin());
  // With no bits given, edgeVisibility stays unallocated, which is how the cases reach the path
  // for a mesh without visibility data.
  if (!visible.empty()) {
    info.edgeVisibility.allocate(KUtils::edgeVisibilityWords(static_cast<int32_t>(visible.size())));
    // The loop below only ORs bits in, so every word has to start at zero.
    std::fill(info.edgeVisibility.begin(), info.edgeVisibility.end(), 0);
    for (size_t t = 0; t < visible.size(); ++t) {
      // Each word holds ten triangles of three bits, bit k standing for the edge from corner k to
      // the next one. The quad's {3, 6} packs to 3 | 6 << 3 = 51, and an eleventh triangle would
      // start again at bit 0 of word 1.
      info.edgeVisibility[static_cast<int32_t>(t / 10)] |= static_cast<int32_t>(visible[t] << (3 * (t % 10)));
    }
  }
  if (!starts.empty()) {
    info.ngonStarts.allocate(static_cast<int32_t>(starts.size()));
    std::copy(starts.begin(), starts.end(), info.ngonStarts.begin());
  }
  return owned;
}

// Copies the vertex indices out of each polygon, so the result does not depend on the local
// polygons or on the view, which callers may pass as a temporary.
std::vector<std::vector<int32_t>> polygonsOf(const MeshVoxelMeshInfo& info) {
  const KUtils::MeshPolygons polygons = KUtils::buildMeshPolygons(info);
  std::vector<std::vector<int32_t>> result;
  for (const KUtils::MeshPolygon& polygon : polygons.polygons) {
    result.emplace_back(polygon.vertices, polygon.vertices + polygon.vertexCount);
  }
  return result;
}

using Polygons = std::vector<std::vector<int32_t>>;

TEST(MeshPolygons, HiddenEdgesJoinTrianglesIntoPolygons) {
  struct Case {
    const char* what;
    std::vector<int32_t> triangles;
    std::vector<uint32_t> visible;
    std::vector<int32_t> starts;
    Polygons expected;
  };
  // In the first case, 3 shows edges 0-1 and 1-2 of triangle {0, 1, 2} and hides 2-0, while 6
  // hides 0-2 of {0, 2, 3}. The diagonal is hidden from both sides, and the visible edges chain
  // into 0, 1, 2, 3. In the pentagon the middle triangle has 2, so only its outer edge 2-3 shows.
  // A start of 2 rotates that loop without changing its direction.
  const Case cases[] = {
      {"quad", {0, 1, 2, 0, 2, 3}, {3, 6}, {}, {{0, 1, 2, 3}}},
      {"quad shared by edge 0", {2, 0, 1, 0, 2, 3}, {6, 6}, {}, {{0, 1, 2, 3}}},
      {"pentagon fan", {0, 1, 2, 0, 2, 3, 0, 3, 4}, {3, 2, 6}, {}, {{0, 1, 2, 3, 4}}},
      {"pentagon from 2", {0, 1, 2, 0, 2, 3, 0, 3, 4}, {3, 2, 6}, {2}, {{2, 3, 4, 0, 1}}},
      {"no visibility data", {0, 1, 2, 0, 2, 3}, {}, {}, {{0, 1, 2}, {0, 2, 3}}},
      {"all visible", {0, 1, 2, 0, 2, 3}, {7, 7}, {}, {{0, 1, 2}, {0, 2, 3}}},
      // A hidden edge around an inner vertex: no single loop, so triangles.
      {"fan around a vertex", {0, 1, 3, 1, 2, 3, 2, 0, 3}, {1, 1, 1}, {}, {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(polygonsOf(*viewOf(c.triangles, c.visible, c.starts)), c.expected) << c.what;
  }
  // Groups are ordered by their lowest triangle, their triangles ascending.
  const auto split = viewOf({5, 6, 7, 0, 1, 2, 0, 2, 3}, {7, 3, 6});
  const KUtils::MeshPolygons polygons = KUtils::buildMeshPolygons(*split);
  // Triangle 0 shows all its edges and stays alone; triangles 1 and 2 share the hidden edge 0-2
  // and form the second group.
  ASSERT_EQ(polygons.polygons.size(), 2u);
  EXPECT_EQ(polygons.polygons[1].triangleCount, 2);
  EXPECT_EQ(polygons.polygons[1].triangles[0], 1);
  EXPECT_EQ(polygons.polygons[1].triangles[1], 2);
}

TEST(MeshVoxelMeshInfo, EdgeVisibilityFaceCountAndNormals) {
  // Seven indices make two whole triangles, and the leftover index must not count as a face.
  const auto view = viewOf({0, 1, 2, 0, 1, 2, 0}, {});
  MeshVoxelMeshInfo& info = *view;
  EXPECT_EQ(info.getNumFaces(), 2);
  // Without visibility data an edge reads as visible.
  EXPECT_EQ(info.getEdgeVisibility(1, 2), 1u);
  info.edgeVisibility.allocate(2);
  info.edgeVisibility[0] = 0;
  // Triangle 13 lies in word 1 at slot 3, so its edge 2 is bit 3 * 3 + 2 = 11.
  info.edgeVisibility[1] = 1 << 11;
  EXPECT_NE(info.getEdgeVisibility(13, 2), 0u);
  EXPECT_EQ(info.getEdgeVisibility(13, 1), 0u);

  MeshVoxelMeshInfo triangle;
  triangle.vertices.allocate(4);
  triangle.vertices[0] = {0, 0, 0};
  triangle.vertices[1] = {1, 0, 0};
  triangle.vertices[2] = {0, 1, 0};
  // No triangle uses this vertex, so nothing contributes to its normal.
  triangle.vertices[3] = {5, 5, 5};
  triangle.triangles.allocate(3);
  std::copy_n(std::vector<int32_t>{0, 1, 2}.begin(), 3, triangle.triangles.begin());
  triangle.computeNormals();
  for (int32_t i = 0; i < 3; ++i) {
    // The edges (1, 0, 0) and (0, 1, 0) have the cross product (0, 0, 1), so this winding faces
    // +z.
    EXPECT_FLOAT_EQ(triangle.getNormals()[i].z, 1.0f);
    EXPECT_FLOAT_EQ(triangle.getNormals()[i].x, 0.0f);
  }
  // The unused vertex must keep a zero normal; normalizing a zero vector by division would give
  // NaN, which fails these comparisons.
  EXPECT_EQ(triangle.getNormals()[3].x, 0.0f);
  EXPECT_EQ(triangle.getNormals()[3].z, 0.0f);
}

TEST(MeshVoxelTransform, SamplesAreInterpolatedAcrossTheInterval) {
  MeshVoxel voxel;
  std::vector<KUtils::TraceTransform> samples(3);
  for (int i = 0; i < 3; ++i) {
    samples[static_cast<size_t>(i)].m = KUtils::Matrix::identity();
    samples[static_cast<size_t>(i)].offset[0] = 10.0 * i;
  }
  Bytes payload(sizeof(KUtils::TraceTransform) * 3);
  std::memcpy(payload.data(), samples.data(), payload.size());
  std::vector<MeshChannel> channels;
  channels.push_back(channelOf(kTransforms, 64, payload));
  voxel.setChannels(std::move(channels));
  KUtils::Transform out;
  // Three samples sit at 0, 0.5 and 1. At 0.25 the result is halfway between offsets 0 and 10,
  // hence 5; at 1 it is the last sample, with no following one to blend with.
  for (const auto& [x, offset] : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 20.0f}, std::pair{0.25f, 5.0f}}) {
    ASSERT_TRUE(voxel.getTransform(x, out));
    EXPECT_FLOAT_EQ(out.offset.x, offset) << x;
    EXPECT_FLOAT_EQ(out.m.c1.y, 1.0f);
  }
  // Positions outside 0 to 1 are refused rather than clamped to the nearest sample.
  EXPECT_FALSE(voxel.getTransform(1.5f, out));
  EXPECT_FALSE(voxel.getTransform(-0.1f, out));
  MeshVoxel none;
  EXPECT_FALSE(none.getTransform(0.5f, out));
}

TEST(MeshVoxelMeshInfo, FillAndStoreKeepTheVoxel) {
  MeshVoxel voxel;
  quadVoxel(voxel);
  voxel.channels().push_back(
      channelOfValues<float>(kMapVertices + 1, 12, {0, 0, 0, 1, 0, 0, 1, 1, 0}, kMapTriangles + 1, 1));
  voxel.channels().push_back(channelOfValues<int32_t>(kMapTriangles + 1, 12, {0, 1, 2, 0, 2, 1}, 0, 2));
  voxel.channels().push_back(channelOfValues<int32_t>(52, 4, {42}));
  // Unlike channel 52, this one must be absent from the ids checked at the end.
  voxel.channels().push_back(channelOfValues<int32_t>(4000, 4, {1, 2}, 0, 2));
  Bytes saved = savedBytes(voxel);
  MeshVoxel loaded;
  ASSERT_FALSE(loadBytes(loaded, saved));

  MeshVoxelMeshInfo info;
  KUtils::fillMeshInfoFromVoxel(info, loaded);
  ASSERT_EQ(info.getNumVertices(), 4);
  ASSERT_EQ(info.getNumFaces(), 2);
  // The two triangles count as one polygon because their shared edge is hidden, as the check of
  // edge 2 below confirms.
  EXPECT_EQ(info.getNumPolygons(), 1);
  EXPECT_EQ(info.getMaterialIds()[1], 7);
  EXPECT_EQ(info.getEdgeVisibility(0, 2), 0u);
  ASSERT_EQ(info.getNumMapChannels(), 1);
  EXPECT_EQ(info.getMapChannel(0)->getChannelIndex(), 1);
  EXPECT_EQ(info.getMapChannel(0)->getNumFaces(), 2);
  // Normals have to be computed before storing, since the checks below expect them in the voxel's
  // normals channel.
  info.computeNormals();
  KUtils::storeMeshInfoInVoxel(info, loaded);

  std::vector<uint16_t> ids;
  for (const MeshChannel& channel : loaded.channels()) ids.push_back(channel.id);
  EXPECT_EQ(ids, (std::vector<uint16_t>{0, 1, 4, 6, 52, kMapVertices + 1, kMapTriangles + 1}));
  // The comparison runs against voxel, which the store never touched. The cast is needed because
  // adding 1 promotes the id to int, and a braced list of mixed types would not compile here.
  for (uint16_t id : {kVertices, kTriangles, kFaceInfo, uint16_t(kMapTriangles + 1)}) {
    const MeshChannel* original = voxel.getChannel(id);
    const MeshChannel* back = loaded.getChannel(id);
    ASSERT_TRUE(original && back) << id;
    EXPECT_EQ(Bytes(back->data, back->data + back->payloadSize()),
              Bytes(original->data, original->data + original->payloadSize()))
        << id;
  }
  EXPECT_EQ(loaded.getChannel(kVertices)->flags, 0x401u);
  EXPECT_EQ(loaded.getChannel(kFaceInfo)->flags, 0x408u);
  EXPECT_EQ(loaded.getChannel(kMapVertices + 1)->indexChannelId, kMapTriangles + 1);
  EXPECT_EQ(valueOf(&loaded), -1);
  // data is read as bytes, so this sees just the low byte of the stored 42 on a little-endian
  // machine.
  EXPECT_EQ(loaded.getChannel(52)->data[0], 42);
  // Index 2 is the z component of the first normal.
  EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(loaded.getChannel(kNormals)->data)[2], 1.0f);
  // The round trip saves again.
  EXPECT_FALSE(savedBytes(loaded).empty());
}

}  // namespace
