// Geometries added to one structure from several loader threads.
#include <algorithm>
#include <numeric>
#include <thread>

#include "accel_fixture.h"

namespace kldx_test {
namespace {

// Four threads add three cubes each to one shared structure. Once they have joined, the returned
// ids and the constants of each geometry are compared with what twelve additions must give,
// however the threads interleaved.
class AccelConcurrencyTest : public AccelTest {};

TEST_F(AccelConcurrencyTest, GeometriesAddedFromSeveralThreadsTakeDistinctIds) {
  constexpr int kThreads = 4;
  constexpr int kEach = 3;
  // Sized before a thread starts, so the outer vector never reallocates and each thread appends to
  // its own inner list without a lock.
  std::vector<std::vector<int32_t>> ids(kThreads);
  {
    // A jthread joins in its destructor, so the end of this scope is where the ids become
    // readable.
    std::vector<std::jthread> loaders;
    for (int t = 0; t < kThreads; ++t) {
      loaders.emplace_back([this, t, &ids] {
        for (int i = 0; i < kEach; ++i) {
          kldx::MeshGeometryDesc cube = cubeMesh();
          cube.subdivisionMode = 1;
          ids[static_cast<size_t>(t)].push_back(blas->addMeshGeometry(cube, true, nullptr, nullptr));
        }
      });
    }
  }
  std::vector<int32_t> all;
  for (const auto& list : ids) all.insert(all.end(), list.begin(), list.end());
  // The threads' order is not fixed, so only the sorted ids can be compared: 4 * 3 additions must
  // give 0 to 11, and a repeated or skipped id breaks the match.
  std::sort(all.begin(), all.end());
  std::vector<int32_t> expected(kThreads * kEach);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(all, expected);
  // Once a second geometry came, no geometry keeps its subdivision.
  for (const int32_t id : all) {
    const kldx::BLASGeometry& g = *blas->geometry(id);
    EXPECT_EQ(g.constants.subdivisionLevel, 0) << id;
    EXPECT_EQ(g.constants.geometryId, id);
    EXPECT_EQ(g.vertexCount, 8);
  }
}

}  // namespace
}  // namespace kldx_test
