/*
 * Checks the per-vertex face lists against plain vectors: build fills the lists from a triangle
 * table, then push, eraseFirst and clear edit them. Whole lists are compared, so a lost, doubled
 * or reordered face shows up.
 */
#include "usdprovider/vertex_face_lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_meshes.h"

namespace KUtils {
namespace {

std::vector<int32_t> facesOf(const VertexFaceLists& lists, int32_t vertex) {
  const std::span<const int32_t> faces = lists.of(vertex);
  return {faces.begin(), faces.end()};
}

TEST(VertexFaceLists, BuildsEachVertexsFacesInFaceOrder) {
  SimplifierMesh mesh;
  mesh.addFace({0, 1, 2}, nullptr, nullptr, 0);
  mesh.addFace({2, 1, 3}, nullptr, nullptr, 0);
  mesh.addFace({3, 4, 2}, nullptr, nullptr, 0);
  VertexFaceLists lists;
  // Six vertices are declared but the triangles use only 0 to 4, so vertex 5 shows that an unused
  // vertex gets an empty list.
  lists.build(6, mesh.triangles);
  EXPECT_EQ(facesOf(lists, 0), (std::vector<int32_t>{0}));
  EXPECT_EQ(facesOf(lists, 2), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(facesOf(lists, 3), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(lists.empty(5));
}

// Lists of neighbours sit side by side in one pool: a list that outgrows its
// room moves, and neither it nor its neighbours may lose or reorder a face.
TEST(VertexFaceLists, AListThatOutgrowsItsRoomKeepsItsFacesAndLeavesItsNeighboursAlone) {
  const SimplifierMesh mesh = TestMeshes::flatGrid(4);
  VertexFaceLists lists;
  lists.build(mesh.vertexCount(), mesh.triangles);
  std::vector<std::vector<int32_t>> expected(static_cast<size_t>(mesh.vertexCount()));
  for (int32_t v = 0; v < mesh.vertexCount(); ++v) expected[static_cast<size_t>(v)] = facesOf(lists, v);
  // The grid has 4 x 4 x 2 = 32 faces, numbered 0 to 31, so the values 100 to 139 cannot be
  // mistaken for built ones. Forty pushes go far beyond the eight faces a grid vertex could touch.
  for (int32_t f = 100; f < 140; ++f) {
    lists.push(1, f);
    expected[1].push_back(f);
  }
  lists.push(2, 7);
  expected[2].push_back(7);
  for (int32_t v = 0; v < mesh.vertexCount(); ++v) {
    EXPECT_EQ(facesOf(lists, v), expected[static_cast<size_t>(v)]) << "vertex " << v;
  }
}

TEST(VertexFaceLists, EraseFirstRemovesOneOccurrenceAndKeepsTheOrder) {
  SimplifierMesh mesh;
  mesh.addFace({0, 1, 2}, nullptr, nullptr, 0);
  VertexFaceLists lists;
  lists.build(3, mesh.triangles);
  // With face 0 from build the list becomes {0, 5, 6, 5, 7}; erasing 5 must take the earlier one.
  for (const int32_t f : {5, 6, 5, 7}) lists.push(0, f);
  lists.eraseFirst(0, 5);
  EXPECT_EQ(facesOf(lists, 0), (std::vector<int32_t>{0, 6, 5, 7}));
  // 9 is not in the list, so nothing may change.
  lists.eraseFirst(0, 9);
  EXPECT_EQ(facesOf(lists, 0), (std::vector<int32_t>{0, 6, 5, 7}));
  lists.clear(0);
  EXPECT_TRUE(lists.empty(0));
  lists.push(0, 3);
  EXPECT_EQ(facesOf(lists, 0), (std::vector<int32_t>{3}));
  EXPECT_EQ(facesOf(lists, 1), (std::vector<int32_t>{0}));
}

}  // namespace
}  // namespace KUtils
