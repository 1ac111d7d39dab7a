// Built-in gizmo meshes: counts, draw ranges, extents, handle ids and the
// rotation rings' angle attribute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "kldx/gizmos/gizmo_mesh.h"

namespace {

using kldx::GizmoMesh;
using kldx::GizmoMeshPart;
using kldx::GizmoMeshParts;
using kldx::GizmoVertex;

constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;

// Bounding box that starts inside out, so the first vertex added sets both ends. A box that got no
// vertex keeps lo above hi and fails any extent check.
struct Box {
  float lo[3] = {INFINITY, INFINITY, INFINITY};
  float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  void add(const GizmoVertex& v) {
    const float p[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], p[i]);
      hi[i] = std::max(hi[i], p[i]);
    }
  }
};

// Compares one draw range field by field. The ASSERT only leaves this helper, which is enough to
// keep parts[i] from being read past the end; the calling test goes on.
void expectRange(const GizmoMeshParts& parts, int i, uint32_t count, uint32_t first, uint32_t flags) {
  ASSERT_LT(i, parts.count());
  EXPECT_EQ(parts[i].indexCount, count) << i;
  EXPECT_EQ(parts[i].firstIndex, first) << i;
  EXPECT_EQ(parts[i].baseVertex, 0) << i;
  EXPECT_EQ(parts[i].flags, flags) << i;
  EXPECT_EQ(parts[i].reserved, 0u) << i;
}

// Stops at the first index that points past the vertices. Like any ASSERT in a helper, it does not
// end the calling test.
void expectIndicesInRange(const GizmoMesh& mesh) {
  for (const uint32_t i : mesh.indices) ASSERT_LT(i, static_cast<uint32_t>(mesh.vertices.count()));
}

// A filled range table, to show builders empty the tables they are given.
GizmoMeshParts stale() {
  GizmoMeshParts parts;
  parts.append(GizmoMeshPart{7, 7, 7, 7, 7});
  return parts;
}

TEST(GizmoMesh, CameraModelsAndTheirFrustumPlaceholders) {
  GizmoMesh mesh;
  // A leftover vertex. Were it not removed, the count would be 281 and each index check would be
  // off by one.
  mesh.vertices.append({9, 9, 9, 9, 9});
  GizmoMeshParts parts = stale();
  kldx::buildCameraGizmoMesh(mesh, parts);
  ASSERT_EQ(mesh.vertices.count(), 280);
  ASSERT_EQ(mesh.indices.count(), 280);
  // The indices simply count up: no vertex is shared, so index ranges and vertex ranges are the
  // same and the loops below can use the numbers directly.
  for (int i = 0; i < 280; ++i) ASSERT_EQ(mesh.indices[i], static_cast<uint32_t>(i));
  ASSERT_EQ(parts.count(), 2);
  expectRange(parts, 0, 152, 0, 1);
  // Starts where the first range ends, and 152 + 128 gives the full 280.
  expectRange(parts, 1, 128, 152, 1);

  const struct {
    int first, count;
    float lo[3], hi[3];
  } models[] = {{0, 152, {-15, -10.02f, 0}, {15, 16.71f, 18.24f}},
                {152, 128, {-13.98f, -12.24f, 0}, {13.98f, 22.02f, 42.96f}}};
  // The corner ids at both ends of 8 frustum segments, counted from 1. The first four segments
  // join 5 to 1, 6 to 2, 8 to 4 and 7 to 3; the last four run round corners 1, 2, 4 and 3 and
  // close the loop.
  const int corners[8][2] = {{5, 1}, {6, 2}, {8, 4}, {7, 3}, {1, 2}, {2, 4}, {4, 3}, {3, 1}};
  for (const auto& model : models) {
    Box box;
    for (int i = model.first; i < model.first + model.count; ++i) box.add(mesh.vertices[i]);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(box.lo[a], model.lo[a], 1e-4f) << model.first << " axis " << a;
      EXPECT_NEAR(box.hi[a], model.hi[a], 1e-4f) << model.first << " axis " << a;
    }
    // The model's own vertices, then 16 placeholders at the origin.
    const int frustum = model.first + model.count - 16;
    // The frustum starts at vertex 136 in the first model and at 264 in the second. What comes
    // before it carries no corner id, so a is 0.
    for (int i = model.first; i < frustum; ++i) {
      EXPECT_EQ(mesh.vertices[i].a, 0.0f);
      EXPECT_EQ(mesh.vertices[i].b, 0.0f);
    }
    for (int s = 0; s < 8; ++s) {
      for (int e = 0; e < 2; ++e) {
        // Segment s takes vertices 2s and 2s + 1. The position is zero and only a tells the
        // corners apart, so a wrong order here would join the wrong corners.
        const GizmoVertex& v = mesh.vertices[frustum + 2 * s + e];
        EXPECT_EQ(v.a, static_cast<float>(corners[s][e]));
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
      }
    }
  }
}

