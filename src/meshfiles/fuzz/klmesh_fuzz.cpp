// Fuzz target of the mesh cache reader: the input is a whole file, opened
// through the mesh file object. Every frame's voxels are counted and
// loaded (at level 0 and at a level the input picks), the preview voxel is
// filtered and its sets data read.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_scratch.h"
#include "meshfiles/def_mesh_file.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_voxel.h"

namespace {

// A camera that asks for every level of multi-resolution voxels nearby.
struct Camera final : KUtils::MeshViewObject {
  float selectionValue(const float centre[4]) const override { return centre[0] + centre[1] + centre[2]; }
  void viewParameters(uint8_t, float& a, float& b, float position[4]) const override {
    a = 0.5f;
    b = 1.0f;
    position[0] = position[1] = position[2] = position[3] = 0.0f;
  }
};

struct NameResolver final : KUtils::MeshObjectResolver {
  KUtils::MeshObjectRecord resolveObject(const char* name) override {
    KUtils::MeshObjectRecord record{};
    record[0] = static_cast<uint8_t>(name[0]);
    return record;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = fuzzScratchPath("klmesh_fuzz", ".klmesh");
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  KUtils::DefMeshFile file;
  if (file.init(path.c_str())) return 0;
  NameResolver resolver;
  file.setObjectResolver(&resolver);
  KUtils::MeshBitSet mask = KUtils::MeshBitSet::ofSize(64);
  for (uint32_t i = 0; i < 64; i += 3) mask.set(i);
  file.setPreviewTriangleMask(mask);
  file.setPreviewHairMask(mask);
  file.setPreviewParticleMask(mask);
  const int32_t level = static_cast<int32_t>(size % 3);
  for (int32_t frame = 0; frame < file.getNumFrames() && frame < 4; ++frame) {
    file.setCurrentFrame(static_cast<float>(frame) + 0.5f);
    (void)file.getPrimitiveCount(0xFFFFFFFFu);
    bool velocities = false;
    (void)file.checkHasVelocities(velocities);
    (void)file.getObjectRecord(0);
    const Camera camera;
    file.setSelectionValues(&camera);
    for (int32_t pass = 0; pass < 3; ++pass) {
      const int32_t requested = pass == 1 ? level : 0;
      file.setRequestedLevel(&requested);
      for (int32_t i = 0; i < file.getNumVoxels() && i < 64; ++i) {
        KUtils::ErrorCode error;
        KUtils::MeshVoxel* voxel = file.getVoxel(i, nullptr, pass == 2 ? &camera : nullptr, error);
        if (voxel) file.releaseVoxel(voxel, nullptr);
      }
    }
  }
  file.close();
  std::remove(path.c_str());
  return 0;
}
