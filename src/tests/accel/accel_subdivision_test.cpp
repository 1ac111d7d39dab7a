// Meshes refined on the software GPU by the subdivision program: Loop's
// rules read back from the refined buffers, the buffers' life, and the
// refined surface traced through a one-instance top level.
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "accel_build_fixture.h"
#include "gpu/geometry/subdivision_kernel.h"
#include "kldx/accel/mesh_upload.h"
#include "kldx/d3d/device_passes.h"
#include "kldx/d3d/pass_root_signatures.h"

namespace kldx_test {
namespace {

using kldx::BLASDeviceData;
using kldx::DevicePass;

// The regular octahedron with unit corners, wound outwards.
kldx::MeshGeometryDesc octahedron() {
  return meshOf("Octahedron", {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
                {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5});
}

// A closed fan of n triangles around an apex above the unit circle; below
// it a second apex closes the mesh (two triangles back to back for n = 2).
kldx::MeshGeometryDesc fanAround(int n) {
  std::vector<KUtils::Vector> points{{0, 0, 1}, {0, 0, -1}};
  std::vector<int32_t> faces;
  for (int k = 0; k < n; ++k) {
    const double angle = 2 * M_PI * k / n;
    points.push_back({static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0});
  }
  for (int k = 0; k < n; ++k) {
    const int a = 2 + k;
    const int b = 2 + (k + 1) % n;
    faces.insert(faces.end(), {0, a, b});
    if (n > 2) faces.insert(faces.end(), {1, b, a});
  }
  return meshOf("Fan", points, faces);
}

// Block points of a level-1 triangle: its corners and edge middles.
constexpr int kCorner[3] = {0, 3, 5};
constexpr int kMiddle[3][2] = {{1, 0}, {4, 1}, {2, 2}};  // block index, edge from corner

class SubdivisionTest : public BlasBuildTest {
 protected:
  void SetUp() override {
    BlasBuildTest::SetUp();
    const std::string program = gpu::shaders::registerSubdivisionKernel();
    for (size_t i = 0; i < devices.size(); ++i) {
      device(i).passes[DevicePass::Subdivision].init(device(i).directWrapper.get(),
                                                      kldx::createSubdivRootSig(d3dDevice), program.data(),
                                                      program.size(), "Subdivision");
    }
  }

  kldx::BLASGeometry& refined(kldx::MeshGeometryDesc mesh, int level) {
    mesh.subdivisionMode = level;
    kldx::BLASGeometry& g = added(mesh);
    pack();
    EXPECT_TRUE(blas->subdivide());
    for (size_t i = 0; i < devices.size(); ++i) device(i).directWrapper->waitIdle();
    return g;
  }

  // A refinement buffer of a device as T values.
  template <class T>
  std::vector<T> refinedBuffer(int kind, size_t i = 0) {
    BLASDeviceData& d = blas->deviceData(i);
    ID3D12Resource* r = d.merged[static_cast<size_t>(kind)]->resource.get();
    const auto bytes = static_cast<size_t>(d.mergedSizes[static_cast<size_t>(kind)]);
    ID3D12GraphicsCommandList* list = device(i).directWrapper->list();
    const auto toCopy = kldx::transitionBarrier(r, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE,
                                                D3D12_RESOURCE_STATE_COPY_SOURCE);
    list->ResourceBarrier(1, &toCopy);
    const std::vector<uint8_t> raw = readBack(device(i), r, bytes);
    const auto back = kldx::transitionBarrier(r, D3D12_RESOURCE_STATE_COPY_SOURCE,
                                              D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    list->ResourceBarrier(1, &back);
    device(i).directWrapper->execute();
    device(i).directWrapper->waitIdle();
    std::vector<T> values(bytes / sizeof(T));
    std::memcpy(values.data(), raw.data(), values.size() * sizeof(T));
    return values;
  }

  // Refined vertex v of F floats.
  static std::array<float, 3> positionOf(const std::vector<float>& vertices, size_t v, size_t floats) {
    return {vertices[v * floats], vertices[v * floats + 1], vertices[v * floats + 2]};
  }
  static uint32_t normalOf(const std::vector<float>& vertices, size_t v, size_t floats) {
    uint32_t word = 0;
    std::memcpy(&word, &vertices[v * floats + 3], 4);
    return word;
  }
};

void expectNear(const std::array<float, 3>& actual, const std::array<float, 3>& expected, const char* what) {
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], 1e-6f) << what << " component " << k;
}

TEST_F(SubdivisionTest, OctahedronRefinedOnceFollowsLoopsRules) {
  const kldx::MeshGeometryDesc mesh = octahedron();
  refined(mesh, 1);
  const std::vector<float> vertices = refinedBuffer<float>(kldx::MergedSubdividedVertices);
  ASSERT_EQ(vertices.size(), 8u * 6 * 4);
  const auto& corners = mesh.streams[0].data;
  const auto& faces = mesh.streams[0].indices;
  for (size_t t = 0; t < 8; ++t) {
    for (int m = 0; m < 3; ++m) {
      const KUtils::Vector c = corners[static_cast<size_t>(faces[3 * t + static_cast<size_t>(m)])];
      // Valence 4, β = 0.12109375: 1 − 4β of the corner; the ring cancels.
      EXPECT_EQ(positionOf(vertices, t * 6 + kCorner[m], 4),
                (std::array<float, 3>{0.515625f * c.x, 0.515625f * c.y, 0.515625f * c.z}))
          << "triangle " << t << " corner " << m;
      // 3/8 of the two ends; the opposite corners cancel.
      const auto [index, from] = kMiddle[m];
      const KUtils::Vector a = corners[static_cast<size_t>(faces[3 * t + static_cast<size_t>(from)])];
      const KUtils::Vector b = corners[static_cast<size_t>(faces[3 * t + static_cast<size_t>((from + 1) % 3)])];
      EXPECT_EQ(positionOf(vertices, t * 6 + static_cast<size_t>(index), 4),
                (std::array<float, 3>{0.375f * (a.x + b.x), 0.375f * (a.y + b.y), 0.375f * (a.z + b.z)}))
          << "triangle " << t << " edge " << from;
    }
  }
  // Octahedral normals of the corners on the axes: +x, −x, +y, −y, +z.
  const std::array<std::pair<size_t, uint32_t>, 5> normals{
      {{0 * 6 + 0, 0x00004000u}, {1 * 6 + 3, 0x0000C000u}, {0 * 6 + 3, 0x40000000u}, {2 * 6 + 3, 0xC0000000u},
       {0 * 6 + 5, 0u}}};
  for (const auto& [v, word] : normals) EXPECT_EQ(normalOf(vertices, v, 4), word) << "vertex " << v;

  // Four triangles per block in rows, each keeping the source orientation.
  const std::vector<int32_t> indices = refinedBuffer<int32_t>(kldx::MergedSubdividedIndices);
  ASSERT_EQ(indices.size(), 8u * 4 * 3);
  const int32_t block[12] = {0, 1, 2, 1, 3, 4, 1, 4, 2, 2, 4, 5};
  for (int32_t t = 0; t < 8; ++t) {
    for (size_t k = 0; k < 12; ++k) EXPECT_EQ(indices[static_cast<size_t>(t) * 12 + k], t * 6 + block[k]);
  }
}

TEST_F(SubdivisionTest, RefinedOctahedronIsTracedAtItsRefinedSurface) {
  refined(octahedron(), 1);
  ASSERT_TRUE(build());
  EXPECT_FALSE(blas->buildFailedOrEmpty());
  // The middle triangle of the first octant lies in x + y + z = 0.75, where
  // the source face lay in x + y + z = 1.
  const float d = -1.0f / std::sqrt(3.0f);
  const auto hit = trace(0, {5, 5, 5}, {d, d, d});
  ASSERT_TRUE(hit.hit);
  EXPECT_NEAR(hit.t, 4.75f * std::sqrt(3.0f), 1e-4f);
  EXPECT_FALSE(blas->deviceData(0).merged[kldx::MergedSubdividedIndices]);
}

TEST_F(SubdivisionTest, ApexMovesByLoopsWeightForItsValence) {
  struct Case {
    int n;
    float beta;
  };
  for (const Case c : {Case{2, 0.3046875f}, Case{3, 0.1875f}, Case{4, 0.12109375f}, Case{5, 0.08409322f},
                       Case{6, 0.0625f}, Case{7, 0.0490249f}}) {
    SCOPED_TRACE(c.n);
    blas->clear();
    refined(fanAround(c.n), 1);
    const std::vector<float> vertices = refinedBuffer<float>(kldx::MergedSubdividedVertices);
    ASSERT_FALSE(vertices.empty());
    // The apex is corner 0 of the first triangle; its ring sums to nothing.
    expectNear(positionOf(vertices, 0, 4), {0, 0, 1.0f - static_cast<float>(c.n) * c.beta}, "apex");
  }
}

TEST_F(SubdivisionTest, BordersAndUVSeamsKeepTheirRules) {
  // Two triangles sharing the diagonal 0-2; the second one's UVs differ at
  // both ends of it, so its words carry the seam bit.
  kldx::MeshGeometryDesc quad = meshOf("Quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 2, 0}}, {0, 1, 2, 0, 2, 3});
  quad.streams.push_back(uvStream(1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {2, 1, 0}},
                                  {0, 1, 2, 3, 4, 5}));
  refined(quad, 1);
  const std::vector<float> v = refinedBuffer<float>(kldx::MergedSubdividedVertices);
  ASSERT_EQ(v.size(), 2u * 6 * 6);
  const auto uvOf = [&v](size_t i) { return std::array<float, 2>{v[i * 6 + 4], v[i * 6 + 5]}; };
  struct Expected {
    size_t vertex;
    std::array<float, 3> position;
    std::array<float, 2> uv;
    const char* what;
  };
  const Expected table[] = {
      // Border corners: 3/4 of themselves and 1/8 of the ring's two ends, own UV.
      {0, {0.125f, 0.25f, 0}, {0, 0}, "corner 0 in the first block"},
      {6 + 0, {0.125f, 0.25f, 0}, {2, 0}, "corner 0 in the second block"},
      {3, {0.875f, 0.125f, 0}, {1, 0}, "corner 1"},
      {5, {0.875f, 1.0f, 0}, {1, 1}, "corner 2 in the first block"},
      {6 + 3, {0.875f, 1.0f, 0}, {3, 1}, "corner 2 in the second block"},
      // A border edge: the middle, in position and UV.
      {1, {0.5f, 0, 0}, {0.5f, 0}, "edge 0-1"},
      // The seam: Loop's position, each side the middle of its own UVs.
      {2, {0.5f, 0.625f, 0}, {0.5f, 0.5f}, "diagonal in the first block"},
      {6 + 1, {0.5f, 0.625f, 0}, {2.5f, 0.5f}, "diagonal in the second block"},
  };
  for (const Expected& e : table) {
    expectNear(positionOf(v, e.vertex, 6), e.position, e.what);
    EXPECT_EQ(uvOf(e.vertex), e.uv) << e.what;
  }
}

TEST_F(SubdivisionTest, LevelTwoPingPongsIntoTheRefinedVerticesAndSharedVerticesAgree) {
  refined(cubeMesh(), 2);
  const BLASDeviceData& d = blas->deviceData(0);
  ASSERT_TRUE(d.merged[kldx::MergedSubdividedVerticesTemp]);
  EXPECT_EQ(gpu::testing::debugName(d.merged[kldx::MergedSubdividedVertices]->resource.get()),
            "Object - Subdivided Vertices");
  EXPECT_EQ(d.mergedSizes[kldx::MergedSubdividedVerticesTemp], 12 * 6 * 4 * 4);
  const std::vector<float> v = refinedBuffer<float>(kldx::MergedSubdividedVertices);
  ASSERT_EQ(v.size(), 12u * 15 * 4);
  // Every copy of a vertex, one per block holding it, is the same to the bit,
  // normal included; a cube's refined corners are copied in several blocks.
  size_t shared = 0;
  for (size_t a = 0; a < v.size() / 4; ++a) {
    for (size_t b = a + 1; b < v.size() / 4; ++b) {
      const auto pa = positionOf(v, a, 4);
      const auto pb = positionOf(v, b, 4);
      if (std::fabs(pa[0] - pb[0]) + std::fabs(pa[1] - pb[1]) + std::fabs(pa[2] - pb[2]) > 1e-4f) continue;
      ++shared;
      EXPECT_EQ(std::memcmp(&v[a * 4], &v[b * 4], 16), 0) << "vertices " << a << " and " << b;
    }
  }
  EXPECT_GT(shared, 100u);
  // The corners of the refined cube are pulled in, its sides stay convex.
  for (size_t i = 0; i < v.size() / 4; ++i) {
    const auto p = positionOf(v, i, 4);
    EXPECT_LT(std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])}), 1.0f) << i;
  }

  blas->releaseSubdivisionTemporaries();
  EXPECT_FALSE(d.merged[kldx::MergedSubdividedVerticesTemp]);
  EXPECT_FALSE(d.merged[kldx::MergedNeighbours]);
  EXPECT_EQ(blas->geometry(0)->sets[kldx::SlotNeighbours].count, 0);
  // The refined buffers stay for the build.
  ASSERT_TRUE(build());
  EXPECT_FALSE(blas->buildFailedOrEmpty());
  EXPECT_TRUE(trace(0, {0.1f, 0.2f, -5}, {0, 0, 1}).hit);
}

