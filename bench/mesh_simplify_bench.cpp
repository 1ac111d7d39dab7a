// Mesh simplification scaling: noisy spheres of about 10k, 100k and 1M
// triangles reduced to a tenth by vertex clustering (kind 1), edge collapse
// (kind 2) and the two combined (kind 3), through simplifyMesh. Debian holds
// no mesh-decimation library to compare with, so the figure of merit is how
// the time per triangle grows from the smallest to the largest mesh (the aim
// is at most 3x).
//
// Usage: mesh_simplify_bench [threads] [repeats]   (defaults 0 = every core, 3)
// The thread count applies to the clustering job (kinds 1 and 3); edge
// collapse runs on the calling thread. Each case runs at least `repeats`
// times and until its runs add up to two seconds (at most 1,000 runs), and
// its time is the median of its runs: a case of a few milliseconds, timed
// once or twice, moves by half with the machine's other work and would
// decide the growth. Times leave out building the mesh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "test_meshes.h"
#include "usdprovider/clustering_simplifier.h"
#include "usdprovider/simplifier.h"

namespace {

using Clock = std::chrono::steady_clock;

// m of TestMeshes::noisySphere: 4 m (m - 1) triangles.
constexpr int32_t kSizes[] = {50, 159, 500};

// Runs of one case add up to at least this much, so that short cases are
// timed often enough for a stable median.
constexpr double kCaseSeconds = 2.0;
constexpr int kMostRuns = 1000;

// FNV-1a over the output's positions and corners, to tell that two builds
// made the same collapses.
uint64_t checksumOf(const KUtils::SimplifierMesh& mesh) {
  uint64_t hash = 0xcbf29ce484222325ull;
  const auto add = [&hash](const void* data, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 0x100000001b3ull;
  };
  for (int32_t v = 0; v < mesh.vertexCount(); ++v) add(&mesh.positions[v], sizeof(mesh.positions[v]));
  for (int32_t f = 0; f < mesh.faceCount(); ++f) add(&mesh.triangles[f].vertices, sizeof(mesh.triangles[f].vertices));
  return hash;
}

double simplifySeconds(const KUtils::SimplifierMesh& original, int32_t kind, int32_t threads, int32_t* faces,
                       uint64_t* checksum) {
  KUtils::SimplifierMesh mesh = original;
  const int32_t target = original.faceCount() / 10;
  const Clock::time_point start = Clock::now();
  if (kind == 1 && threads > 0) {
    KUtils::ClusteringSimplifier simplifier(mesh);
    simplifier.setThreadCount(threads);
    simplifier.simplify(target);
  } else if (!KUtils::simplifyMesh(mesh, kind, target)) {
    std::fprintf(stderr, "kind %d refused\n", kind);
    std::exit(1);
  }
  const Clock::time_point end = Clock::now();
  *faces = mesh.faceCount();
  *checksum = checksumOf(mesh);
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t threads = argc > 1 ? std::atoi(argv[1]) : 0;
  const int repeats = std::max(argc > 2 ? std::atoi(argv[2]) : 3, 1);
  const char* names[] = {"", "clustering", "edge collapse", "combined"};
  double perTriangle[4][3] = {};
  for (int size = 0; size < 3; ++size) {
    const KUtils::SimplifierMesh mesh = KUtils::TestMeshes::noisySphere(kSizes[size], 0.01f, 5);
    for (int32_t kind = 1; kind <= 3; ++kind) {
      std::vector<double> runs;
      double total = 0;
      int32_t faces = 0;
      uint64_t checksum = 0;
      while (static_cast<int>(runs.size()) < kMostRuns &&
             (static_cast<int>(runs.size()) < repeats || total < kCaseSeconds)) {
        runs.push_back(simplifySeconds(mesh, kind, threads, &faces, &checksum));
        total += runs.back();
      }
      const auto middle = runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2);
      std::nth_element(runs.begin(), middle, runs.end());
      const double median = *middle;
      const double fastest = *std::min_element(runs.begin(), runs.end());
      perTriangle[kind][size] = median / mesh.faceCount();
      std::printf(
          "%-13s %8d -> %7d triangles: %8.4f s median of %4zu runs (fastest %8.4f s), %6.2f M triangles/s, "
          "checksum %016llx\n",
          names[kind], mesh.faceCount(), faces, median, runs.size(), fastest, mesh.faceCount() / median / 1e6,
          static_cast<unsigned long long>(checksum));
    }
  }
  for (int32_t kind = 1; kind <= 3; ++kind) {
    std::printf("%-13s median time per triangle, 1M against 10k: %.2fx\n", names[kind],
                perTriangle[kind][2] / perTriangle[kind][0]);
  }
  return 0;
}
