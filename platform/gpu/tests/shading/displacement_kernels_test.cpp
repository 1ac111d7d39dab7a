// The displacement exports on small meshes: the prepass measures each
// triangle's factor from the tessellation view's eye, and the two passes cut
// every triangle into its grid, the two triangles of a shared edge placing
// the same vertices on it whatever their factors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gpu/geometry/displacement_kernels.h"
#include "gpu/path/material_hit.h"

namespace {

constexpr auto kDisplacementCbv = D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
constexpr auto kDisplacementSrv = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
constexpr auto kDisplacementUav = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
// The displacement registers the passes read and write.
enum DisplacementRegister : UINT {
  kDisplacementParams = 127,
  kDisplacementVertices = 128,
  kDisplacementTriangles = 129,
  kDisplacementNeighbours = 131,
  kDisplacementVertexOutput = 132,
  kDisplacementIndexOutput = 133,
  kDisplacementPrepassOutput = 134,
  kDisplacementBaseOutput = 135,
};

template <class T>
std::vector<BYTE> displacementBytesOf(const std::vector<T>& values) {
  std::vector<BYTE> bytes(values.size() * sizeof(T));
  if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

template <class T>
std::vector<T> displacementValuesOf(const std::vector<BYTE>& bytes) {
  std::vector<T> values(bytes.size() / sizeof(T));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

// A mesh of position-only vertices, its neighbour words and the buffers the
// passes write.
struct DisplacementMesh {
  std::vector<float> positions;
  std::vector<int32_t> triangles;
  std::vector<uint32_t> neighbours;
  std::vector<BYTE> record = std::vector<BYTE>(144);
  std::vector<BYTE> perFrame = std::vector<BYTE>(624);
  std::vector<BYTE> table, vertexOutput, indexOutput, baseOutput;

  void setRecord(UINT offset, int32_t value) { std::memcpy(record.data() + offset, &value, sizeof value); }
  void setRecord(UINT offset, float value) { std::memcpy(record.data() + offset, &value, sizeof value); }

  // Runs export `name` on one thread over every base triangle.
  void run(const std::string& name) {
    std::vector<BYTE> vertexBytes = displacementBytesOf(positions), triangleBytes = displacementBytesOf(triangles),
                      neighbourBytes = displacementBytesOf(neighbours);
    std::vector<gpu::Bindings::Entry> entries;
    const auto bind = [&entries](D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, std::vector<BYTE>& bytes) {
      gpu::BoundView view;
      view.bytes = bytes.data();
      view.size = bytes.size();
      view.elementSize = kind == kDisplacementCbv ? 0 : 4;
      entries.push_back({gpu::KernelBinding{kind, reg}, view, nullptr});
    };
    bind(kDisplacementCbv, kDisplacementParams, record);
    bind(kDisplacementCbv, gpu::shaders::kPerFrameRecordRegister, perFrame);
    bind(kDisplacementSrv, kDisplacementVertices, vertexBytes);
    bind(kDisplacementSrv, kDisplacementTriangles, triangleBytes);
    bind(kDisplacementSrv, kDisplacementNeighbours, neighbourBytes);
    bind(kDisplacementUav, kDisplacementPrepassOutput, table);
    bind(kDisplacementUav, kDisplacementVertexOutput, vertexOutput);
    bind(kDisplacementUav, kDisplacementIndexOutput, indexOutput);
    bind(kDisplacementUav, kDisplacementBaseOutput, baseOutput);
    const gpu::Bindings bindings(std::move(entries));
    const std::optional<gpu::ShaderExport> kernel = gpu::shaders::displacementKernel(name);
    ASSERT_TRUE(kernel);
    gpu::ShaderCall call;
    call.bindings = &bindings;
    call.launchDimensions = {1, 1, 1};
    kernel->run(call);
  }
};

// The unit square as two triangles, (0, 1, 2) and (1, 3, 2), joined along
// the diagonal from (1, 0) to (0, 1): edge 1 of the first, edge 2 of the
// second.
DisplacementMesh splitSquare() {
  DisplacementMesh m;
  m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  m.triangles = {0, 1, 2, 1, 3, 2};
  m.neighbours = {~0u, 1u | 2u << 30, ~0u, ~0u, ~0u, 0u | 1u << 30};
  m.setRecord(32, 2);  // base triangles
  m.setRecord(36, 3);  // floats per vertex
  return m;
}

struct CutSquare {
  // Produced triangles per base triangle.
  std::map<int32_t, int> triangles;
  // Each base triangle's produced vertices on the diagonal, as their bits.
  std::array<std::set<std::array<uint32_t, 3>>, 2> onDiagonal;
  // Produced vertices of the variable rate whose place on their base
  // triangle (the weights they carry) is not where they lie.
  int misplaced = 0;
};

// Cuts the square at the pass's level, or with the table's factors
// (factor, first triangle, first vertex per triangle) at level 0.
CutSquare cutSquare(int32_t level, const std::vector<int32_t>& table, size_t vertices, size_t triangles) {
  DisplacementMesh m = splitSquare();
  m.setRecord(40, level);
  m.setRecord(44, (level + 1) * (level + 2) / 2);
  m.table = displacementBytesOf(table);
  // The variable rate's vertices carry their place on the base triangle.
  const size_t floats = level == 0 ? 6 : 4;
  m.vertexOutput.assign(vertices * floats * 4, 0);
  m.indexOutput.assign(triangles * 12, 0);
  m.baseOutput.assign(triangles * 4, 0);
  m.run("sp_raygen_displaceMesh");
  m.run("sp_raygen_displaceMesh_pass2");
  const auto produced = displacementValuesOf<float>(m.vertexOutput);
  const auto indices = displacementValuesOf<int32_t>(m.indexOutput);
  const auto bases = displacementValuesOf<int32_t>(m.baseOutput);
  CutSquare cut;
  for (size_t t = 0; t < triangles; ++t) {
    ++cut.triangles[bases[t]];
    for (size_t k = 0; k < 3; ++k) {
      const auto v = static_cast<size_t>(indices[3 * t + k]);
      const float* p = &produced[floats * v];
      if (level == 0) {
        // The square's base triangles (0, 1, 2) and (1, 3, 2), at z = 0.
        const std::array<std::array<float, 2>, 3> corner =
            bases[t] == 0 ? std::array<std::array<float, 2>, 3>{{{0, 0}, {1, 0}, {0, 1}}}
                          : std::array<std::array<float, 2>, 3>{{{1, 0}, {1, 1}, {0, 1}}};
        for (size_t d = 0; d < 2; ++d) {
          const float at = corner[0][d] + p[4] * (corner[1][d] - corner[0][d]) + p[5] * (corner[2][d] - corner[0][d]);
          cut.misplaced += std::fabs(at - p[d]) > 1e-5f;
        }
      }
      if (std::fabs(p[0] + p[1] - 1.0f) > 1e-5f) continue;
      std::array<uint32_t, 3> bits{};
      std::memcpy(bits.data(), p, sizeof bits);
      cut.onDiagonal[static_cast<size_t>(bases[t])].insert(bits);
    }
  }
  return cut;
}

// A finely cut triangle beside a coarsely cut one: the shared diagonal
// carries the coarse cut's three vertices on both sides, each to the bit,
// while each triangle keeps its own number of triangles; per triangle,
// every vertex carries the place on its base triangle where it lies, also
// those the coarse cut moved along the diagonal.
TEST(DisplacementKernels, ASharedEdgeGetsTheSameVerticesFromBothTriangles) {
  struct Case {
    const char* name;
    int32_t level;
    std::vector<int32_t> table;
    size_t vertices, triangles;
    int fine, coarse;
    size_t diagonalVertices;
  };
  const Case cases[] = {
      // Factors 8 and 2: 45 + 6 vertices, 64 + 4 triangles.
      {"per triangle", 0, {8, 0, 0, 2, 64, 45}, 51, 68, 64, 4, 3},
      // The table's offsets count from the structure's first geometry.
      {"per triangle, a later geometry", 0, {8, 100, 200, 2, 164, 245}, 51, 68, 64, 4, 3},
      {"uniform", 5, {}, 42, 50, 25, 25, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CutSquare cut = cutSquare(c.level, c.table, c.vertices, c.triangles);
    EXPECT_EQ(cut.triangles.at(0), c.fine);
    EXPECT_EQ(cut.triangles.at(1), c.coarse);
    EXPECT_EQ(cut.onDiagonal[0].size(), c.diagonalVertices);
    EXPECT_EQ(cut.onDiagonal[0], cut.onDiagonal[1]);
    EXPECT_EQ(cut.misplaced, 0);
  }
}

// Two unit triangles, one 1 and one 40 units from the eye: the nearer is
// cut finer, within the quality's maximum level; the lowest quality cuts
// nothing.
TEST(DisplacementKernels, ThePrepassCutsTrianglesNearTheEyeFinerThanFarOnes) {
  struct Case {
    const char* name;
    float edgeFactor;
    int32_t maximumLevel;
    int32_t nearFactor;  // 0: above the far factor and below the maximum
    int32_t farFactor;   // 0: at least 1, below the near factor
  };
  const Case cases[] = {
      {"medium quality", 3.0f, 256, 0, 0},
      {"clamped to the maximum level", 3.0f, 8, 8, 8},
      {"lowest quality", 0.0f, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplacementMesh m;
    m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 40, 0, 1, 40, 0, 0, 41, 0};
    m.triangles = {0, 1, 2, 3, 4, 5};
    m.setRecord(32, 2);
    m.setRecord(36, 3);
    m.setRecord(84, c.edgeFactor);
    m.setRecord(88, c.maximumLevel);
    // About two pixels of a thousandth of a radian, as the top level
    // measures the view, and the structure's scales.
    const gpu::shaders::TessellationView view{{0.25f, -1.0f, 0.0f}, 0.002f, 0.01f, 0.01f, 1.0f};
    std::memcpy(m.perFrame.data() + gpu::shaders::kTessellationViewOffset, &view, sizeof view);
    m.table.assign(2 * 12, 0xff);
    m.run("sp_raygen_displaceMesh_prepass");
    const auto words = displacementValuesOf<uint32_t>(m.table);
    const auto nearFactor = static_cast<int32_t>(words[0] >> 16), farFactor = static_cast<int32_t>(words[3] >> 16);
    if (c.nearFactor != 0) {
      EXPECT_EQ(nearFactor, c.nearFactor);
    } else {
      EXPECT_GT(nearFactor, farFactor);
      EXPECT_LT(nearFactor, c.maximumLevel);
    }
    if (c.farFactor != 0) {
      EXPECT_EQ(farFactor, c.farFactor);
    } else {
      EXPECT_GE(farFactor, 1);
      // Forty times as far: the segment grows by about the root of that.
      EXPECT_LE(farFactor * 4, std::max(nearFactor, 8));
    }
    EXPECT_EQ(words[0] & 0xffffu, 0u);
  }
}

}  // namespace
