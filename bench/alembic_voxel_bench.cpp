// One voxel of about a million triangles loaded from an Alembic archive
// (open, getVoxel, releaseVoxel through the Alembic mesh file) beside the
// same voxel loaded from the mesh cache file the Alembic file writes of it.
// The archive's polygons are triangulated and their UVs given triangles at
// load; it should stay within twice the mesh cache file.
//
// usage: alembic_voxel_bench [quads per side, default 708] [rounds, default 5]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "abc_test_writer.h"
#include "alembic/alembic_mesh_file.h"
#include "meshfiles/def_mesh_file.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_voxel.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace abc_test;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A rippled grid of side × side quads with a UV per point.
Bytes gridArchive(int32_t side) {
  // Points are shared between quads, so there are (side + 1) × (side + 1) of them, and each UV is
  // pushed in step with its point.
  std::vector<float> points, uvs;
  for (int32_t row = 0; row <= side; ++row) {
    for (int32_t c = 0; c <= side; ++c) {
      const float x = float(c) / float(side), y = float(row) / float(side);
      points.insert(points.end(), {x, y, 0.02f * std::sin(37.0f * x + 11.0f * y)});
      uvs.insert(uvs.end(), {x, y});
    }
  }
  // One entry of 4 per quad; the cast makes the product size_t, so a large side does not overflow
  // int32_t.
  std::vector<int32_t> indices, counts(static_cast<size_t>(side) * side, 4);
  std::vector<uint32_t> uvIndices;
  for (int32_t row = 0; row < side; ++row) {
    for (int32_t c = 0; c < side; ++c) {
      // Index of the quad's first corner in the row-by-row point list. With side 2, row 1 and c 0
      // it is 3, and the corners go round the quad as 3, 6, 7, 4.
      const int32_t a = row * (side + 1) + c;
      for (const int32_t corner : {a, a + side + 1, a + side + 2, a + 1}) {
        indices.push_back(corner);
        // The same number serves both lists only because points and UVs were filled in the same
        // order.
        uvIndices.push_back(static_cast<uint32_t>(corner));
      }
    }
  }
  const std::string schema = "AbcGeom_PolyMesh_v1";
  Archive archive;
  // The UVs are declared face-varying (geoScope=fvr), so .indices has one entry per face corner,
  // four per quad, while .vals holds just one pair per point.
  archive.top.children.push_back(Object{
      "grid", "schema=" + schema + ";schemaObjTitle=" + schema + ":.geom",
      {compound(".geom",
                {array<float>("P", Alembic::Util::kFloat32POD, 3, {points}, 0, "interpretation=point"),
                 array<int32_t>(".faceIndices", Alembic::Util::kInt32POD, 1, {indices}),
                 array<int32_t>(".faceCounts", Alembic::Util::kInt32POD, 1, {counts}),
                 compound("uv",
                          {array<float>(".vals", Alembic::Util::kFloat32POD, 2, {uvs}),
                           array<uint32_t>(".indices", Alembic::Util::kUint32POD, 1, {uvIndices})},
                          "podName=float32_t;podExtent=2;geoScope=fvr;isGeomParam=true;interpretation=vector")},
                "schema=" + schema)},
      {},
      {}});
  return write(archive);
}

}  // namespace

int main(int argc, char** argv) {
  // The default 708 gives 2 × 708 × 708 = 1,002,528 triangles.
  const int32_t side = argc > 1 ? std::atoi(argv[1]) : 708;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  // The process id keeps runs at the same time from overwriting each other's files.
  const std::string stem = "/tmp/alembic_voxel_bench_" + std::to_string(getpid());
  const std::string abc = stem + ".abc", klmesh = stem + ".klmesh";
  {
    // The block frees the archive's bytes before anything is timed, and the temporary stream
    // closes at the end of its statement, so the file is complete when it is opened below.
    const Bytes bytes = gridArchive(side);
    std::ofstream(abc, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  {
    // The cache file is made from the archive just written, at the same frame 0 the timed loop
    // selects, so both sides load the same mesh. An ErrorCode that tests true means failure.
    KUtils::AlembicMeshFile source;
    if (KUtils::ErrorCode error = source.init(abc.c_str())) {
      std::fprintf(stderr, "cannot read %s: %s\n", abc.c_str(), error.toString().ptr());
      return 1;
    }
    source.setCurrentFrame(0);
    if (KUtils::ErrorCode error = source.saveMeshFile(klmesh.c_str())) {
      std::fprintf(stderr, "cannot write %s: %s\n", klmesh.c_str(), error.toString().ptr());
      return 1;
    }
  }
  std::printf("%d x %d quads (%.2f M triangles)\n", side, side, 2.0 * side * side / 1e6);
  // Index 0 is the Alembic archive and index 1 the mesh cache file, here and in triangles.
  double best[2] = {1e30, 1e30};
  uint64_t triangles[2] = {0, 0};
  for (int round = 0; round < rounds; ++round) {
    // Both kinds run in every round, so a slow spell of the machine is less likely to fall on one
    // side alone.
    for (int kind = 0; kind < 2; ++kind) {
      // Started before the file object is made, so construction and opening count; the object's
      // destruction comes after the time is taken and does not.
      const Clock::time_point start = Clock::now();
      std::unique_ptr<KUtils::MeshFile> file;
      if (kind == 0)
        file = std::make_unique<KUtils::AlembicMeshFile>();
      else
        file = std::make_unique<KUtils::DefMeshFile>();
      if (file->init(kind == 0 ? abc.c_str() : klmesh.c_str())) return 1;
      file->setCurrentFrame(0);
      for (int32_t i = 0; i < file->getNumVoxels(); ++i) {
        if (!(file->getVoxelFlags(i) & KUtils::kVoxelMesh)) continue;
        KUtils::MeshVoxel* voxel = file->getVoxel(i, nullptr);
        if (!voxel) return 1;
        // Read before the voxel is released. The sum runs over all rounds and is divided by rounds
        // when printed, so five loads of 1,002,528 add up to 5,012,640 and print as 1,002,528.
        triangles[kind] += voxel->getChannel(KUtils::ChannelId::kTriangles)->numElements;
        file->releaseVoxel(voxel, nullptr);
      }
      // The fastest round is kept, since other work on the machine can only add time.
      best[kind] = std::min(best[kind], seconds(start));
    }
  }
  std::printf("Alembic archive   %8.1f ms  (%llu triangles)\n", 1e3 * best[0],
              static_cast<unsigned long long>(triangles[0] / rounds));
  std::printf("mesh cache file   %8.1f ms  (%llu triangles)\n", 1e3 * best[1],
              static_cast<unsigned long long>(triangles[1] / rounds));
  // Above 1 the archive is slower: 30 ms against 20 ms prints 1.50.
  std::printf("ratio             %8.2f\n", best[0] / best[1]);
  std::remove(abc.c_str());
  std::remove(klmesh.c_str());
  return 0;
}
