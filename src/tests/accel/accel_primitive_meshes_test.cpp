// The built-in meshes: counts, tables and winding, and a cube and a sphere
// uploaded, built and traced.
#include "kldx/accel/primitive_meshes.h"

#include <cmath>

#include "accel_tlas_fixture.h"

namespace kldx_test {
namespace {

using KUtils::Vector;

// The sign of every triangle's facing along `outward(centroid)` when all
// agree, else 0.
template <typename Outward>
int facing(const kldx::MeshStream& positions, Outward outward) {
  // Stays 0 until the first triangle is judged, so a mesh without triangles also returns 0 and
  // cannot pass for a consistently wound one.
  int sign = 0;
  for (size_t t = 0; t + 2 < positions.indices.size(); t += 3) {
    const Vector& a = positions.data[static_cast<size_t>(positions.indices[t])];
    const Vector& b = positions.data[static_cast<size_t>(positions.indices[t + 1])];
    const Vector& c = positions.data[static_cast<size_t>(positions.indices[t + 2])];
    // The cross product is left unnormalised because only its sign is used. Swapping two corners
    // of a triangle flips that sign.
    const float f = dot(cross(b - a, c - a), outward((a + b + c) * (1.0f / 3)));
    // A triangle without area, one seen edge-on or a NaN gives 0 here, which fails the whole mesh
    // on the next line.
    const int s = f > 0 ? 1 : f < 0 ? -1 : 0;
    if (s == 0 || (sign != 0 && s != sign)) return 0;
    sign = s;
  }
  return sign;
}

// Size 0 collapses the corners onto one point, yet names, counts, index tables and normals must
// stay as they are. Winding is checked apart at size 2, since triangles without area face nowhere.
TEST(PrimitiveMeshes, CubeAndRectangleFollowTheirTablesAtAnySize) {
  for (const float size : {1.0f, 3.0f, 0.0f}) {
    SCOPED_TRACE(size);
    const kldx::MeshGeometryDesc cube = kldx::cubeGeometry(size);
    EXPECT_STREQ(cube.name.ptr(), "cube");
    EXPECT_EQ(cube.triangleCount, 12);
    ASSERT_EQ(cube.streams.size(), 2u);
    EXPECT_EQ(cube.streams[0].data.size(), 8u);
    EXPECT_EQ(cube.streams[0].data[6].x, size * 0.5f);
    EXPECT_EQ(cube.streams[0].indices, (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 0, 5, 1, 0, 4, 5, 1, 6, 2, 1, 5, 6,
                                                             2, 7, 3, 2, 6, 7, 3, 4, 0, 3, 7, 4, 4, 6, 5, 4, 7, 6}));
    // Triangles 2k and 2k + 1 take normal k.
    EXPECT_EQ(cube.streams[1].indices[6 * 2], 2);
    // Normal 2 belongs to the +x face (corners 1, 2, 5 and 6) and keeps unit length at any size, 0
    // included.
    EXPECT_EQ(cube.streams[1].data[2].x, 1.0f);
    EXPECT_EQ(cube.streams[1].indices.size(), 36u);

    const kldx::MeshGeometryDesc rect = kldx::rectangleGeometry(size, 2 * size);
    EXPECT_STREQ(rect.name.ptr(), "rectangle");
    ASSERT_EQ(rect.streams.size(), 3u);
    EXPECT_EQ(rect.streams[0].indices, (std::vector<int32_t>{0, 2, 1, 0, 3, 2}));
    // The second extent is 2 * size and the rectangle is centred, so corner 2 lies at half of it:
    // for size 3 the extent is 6 and y is 3.
    EXPECT_EQ(rect.streams[0].data[2].y, size);
    EXPECT_EQ(rect.streams[1].indices, std::vector<int32_t>(6, 0));
    EXPECT_EQ(rect.streams[2].kind, kldx::StreamUVs);
    EXPECT_EQ(rect.streams[2].data[2].x, 1.0f);
  }
  // Every cube triangle turns the same way about the centre.
  const kldx::MeshGeometryDesc cube = kldx::cubeGeometry(2);
  // Only agreement between the triangles is required here, not which way they face.
  EXPECT_NE(facing(cube.streams[0], [](const Vector& c) { return c; }), 0);
}

TEST(PrimitiveMeshes, SphereSegmentsFromAFileAreHeldToTheLimit) {
  const int32_t n = kldx::kMaxSphereSegments;
  const kldx::MeshGeometryDesc sphere = kldx::sphereGeometry(1.0f, 1 << 20);
  // n - 1 rings of n vertices plus two poles: each cap has n triangles and each of the n - 2 bands
  // 2n, together 2n(n - 1). With the requested 1 << 20 segments this count would not fit in an
  // int32_t.
  EXPECT_EQ(sphere.triangleCount, 2 * n * (n - 1));
  EXPECT_EQ(sphere.streams[0].data.size(), static_cast<size_t>((n - 1) * n + 2));
}

TEST(PrimitiveMeshes, SphereRingsAndWinding) {
  struct Case {
    int32_t segments;
    size_t vertices;
    int32_t triangles;
  };
  // Two segments are raised to three, hence the equal first rows: 2 * 3 + 2 = 8 vertices and 2 * 3
  // * 2 = 12 triangles. Eight segments give 7 * 8 + 2 = 58 and 2 * 8 * 7 = 112.
  for (const Case& c : {Case{2, 8, 12}, Case{3, 8, 12}, Case{8, 58, 112}}) {
    SCOPED_TRACE(c.segments);
    const kldx::MeshGeometryDesc sphere = kldx::sphereGeometry(2.0f, c.segments);
    EXPECT_STREQ(sphere.name.ptr(), "sphere");
    EXPECT_EQ(sphere.triangleCount, c.triangles);
    ASSERT_EQ(sphere.streams.size(), 2u);
    const kldx::MeshStream& p = sphere.streams[0];
    EXPECT_EQ(p.data.size(), c.vertices);
    EXPECT_EQ(p.indices.size(), 3u * static_cast<size_t>(c.triangles));
    EXPECT_EQ(sphere.streams[1].indices, p.indices);
    EXPECT_FLOAT_EQ(p.data.front().z, -2.0f);
    EXPECT_FLOAT_EQ(p.data.back().z, 2.0f);
    for (size_t i = 0; i < p.data.size(); ++i) {
      EXPECT_NEAR(std::sqrt(dot(p.data[i], p.data[i])), 2.0f, 1e-5f);
      // A normal is the position divided by the radius, 2 here. Both streams share their indices,
      // so entry i of each describes the same vertex.
      EXPECT_NEAR(sphere.streams[1].data[i].z * 2.0f, p.data[i].z, 1e-6f);
    }
    // Faces all turn outwards.
    EXPECT_EQ(facing(p, [](const Vector& centroid) { return centroid; }), 1);
  }
}

TEST(PrimitiveMeshes, GridWindingFollowsTheNormal) {
  for (const float side : {1.0f, -1.0f}) {
    kldx::MeshGeometryDesc grid;
    grid.name = "Water";
    kldx::fillGridGeometry(grid, {1, 0, 0}, {0, 1, 0}, {0, 0, side}, 64, 32);
    EXPECT_STREQ(grid.name.ptr(), "Water");
    // 64 x 64 cells of two triangles each, whatever the extents; the 65 vertices per side include
    // both borders.
    EXPECT_EQ(grid.triangleCount, 8192);
    ASSERT_EQ(grid.streams.size(), 3u);
    EXPECT_EQ(grid.streams[0].data.size(), 65u * 65u);
    const Vector corner = grid.streams[0].data[65 * 65 - 1];
    EXPECT_EQ(corner.x, 32.0f);
    EXPECT_EQ(corner.y, 16.0f);
    // Vertex 66 is one step along both axes, as a row holds 65 vertices: x = -32 + 64 / 64 = -31.
    EXPECT_EQ(grid.streams[0].data[66].x, -31.0f);
    EXPECT_EQ(grid.streams[2].data[66].y, 1.0f / 64);
    EXPECT_EQ(grid.streams[1].data[100].z, side);
    EXPECT_EQ(grid.streams[1].indices, grid.streams[0].indices);
    const std::vector<int32_t> first(grid.streams[0].indices.begin(), grid.streams[0].indices.begin() + 6);
    // The back order is each front triangle reversed, so the first cell keeps its diagonal 0-66
    // whichever side the normal is on.
    const std::vector<int32_t> front{0, 1, 66, 66, 65, 0}, back{66, 1, 0, 0, 65, 66};
    EXPECT_EQ(first, side > 0 ? front : back);
    EXPECT_EQ(facing(grid.streams[0], [side](const Vector&) { return Vector{0, 0, side}; }), 1);
  }
}

TEST_F(TlasTest, BuiltInCubeAndSphereAreHitAtTheirSize) {
  kldx::BLASWrapper* cube = tlas->createBLAS("UnitDecalAABB", nullptr);
  ASSERT_EQ(cube->addCubeGeometry(4), 0);
  build(*cube);
  kldx::BLASWrapper* sphere = tlas->createBLAS("Sphere", nullptr);
  ASSERT_EQ(sphere->addSphereGeometry(1, 32), 0);
  build(*sphere);
  const KUtils::Transform right = translation(10, 0, 0);
  tlas->addInstance(cube, nullptr, 0, nullptr, nullptr);
  tlas->addInstance(sphere, &right, 0, nullptr, nullptr);
  ASSERT_TRUE(rebuild());
  // The cube's top is at z = 2, so t = 10 - 2. The ray meets the face at its centre, on the
  // diagonal shared by its two triangles, and must not slip between them.
  EXPECT_FLOAT_EQ(trace({0, 0, 10}, {0, 0, -1}).t, 8.0f);
  // Slightly off the sphere's axis, so the ray meets the inside of a triangle and not the pole
  // vertex where 32 of them join.
  const auto hit = trace({10.05f, 0.02f, 10}, {0, 0, -1});
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.instanceId, 1u);
  // The flat triangles lie a little inside the true sphere, so t comes out slightly above 9.
  EXPECT_NEAR(hit.t, 9.0f, 0.01f);
}

}  // namespace
}  // namespace kldx_test