TEST_F(SubdivisionTest, LevelOneNeedsNoScratchAndKeepsBuffersOfUnchangedSize) {
  refined(octahedron(), 1);
  BLASDeviceData& d = blas->deviceData(0);
  EXPECT_FALSE(d.merged[kldx::MergedSubdividedVerticesTemp]);
  const kldx::GpuBufferRef vertices = d.merged[kldx::MergedSubdividedVertices];
  ASSERT_TRUE(vertices);
  // A second refinement finds the vertex buffer in the state the first left.
  EXPECT_TRUE(blas->subdivide());
  device(0).directWrapper->waitIdle();
  EXPECT_EQ(d.merged[kldx::MergedSubdividedVertices].get(), vertices.get());
  const std::vector<float> v = refinedBuffer<float>(kldx::MergedSubdividedVertices);
  EXPECT_EQ(positionOf(v, 0, 4), (std::array<float, 3>{0.515625f, 0, 0}));
}

TEST_F(SubdivisionTest, NothingToRefineWithoutAPositiveLevel) {
  EXPECT_FALSE(blas->subdivide());
  added(octahedron());
  pack();
  EXPECT_FALSE(blas->subdivide());
  EXPECT_TRUE(blas->allocateSubdivisionBuffers());
  EXPECT_FALSE(blas->deviceData(0).merged[kldx::MergedSubdividedVertices]);
}

