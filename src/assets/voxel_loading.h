#pragma once
// Reading the mesh and hair voxels of a proxy mesh file on worker threads
// and turning each into a geometry description of its group: positions,
// normals, map channels, face material ids and edge visibility, or strands. Each worker opens its own
// mesh file and takes voxels from a shared counter.
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "kldx/accel/geometry_desc.h"

namespace KUtils {
class MeshFile;
struct MeshFileReaderSettings;
class MeshInterface;
class MeshViewObject;
class MeshVoxel;
class InflationBudget;
class RefinementBudget;
struct SubdivisionParams;
class ThreadManager;
}  // namespace KUtils

namespace kldx {

class BLASWrapper;
class SmallVoxelBatch;
class UVSetNames;

// The names of a file's UV and colour sets by map channel number.
struct MeshSetMaps {
  std::unordered_map<int32_t, std::string> channelNames;
};

// Fills the channel names from a preview voxel's set data (channel 8); a
// null voxel or one without set data leaves them as they are.
void buildMeshSetMaps(MeshSetMaps& maps, const KUtils::MeshVoxel* voxel);

struct VoxelLoadItem {
  int32_t voxel = 0;
  BLASWrapper* group = nullptr;
  int32_t mainMapChannel = 0;
};

// One worker's counts and times (nanoseconds).
struct VoxelLoadCounters {
  int32_t voxels = 0;
  int64_t vertices = 0;
  int64_t faces = 0;
  int64_t fetchTime = 0;
  int64_t geometryTime = 0;
  int64_t releaseTime = 0;
  // Voxels the file could not give, and the first one's reason.
  int32_t failed = 0;
  std::string firstFailure;

  VoxelLoadCounters& operator+=(const VoxelLoadCounters& other);
};

// The geometry description of a loaded voxel, or false when it lacks
// positions or faces. `setIds` gives UV-set names their ids; may be null.
// The geometry is placed by `placement`'s transform (an instance drawing its
// source's geometry), by the voxel's own when null.
bool describeVoxel(const KUtils::MeshVoxel& voxel, int32_t index, int32_t mainMapChannel, const MeshSetMaps& maps,
                   UVSetNames* setIds, MeshGeometryDesc& desc, const KUtils::MeshVoxel* placement = nullptr);

// The strands of a loaded hair voxel (points, points per strand, widths),
// or false when it has no strands that fit its points. Placed as
// describeVoxel places a mesh.
bool describeHairVoxel(const KUtils::MeshVoxel& voxel, int32_t index, HairGeometryDesc& hair,
                       const KUtils::MeshVoxel* placement = nullptr);

// How the voxels of a load are read and refined.
struct VoxelRefinement {
  // The camera multi-resolution voxels are assembled for; null: their base
  // level.
  const KUtils::MeshViewObject* view = nullptr;
  // Above 1 the view asks less detail of them, below 1 more.
  float lodFactor = 1.0f;
  // Set: every mesh voxel is subdivided (a copy: the file's cached voxel
  // stays as it was read).
  const KUtils::SubdivisionParams* subdivision = nullptr;
  // What the file's refinements may make in all; null: only each voxel's
  // own bound holds.
  KUtils::RefinementBudget* budget = nullptr;
  // What the drawn voxels may inflate to in all; null: only each voxel's
  // own bound holds.
  KUtils::InflationBudget* inflation = nullptr;
};

// Reads, converts and releases one voxel; `refiners` runs its subdivision
// (null: a pool made for the voxel). A small mesh voxel goes into `batch`
// when given (its caller adds the batch), else to its group alone.
void convertVoxel(const VoxelLoadItem& item, UVSetNames* setIds, const MeshSetMaps& maps,
                  KUtils::MeshInterface& file, VoxelLoadCounters& counters, const VoxelRefinement& refinement = {},
                  KUtils::ThreadManager* refiners = nullptr, SmallVoxelBatch* batch = nullptr);

// The refined triangles one load may make, its files together: what half
// the memory the program may take (the machine's, or what it does not hold
// yet of a data or address-space limit) keeps at the bytes a refined
// triangle costs from refinement to structure, and never past what one
// voxel may make.
int64_t refinedTrianglesPerLoad();

struct VoxelLoadJob {
  UVSetNames* setIds = nullptr;
  const MeshSetMaps* maps = nullptr;
  int32_t threadCount = 1;
  std::string path;
  const std::vector<VoxelLoadItem>* items = nullptr;
  float frame = 0.0f;
  // The settings every worker's file is opened with; null: the defaults.
  const KUtils::MeshFileReaderSettings* reader = nullptr;
  VoxelRefinement refinement;
  // The refined triangles the file may make in all, the voxels of mesh
  // caches and the objects of archives together, where the job's
  // refinement names no budget (one a load's files share).
  int64_t refinedTriangleLimit = refinedTrianglesPerLoad();
};

// Runs the job on `threads` workers of `pool` (null: the calling thread)
// and waits for them; the counters summed over the workers.
VoxelLoadCounters loadVoxels(const VoxelLoadJob& job, KUtils::ThreadManager* pool);

}  // namespace kldx
