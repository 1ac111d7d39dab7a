// Fuzz target of the Alembic mesh file: the input is a whole archive,
// opened through the mesh file object. Every voxel is loaded at two frames
// (normals smoothed, and with motion blur sub-samples), released, and the
// counts and bounds asked for; the input's size picks the sample mode, the
// velocity source, exact or stored bounds and the hair and particle
// settings.
#include <cstdint>
#include <cstdio>
#include <string>

#include "alembic/alembic_mesh_file.h"
#include "fuzz_scratch.h"
#include "meshfiles/mesh_voxel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = fuzzScratchPath("alembic_mesh_fuzz", ".abc");
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  KUtils::AlembicMeshFile file;
  file.setNormalsMode(1, size % 2 ? 180.0f : 45.0f);
  file.recordOptions().motionBlur = static_cast<int32_t>(size % 3 == 0);
  file.recordOptions().motionSamples = 2;
  file.recordOptions().instancing = 1;
  file.recordOptions().optionBlock[1] = 0;  // no refinement: its cost is not the reader's
  file.recordOptions().sampleMode = static_cast<int32_t>(size % 2);
  file.recordOptions().velocitySource = static_cast<int32_t>(size % 3);
  file.recordOptions().objectKinds = 15 | 0x10;
  file.setBoundsFromPoints(static_cast<int32_t>(size % 5 == 0));
  file.setDefaultHairWidth(size % 7 == 0 ? 2.0f : 1.0f);
  file.setDefaultPointWidth(size % 11 == 0 ? 0.5f : 1.0f);
  file.setHairBoundsGrowth(static_cast<int32_t>(size % 13 == 0));
  file.setParticleNormals(1);
  if (file.init(path.c_str())) return 0;
  for (const float frame : {0.0f, 1.5f}) {
    file.setCurrentFrame(frame);
    (void)file.getPrimitiveCount(0xFFFFFFFFu);
    bool velocities = false;
    (void)file.checkHasVelocities(velocities);
    for (int32_t i = 0; i < file.getNumVoxels() && i < 64; ++i) {
      (void)file.getVoxelBBox(i);
      for (const int32_t code : {0, 0x20001}) {
        KUtils::MeshVoxel* voxel = file.getVoxel(i, code, nullptr, nullptr);
        file.releaseVoxel(voxel, nullptr);
      }
    }
  }
  return 0;
}