TEST_F(SubdivisionTest, DroppedFacesLeaveTheNeighboursOfTheKeptOnesIntact) {
  // A stray face first, dropped for its material: the octahedron's faces
  // shift by one in the uploaded triangles.
  kldx::MeshGeometryDesc mesh = octahedron();
  auto& indices = mesh.streams[0].indices;
  indices.insert(indices.begin(), {0, 2, 3});
  mesh.triangleCount = 9;
  mesh.faceAttributes.push_back({kldx::FaceMaterialIds, {-1, 0, 0, 0, 0, 0, 0, 0, 0}});
  kldx::BLASGeometry& g = refined(mesh, 1);
  EXPECT_EQ(g.triangleCount, 8);
  const std::vector<float> v = refinedBuffer<float>(kldx::MergedSubdividedVertices);
  ASSERT_EQ(v.size(), 8u * 6 * 4);
  EXPECT_EQ(positionOf(v, 0, 4), (std::array<float, 3>{0.515625f, 0, 0}));
  EXPECT_EQ(positionOf(v, 5, 4), (std::array<float, 3>{0, 0, 0.515625f}));
}

TEST_F(SubdivisionTest, MalformedMeshesRefineWithoutFaults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<KUtils::Vector> points;
    std::vector<int32_t> faces;
  };
  const Case cases[] = {
      {"repeated index", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 0, 2, 1, 1, 1}},
      {"zero area", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 3, 2, 1, 0}},
      {"NaN position", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0, 0}}, {0, 1, 2, 2, 1, 3, 3, 1, 0}},
      {"huge position", {{0, 0, 0}, {1e30f, 0, 0}, {0, 1e30f, 0}, {0, 0, -1e30f}}, {0, 1, 2, 2, 1, 3, 0, 3, 1}},
      {"one edge in three faces", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
       {0, 1, 2, 1, 0, 3, 0, 1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blas->clear();
    refined(meshOf(c.what, c.points, c.faces), 3);
    const std::vector<float> v = refinedBuffer<float>(kldx::MergedSubdividedVertices);
    EXPECT_EQ(v.size(), 3u * 45 * 4);
    EXPECT_TRUE(build());
  }
}

