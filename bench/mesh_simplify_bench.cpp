// Mesh simplification scaling: noisy spheres of about 10k, 100k and 1M
// triangles reduced to a tenth by vertex clustering (kind 1), edge collapse
// (kind 2) and the two combined (kind 3), through simplifyMesh. Debian holds
// no mesh-decimation library to compare with, so the figure of merit is how
// the time per triangle grows from the smallest to the largest mesh (the aim
// is at most 3x).
//
// Usage: mesh_simplify_bench [threads] [repeats]   (defaults 0 = every core, 3)
// The thread count applies to the clustering job (kinds 1 and 3); edge
// collapse runs on the calling thread. Times are the best of the repeats and
// leave out building the mesh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "test_meshes.h"
#include "usdprovider/clustering_simplifier.h"
#include "usdprovider/simplifier.h"

namespace {

using Clock = std::chrono::steady_clock;

// m of TestMeshes::noisySphere: 4 m (m - 1) triangles.
constexpr int32_t kSizes[] = {50, 159, 500};

double simplifySeconds(const KUtils::SimplifierMesh& original, int32_t kind, int32_t threads, int32_t* faces) {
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
      double best = 1e300;
      int32_t faces = 0;
      for (int r = 0; r < repeats; ++r) best = std::min(best, simplifySeconds(mesh, kind, threads, &faces));
      perTriangle[kind][size] = best / mesh.faceCount();
      std::printf("%-13s %8d -> %7d triangles: %8.3f s, %6.2f M triangles/s\n", names[kind], mesh.faceCount(),
                  faces, best, mesh.faceCount() / best / 1e6);
    }
  }
  for (int32_t kind = 1; kind <= 3; ++kind) {
    std::printf("%-13s time per triangle, 1M against 10k: %.2fx\n", names[kind],
                perTriangle[kind][2] / perTriangle[kind][0]);
  }
  return 0;
}
