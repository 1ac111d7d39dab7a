// Reading a structure's triangles on the CPU: the iterator over the upload
// copies and the surface area summed through it.
#include "accel_build_fixture.h"
#include "kldx/accel/blas_triangle_iterator.h"

namespace kldx_test {
namespace {

TEST_F(AccelTest, IteratorYieldsEachGeometrysCountsAndMappedArrays) {
  kldx::MeshGeometryDesc cube = cubeMesh("A");
  addFaceNormals(cube);
  cube.faceAttributes.push_back({kldx::FaceMaterialIds, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}});
  added(cube);
  added(gridMesh(2));
  kldx::BLASTriangleIterator it(*blas);
  ASSERT_TRUE(it.next());
  EXPECT_EQ(it.vertexCount, 24);
  EXPECT_EQ(it.floatsPerVertex, 6);
  EXPECT_TRUE(it.hasNormal);
  EXPECT_EQ(it.triangleCount, 12);
  EXPECT_LT(it.materialId, 0);
  EXPECT_EQ(it.componentCount, 1);
  EXPECT_EQ(it.vertices.size(), 24u * 6);
  ASSERT_EQ(it.indices.size(), 36u);
  EXPECT_EQ(it.materialIds.size(), 12u);
  EXPECT_EQ(it.materialIds[11], 5);
  EXPECT_EQ(it.components.size(), 12u);
  float p[3];
  ASSERT_TRUE(it.position(it.indices[0], p));
  EXPECT_EQ(p[0], -1.0f);
  // Indices past the vertices are refused rather than followed.
  EXPECT_FALSE(it.position(24, p));
  EXPECT_FALSE(it.position(0xFFFFFFFFu, p));

  ASSERT_TRUE(it.next());
  EXPECT_EQ(it.vertexCount, 9);
  EXPECT_EQ(it.floatsPerVertex, 3);
  EXPECT_FALSE(it.hasNormal);
  EXPECT_TRUE(it.materialIds.empty());
  EXPECT_FALSE(it.next());
  EXPECT_TRUE(it.vertices.empty());
}

TEST_F(AccelTest, SurfaceAreaSumsEveryTriangleOnceAndIsCached) {
  EXPECT_EQ(blas->getSurfaceArea(), 0.0f);
  blas->clear();
  added(cubeMesh());
  added(gridMesh(2));
  EXPECT_FLOAT_EQ(blas->getSurfaceArea(), 24.0f + 4.0f);
  EXPECT_EQ(blas->cpuDataUseCount(), 0);
  // Cached: a further geometry counts only after the structure is cleared.
  added(gridMesh(1));
  EXPECT_FLOAT_EQ(blas->getSurfaceArea(), 28.0f);
  blas->clear();
  added(gridMesh(1));
  EXPECT_FLOAT_EQ(blas->getSurfaceArea(), 1.0f);
}

}  // namespace
}  // namespace kldx_test
