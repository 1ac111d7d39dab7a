// The light gizmo mesh: each kind's range, shared shapes, whole segments,
// indices equal to vertex numbers, and the extents of the shapes.
#include "kldx/gizmos/light_gizmo_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct LightShapeRow {
  int kind;
  uint32_t first;
  uint32_t count;
  float reach;  // the largest coordinate magnitude of the shape
};

TEST(LightGizmoShapes, EveryKindHasItsRangeAndSharedKindsShareIt) {
  kldx::GizmoMesh mesh;
  kldx::LightMeshTable table{};
  // A second build starts afresh.
  kldx::buildLightShapes(mesh, table);
  kldx::buildLightShapes(mesh, table);
  const LightShapeRow rows[] = {
      {9, 0, 24, 25},      {11, 0, 24, 25},     {0, 24, 108, 15},    {3, 24, 108, 15},
      {6, 132, 176, 30.2f}, {1, 308, 40, 39.9f}, {4, 308, 40, 39.9f}, {2, 348, 30, 50},
      {5, 348, 30, 50}, {7, 378, 22, 20},    {8, 400, 96, 20},    {10, 496, 140, 66.3f},
  };
  for (const LightShapeRow& row : rows) {
    ASSERT_TRUE(table[static_cast<size_t>(row.kind)].has_value()) << row.kind;
    const kldx::LightMeshRange range = *table[static_cast<size_t>(row.kind)];
    EXPECT_EQ(range.firstVertex, row.first) << row.kind;
    EXPECT_EQ(range.vertexCount, row.count) << row.kind;
    EXPECT_EQ(range.vertexCount % 2, 0u) << row.kind;
    float reach = 0;
    for (uint32_t v = range.firstVertex; v < range.firstVertex + range.vertexCount; ++v) {
      const kldx::GizmoVertex& p = mesh.vertices[static_cast<int32_t>(v)];
      reach = std::max({reach, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
      EXPECT_EQ(p.a, 0.0f);
      EXPECT_EQ(p.b, 0.0f);
    }
    EXPECT_NEAR(reach, row.reach, 1e-4f) << row.kind;
  }
  for (size_t kind = 12; kind < table.size(); ++kind) EXPECT_FALSE(table[kind].has_value()) << kind;
  ASSERT_EQ(mesh.vertices.count(), 636);
  ASSERT_EQ(mesh.indices.count(), 636);
  for (int32_t i = 0; i < mesh.indices.count(); ++i) ASSERT_EQ(mesh.indices[i], static_cast<uint32_t>(i));
}

TEST(LightGizmoShapes, CirclesKeepTheirWrittenPoints) {
  kldx::GizmoMesh mesh;
  kldx::LightMeshTable table{};
  kldx::buildLightShapes(mesh, table);
  // The sphere's first circle lies in the xz plane through (18.4, 0, 7.6).
  const auto has = [&](uint32_t first, uint32_t count, float x, float y, float z) {
    for (uint32_t v = first; v < first + count; ++v) {
      const kldx::GizmoVertex& p = mesh.vertices[static_cast<int32_t>(v)];
      if (p.x == x && p.y == y && p.z == z) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(400, 32, 18.4f, 0, 7.6f));
  EXPECT_TRUE(has(400, 32, -7.6f, 0, -18.4f));
  // The omni circles, radius 3.4.
  EXPECT_TRUE(has(36, 32, 3.2f, 0, 1.3f));
  // The cone's circle and the ends of its lines.
  EXPECT_TRUE(has(316, 32, 0, 19.9f, -39.9f));
  EXPECT_TRUE(has(316, 32, -19.9f, 0, -39.9f));
  EXPECT_TRUE(has(316, 32, 20, 0, -39.9f));
  EXPECT_TRUE(has(308, 8, 19.9f, 0, -39.9f));
  EXPECT_TRUE(has(308, 8, 0, -20, -39.9f));
}

}  // namespace