TEST(GizmoMesh, ClipperSquareHatchAndArrow) {
  GizmoMesh mesh;
  GizmoMeshParts parts = stale();
  kldx::buildClipperGizmoMesh(mesh, parts);
  // Two vertices for each of 13 segments.
  ASSERT_EQ(mesh.vertices.count(), 26);
  ASSERT_EQ(mesh.indices.count(), 26);
  ASSERT_EQ(parts.count(), 1);
  expectRange(parts, 0, 26, 0, 1);
  Box box;
  for (const GizmoVertex& v : mesh.vertices) {
    box.add(v);
    EXPECT_EQ(v.a, 0.0f);
    EXPECT_EQ(v.b, 0.0f);
  }
  EXPECT_FLOAT_EQ(box.lo[0], -30);
  EXPECT_FLOAT_EQ(box.hi[0], 30);
  EXPECT_FLOAT_EQ(box.lo[1], -30);
  EXPECT_FLOAT_EQ(box.hi[1], 30);
  EXPECT_FLOAT_EQ(box.lo[2], 0);
  EXPECT_FLOAT_EQ(box.hi[2], 24);
  // The shaft is segment 9; the first head segment leaves its tip.
  EXPECT_EQ(mesh.vertices[17].z, 24.0f);
  // Segment n, counted from 1, ends at vertex 2n - 1. The shaft therefore ends at 17 and the first
  // head segment at 19, which is 6 to the side of the tip and 6 below it.
  EXPECT_FLOAT_EQ(mesh.vertices[19].x, -6);
  EXPECT_FLOAT_EQ(mesh.vertices[19].z, 18);
}