TEST_F(SubdivisionTest, TessellationTakesTheMostNegativeLevelEverywhere) {
  kldx::MeshGeometryDesc a = gridMesh(2);
  a.subdivisionMode = -2;
  kldx::MeshGeometryDesc b = gridMesh(1);
  b.subdivisionMode = -3;
  kldx::BLASGeometry& first = added(a);
  kldx::BLASGeometry& second = added(b);
  first.constants.subdivisionLevel = -2;
  second.constants.subdivisionLevel = -3;
  pack();
  ASSERT_TRUE(blas->allocateSubdivisionBuffers());
  EXPECT_EQ(first.constants.subdivisionLevel, -3);
  EXPECT_EQ(second.constants.subdivisionLevel, -3);
  EXPECT_FALSE(first.tessellationDirty);
  const BLASDeviceData& d = blas->deviceData(0);
  // 10 triangles, each 9 refined triangles over 10 vertices of 4 floats.
  EXPECT_EQ(d.mergedSizes[kldx::MergedSubdividedVertices], 10 * 10 * 16);
  EXPECT_EQ(d.mergedSizes[kldx::MergedSubdividedIndices], 10 * 9 * 12);
  const kldx::GeometryBufferSet& set = second.sets[kldx::SlotSubdividedVertices];
  EXPECT_EQ(set.packedOffset, 8 * 10 * 16);
  EXPECT_EQ(set.count, 2 * 10 * 4);
  EXPECT_EQ(set.gpuAddress(0),
            d.merged[kldx::MergedSubdividedVertices]->resource->GetGPUVirtualAddress() + 8 * 10 * 16);
  EXPECT_EQ(second.sets[kldx::SlotSubdividedIndices].packedOffset, 8 * 9 * 12);
  // The merged constants carry the new level.
  const std::vector<uint8_t> constants = readBack(
      device(0), d.merged[kldx::MergedConstants]->resource.get(),
      static_cast<size_t>(second.sets[kldx::SlotConstants].packedOffset) + sizeof(kldx::GeometryConstants));
  int32_t level = 0;
  std::memcpy(&level, &constants[static_cast<size_t>(second.sets[kldx::SlotConstants].packedOffset) + 32], 4);
  EXPECT_EQ(level, -3);

  kldx::GpuBufferRef vertices, indices, baseIndices;
  blas->getTessellationBuffers(0, vertices, indices, baseIndices);
  EXPECT_EQ(vertices.get(), d.merged[kldx::MergedSubdividedVertices].get());
  EXPECT_EQ(indices.get(), d.merged[kldx::MergedSubdividedIndices].get());
  EXPECT_FALSE(baseIndices);
  // Unchanged sizes keep the buffers; tessellation keeps the neighbour data.
  ASSERT_TRUE(blas->allocateSubdivisionBuffers());
  EXPECT_EQ(d.merged[kldx::MergedSubdividedVertices].get(), vertices.get());
  blas->releaseSubdivisionTemporaries();
  EXPECT_EQ(d.merged[kldx::MergedSubdividedVertices].get(), vertices.get());
}