TEST(GizmoMesh, FullScreenQuad) {
  GizmoMesh mesh;
  GizmoMeshParts parts = stale();
  kldx::buildFullScrevaRuzu(mesh, parts);
  // The last two numbers follow the corner: a goes from 0 on the left to 1 on the right, and b
  // from 0 at the top (y = 1) to 1 at the bottom, so b runs against y.
  const GizmoVertex expected[4] = {{1, 1, 0, 1, 0}, {-1, 1, 0, 0, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};
  ASSERT_EQ(mesh.vertices.count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(mesh.vertices[i].x, expected[i].x);
    EXPECT_EQ(mesh.vertices[i].y, expected[i].y);
    EXPECT_EQ(mesh.vertices[i].a, expected[i].a);
    EXPECT_EQ(mesh.vertices[i].b, expected[i].b);
  }
  // Two triangles that share the diagonal between vertices 0 and 3.
  EXPECT_EQ(std::vector<uint32_t>(mesh.indices.begin(), mesh.indices.end()), (std::vector<uint32_t>{3, 1, 0, 0, 2, 3}));
  expectRange(parts, 0, 6, 0, 0);
}

// Per handle id: vertex count and bounding box.
std::map<int, std::pair<int, Box>> handles(const GizmoMesh& mesh) {
  // Groups the vertices by the id stored in a, whatever their order in the mesh. The first vertex
  // of an id creates its entry with a count of 0 and an inside-out box.
  std::map<int, std::pair<int, Box>> result;
  for (const GizmoVertex& v : mesh.vertices) {
    auto& [count, box] = result[static_cast<int>(v.a)];
    ++count;
    box.add(v);
  }
  return result;
}

TEST(GizmoMesh, ManipulatorHandles) {
  GizmoMesh mesh;
  GizmoMeshParts move = stale(), rotate = stale(), scale = stale();
  kldx::buildManipulatorGizmoMesh(mesh, move, rotate, scale);
  ASSERT_EQ(mesh.vertices.count(), 2230);
  // The three ranges below lie end to end and fill this exactly: 2640 + 9888 + 228 = 12756.
  ASSERT_EQ(mesh.indices.count(), 12756);
  expectIndicesInRange(mesh);
  ASSERT_EQ(move.count(), 1);
  ASSERT_EQ(rotate.count(), 1);
  ASSERT_EQ(scale.count(), 1);
  expectRange(move, 0, 2640, 0, 0);
  expectRange(rotate, 0, 9888, 2640, 0);
  expectRange(scale, 0, 228, 12528, 0);

  const auto byId = handles(mesh);
  // Vertices per handle id, adding up to the 2230 above. Ids 20 to 23 do not occur.
  const std::map<int, int> counts = {{1, 49},  {2, 49},  {3, 49},  {4, 4},   {5, 4},   {6, 4},   {7, 34},
                                     {8, 392}, {9, 392}, {10, 392}, {11, 258}, {12, 385}, {13, 10}, {14, 10},
                                     {15, 10}, {16, 4},  {17, 4},  {18, 4},  {19, 17}, {24, 49}, {25, 49},
                                     {26, 49}, {27, 4},  {28, 4},  {29, 4}};
  // Together with the loop below this rules out extra ids: the same number of ids, and each
  // expected one present. The assert comes first because at() throws on a missing id.
  ASSERT_EQ(byId.size(), counts.size());
  for (const auto& [id, count] : counts) EXPECT_EQ(byId.at(id).first, count) << id;

  // Arrows reach from 0.3 to 1.0 along their axis within their radius.
  for (const auto& [id, axis, radius] : {std::tuple{1, 0, 0.05f}, {2, 1, 0.05f}, {3, 2, 0.05f},
                                         {24, 0, 0.025f}, {25, 1, 0.025f}, {26, 2, 0.025f}}) {
    const Box& box = byId.at(id).second;
    for (int a = 0; a < 3; ++a) {
      // Only the arrow's own axis runs from 0.3 to 1.0. The other two reach the radius on both
      // sides, so the arrow is centred on its axis.
      if (a == axis) {
        EXPECT_NEAR(box.lo[a], 0.3f, 1e-6f) << id;
        EXPECT_NEAR(box.hi[a], 1.0f, 1e-6f) << id;
      } else {
        EXPECT_NEAR(box.hi[a], radius, 1e-6f) << id;
        EXPECT_NEAR(box.lo[a], -radius, 1e-6f) << id;
      }
    }
  }
  // Plane squares lie in xy, xz and yz.
  for (const auto& [id, normal, lo, hi] : {std::tuple{4, 2, 0.3f, 0.566f}, {5, 1, 0.3f, 0.566f},
                                           {6, 0, 0.3f, 0.566f}, {27, 2, 0.346f, 0.519f},
                                           {28, 1, 0.346f, 0.519f}, {29, 0, 0.346f, 0.519f}}) {
    const Box& box = byId.at(id).second;
    // The box has no thickness along the normal and the same span on the other two axes.
    for (int a = 0; a < 3; ++a) {
      EXPECT_FLOAT_EQ(box.lo[a], a == normal ? 0.0f : lo) << id;
      EXPECT_FLOAT_EQ(box.hi[a], a == normal ? 0.0f : hi) << id;
    }
  }
  // Scale boxes from 0.7 to 1.0 with half-width 0.057.
  for (int i = 0; i < 3; ++i) {
    // Ids 13, 14 and 15 belong to the x, y and z axes in that order.
    const Box& box = byId.at(13 + i).second;
    for (int a = 0; a < 3; ++a) {
      EXPECT_FLOAT_EQ(box.lo[a], a == i ? 0.7f : -0.057f);
      EXPECT_FLOAT_EQ(box.hi[a], a == i ? 1.0f : 0.057f);
    }
  }
  const Box& disc = byId.at(7).second;
  EXPECT_FLOAT_EQ(disc.hi[0], 0.094f);
  // Both ends at exactly 0: the disc lies flat in the plane y = 0.
  EXPECT_EQ(disc.lo[1], 0.0f);
  EXPECT_EQ(disc.hi[1], 0.0f);
  const Box& band = byId.at(12).second;
  EXPECT_FLOAT_EQ(band.lo[1], -0.578f);
  EXPECT_FLOAT_EQ(band.hi[1], 0.124f);
  const Box& flat = byId.at(11).second;
  EXPECT_FLOAT_EQ(flat.hi[0], 1.225f);
  EXPECT_EQ(flat.hi[1], 0.0f);

  for (const GizmoVertex& v : mesh.vertices) {
    // Ids 8 to 11 are the rings, where b holds an angle. The other handles must keep it at 1.
    if (v.a >= 8 && v.a <= 11) continue;
    ASSERT_EQ(v.b, 1.0f) << v.a;
  }
  for (const GizmoVertex& v : mesh.vertices) {
    if (v.a == 12) {
      // Handle 12 is part of a sphere of radius 0.95 around the origin, so its y limits above cut
      // a band out of that sphere.
      ASSERT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 0.95f, 1e-5f);
    }
  }
}