TEST_F(SubdivisionTest, PrepassBufferFollowsTheTessellationQuality) {
  kldx::MeshGeometryDesc a = gridMesh(2);
  a.subdivisionMode = -2;
  kldx::MeshGeometryDesc b = gridMesh(1);
  b.subdivisionMode = -2;
  added(a);
  kldx::BLASGeometry& second = added(b);
  blas->firstGeometry()->constants.subdivisionLevel = -2;
  kldx::GpuBufferRef prepass;
  blas->prepareDisplacementPrepass(0, prepass);
  ASSERT_TRUE(prepass);
  EXPECT_EQ(prepass->size, 10u * 12);
  EXPECT_EQ(gpu::testing::debugName(prepass->resource.get()), "Object - Displacement Prepass Data");
  const kldx::GeometryBufferSet& set = second.sets[kldx::SlotPrepassData];
  EXPECT_EQ(set.packedOffset, 8 * 12);
  EXPECT_EQ(set.count, 2 * 3);
  EXPECT_EQ(set.gpuAddress(0), prepass->resource->GetGPUVirtualAddress() + 8 * 12);
  // Asked again, the same buffer.
  kldx::GpuBufferRef again;
  blas->prepareDisplacementPrepass(0, again);
  EXPECT_EQ(again.get(), prepass.get());

  for (auto* g : {blas->firstGeometry(), &second}) g->tessellationQuality = 0;
  blas->prepareDisplacementPrepass(0, again);
  EXPECT_FALSE(again);
  EXPECT_FALSE(blas->deviceData(0).merged[kldx::MergedPrepassData]);
  EXPECT_EQ(second.sets[kldx::SlotPrepassData].count, 0);
  EXPECT_TRUE(second.sets[kldx::SlotPrepassData].entries.empty());
}

}  // namespace
}  // namespace kldx_test