TEST(GizmoMesh, RotationRingAnglesAndSeams) {
  GizmoMesh mesh;
  GizmoMeshParts move, rotate, scale;
  kldx::buildManipulatorGizmoMesh(mesh, move, rotate, scale);
  // A ring is a row of cross-sections with seamVertices vertices each: 392 / 8 = 49 sections for
  // ids 8 to 10 and 258 / 2 = 129 for id 11. Ring 9 counts down from a full turn to 0.
  const struct {
    int id;
    int seamVertices;  // per end of the ring
    float start, end;
  } rings[] = {{8, 8, 0, kTwoPi}, {9, 8, kTwoPi, 0}, {10, 8, 0, kTwoPi}, {11, 2, 0, kTwoPi}};
  for (const auto& ring : rings) {
    std::vector<GizmoVertex> vertices;
    for (const GizmoVertex& v : mesh.vertices) {
      if (v.a == static_cast<float>(ring.id)) vertices.push_back(v);
    }
    const int n = static_cast<int>(vertices.size());
    for (int i = 0; i < ring.seamVertices; ++i) {
      EXPECT_EQ(vertices[i].b, ring.start) << ring.id;
      // Walks back from the last vertex. The first and last cross-sections meet in space but hold
      // different angles, 0 and a full turn, which is why the seam needs vertices of its own.
      EXPECT_EQ(vertices[n - 1 - i].b, ring.end) << ring.id;
    }
    for (int i = 0; i < n; ++i) {
      const GizmoVertex& v = vertices[i];
      ASSERT_GE(v.b, 0.0f);
      ASSERT_LE(v.b, kTwoPi);
      // At the seam the position gives the same angle for both ends, so it cannot tell 0 from a
      // full turn. Those vertices were checked just above.
      if (i < ring.seamVertices || i >= n - ring.seamVertices) continue;
      // The angle each ring's axis defines.
      float expected = 0;
      // The angle worked out from the position alone. Ring 8 starts a quarter turn away from its y
      // axis, and ring 9 flips z.
      switch (ring.id) {
        case 8: expected = std::atan2(v.z, v.y) + kTwoPi / 4; break;
        case 9: expected = std::atan2(-v.z, v.x); break;
        case 10: expected = std::atan2(v.y, v.x); break;
        default: expected = std::atan2(v.z, v.x); break;
      }
      // Shifts the result into 0 to a full turn. atan2 can return a negative value and fmod keeps
      // the sign, so two turns are added first: -π/2 becomes 3π/2.
      expected = std::fmod(expected + 2 * kTwoPi, kTwoPi);
      ASSERT_NEAR(v.b, expected, 1e-4f) << ring.id << " vertex " << i;
    }
    // The angle moves steadily from one end to the other: start to end.
    const float step = (ring.end - ring.start) / static_cast<float>(n / ring.seamVertices - 1);
    // Compares the first vertex of each cross-section with that of the one before. The step is 2π
    // / 48 for ring 8, the same with a minus sign for ring 9, and 2π / 128 for ring 11. A jump or
    // a turn back would show here even if the single angles passed.
    for (int i = ring.seamVertices; i < n; i += ring.seamVertices) {
      ASSERT_NEAR(vertices[i].b - vertices[i - ring.seamVertices].b, step, 1e-4f) << ring.id << " " << i;
    }
  }
}

TEST(GizmoMesh, SpecialHandles) {
  GizmoMesh mesh;
  GizmoMeshParts mode1 = stale(), mode2 = stale(), mode3 = stale();
  kldx::buildSpecialGizmoMesh(mesh, mode1, mode2, mode3);
  ASSERT_EQ(mesh.vertices.count(), 406);
  // 1512 + 228 + 468, the three ranges below laid end to end.
  ASSERT_EQ(mesh.indices.count(), 2208);
  expectIndicesInRange(mesh);
  expectRange(mode1, 0, 1512, 0, 0);
  expectRange(mode2, 0, 228, 1512, 0);
  expectRange(mode3, 0, 468, 1740, 0);
  const auto byId = handles(mesh);
  // Here the ids start at 0 and mean something other than in the manipulator mesh; the two id sets
  // are only compared within their own mesh.
  const std::map<int, int> counts = {{0, 146}, {1, 114}, {2, 72}, {3, 8}, {4, 17}, {5, 49}};
  ASSERT_EQ(byId.size(), counts.size());
  for (const auto& [id, count] : counts) EXPECT_EQ(byId.at(id).first, count) << id;
  EXPECT_FLOAT_EQ(byId.at(0).second.hi[1], 0.08f);
  EXPECT_FLOAT_EQ(byId.at(1).second.hi[1], 0.136f);
  EXPECT_FLOAT_EQ(byId.at(2).second.lo[1], -0.023f);
  EXPECT_FLOAT_EQ(byId.at(2).second.hi[2], 0.153f);
  EXPECT_FLOAT_EQ(byId.at(3).second.hi[2], 0.147f);
  EXPECT_FLOAT_EQ(byId.at(5).second.lo[2], 0.3f);
  EXPECT_FLOAT_EQ(byId.at(5).second.hi[2], 1.0f);
  for (const GizmoVertex& v : mesh.vertices) ASSERT_EQ(v.b, 1.0f);
}

// The first vertex of the same handle at (nearly) the same position.
uint32_t firstAt(const GizmoMesh& mesh, uint32_t i) {
  // Scans from the start, so copies of one position all lead to the lowest index among them. The
  // id must match too, or two handles that touch would be welded together and their edges counted
  // as one.
  const GizmoVertex& v = mesh.vertices[static_cast<int>(i)];
  for (uint32_t k = 0; k < i; ++k) {
    const GizmoVertex& w = mesh.vertices[static_cast<int>(k)];
    if (w.a == v.a && std::fabs(w.x - v.x) < 1e-6f && std::fabs(w.y - v.y) < 1e-6f && std::fabs(w.z - v.z) < 1e-6f) {
      return k;
    }
  }
  return i;
}

TEST(GizmoMesh, ClosedHandlesHaveNoOpenEdges) {
  // Every edge of a closed surface is shared by exactly two triangles.
  GizmoMesh mesh;
  GizmoMeshParts mode1, mode2, mode3;
  kldx::buildSpecialGizmoMesh(mesh, mode1, mode2, mode3);
  std::map<std::pair<uint32_t, uint32_t>, int> edges;
  // 1512 / 3: exactly the triangles of the first range, which starts at index 0. The other two
  // ranges are not checked for open edges.
  const uint32_t sphereTriangles = 504;
  for (uint32_t t = 0; t < sphereTriangles; ++t) {
    for (int e = 0; e < 3; ++e) {
      uint32_t a = mesh.indices[static_cast<int>(3 * t + e)];
      // (e + 1) % 3 wraps round, so the third edge runs from the last corner back to the first.
      uint32_t c = mesh.indices[static_cast<int>(3 * t + (e + 1) % 3)];
      // The seam sphere repeats positions; compare by position.
      a = firstAt(mesh, a);
      c = firstAt(mesh, c);
      // The smaller index goes first, so an edge counts as the same one whichever way a triangle
      // runs along it.
      ++edges[{std::min(a, c), std::max(a, c)}];
    }
  }
  // A count of 1 would be a hole in the surface, and more than 2 would be triangles lying on each
  // other or meeting along one edge.
  for (const auto& [edge, uses] : edges) ASSERT_EQ(uses, 2) << edge.first << "-" << edge.second;
}

}  // namespace
