#pragma once
// The versioned block of reader parameters an Alembic mesh file takes
// before init, and the plug-in settings the scene hands a mesh file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "alembic/counted_handle.h"
#include "meshfiles/mesh_sets_data.h"

namespace KUtils {

class AbcArchiveCache;
class RefinementBudget;

class MeshFile;

// A field is read only when `version` is at least the version named beside
// it; a block older than 0x100 gives nothing.
struct AlembicReaderParams {
  static constexpr int32_t kCurrentVersion = 0x113;

  int32_t version = kCurrentVersion;
  int32_t sortVoxels = 0;  // 0x100
  // 0x100. Bit value 2 negates read normals, 4 reverses triangle winding.
  int32_t flagWord = 0;
  // 0x100. Receives the file's frame offset when present.
  float* frameOffsetOut = nullptr;
  const char* velocityName = nullptr;  // 0x102
  const char* storedText = nullptr;    // 0x103
  int32_t subdivideMeshes = 0;         // 0x103
  // 0x103. Subdivision ints 1 to 4 (the second is the level), then 5.
  std::array<int32_t, 4> subdivision{0, 1, 1, 0};
  int32_t subdivisionLast = 1;
  int32_t instancing = 0;  // 0x104
  // 0x105. A magnitude above 1 makes the bounds come from the points.
  float velocityMultiplier = 1.0f;
  int32_t motionBlur = 0;  // 0x106, the four
  int32_t motionSamples = 1;
  float shutterLength = 1.0f;
  float shutterCentre = 0.5f;
  int32_t hairBoundsGrowth = 0;      // 0x107
  int32_t alembicMode = 0;           // 0x108
  int32_t velocitySource = 0;        // 0x109
  int32_t loadMask = 15;             // 0x110
  int32_t useAlembicVisibility = 1;  // 0x111
  int32_t particleUseNormals = 0;    // 0x112
  CountedHandle<MeshSetsData> referenceSets;  // 0x113
};

// The layout callers built against.
static_assert(offsetof(AlembicReaderParams, sortVoxels) == 4);
static_assert(offsetof(AlembicReaderParams, flagWord) == 8);
static_assert(offsetof(AlembicReaderParams, frameOffsetOut) == 16);
static_assert(offsetof(AlembicReaderParams, velocityName) == 24);
static_assert(offsetof(AlembicReaderParams, storedText) == 32);
static_assert(offsetof(AlembicReaderParams, subdivideMeshes) == 40);
static_assert(offsetof(AlembicReaderParams, subdivision) == 44);
static_assert(offsetof(AlembicReaderParams, subdivisionLast) == 60);
static_assert(offsetof(AlembicReaderParams, instancing) == 64);
static_assert(offsetof(AlembicReaderParams, velocityMultiplier) == 68);
static_assert(offsetof(AlembicReaderParams, motionBlur) == 72);
static_assert(offsetof(AlembicReaderParams, shutterCentre) == 84);
static_assert(offsetof(AlembicReaderParams, hairBoundsGrowth) == 88);
static_assert(offsetof(AlembicReaderParams, alembicMode) == 92);
static_assert(offsetof(AlembicReaderParams, velocitySource) == 96);
static_assert(offsetof(AlembicReaderParams, loadMask) == 100);
static_assert(offsetof(AlembicReaderParams, useAlembicVisibility) == 104);
static_assert(offsetof(AlembicReaderParams, particleUseNormals) == 108);
static_assert(offsetof(AlembicReaderParams, referenceSets) == 112);
static_assert(sizeof(AlembicReaderParams) == 128);

// Objects of one kind of geometry a `GeomMeshFile` plug-in leaves out (an
// exclude list) or keeps alone (an include list), by name or id. A name is
// an object's short name, its full path or the path of a group above it.
struct VoxelVisibilityList {
  int32_t include = 0;
  std::vector<std::string> names;
  std::vector<int32_t> ids;
  bool empty() const { return names.empty() && ids.empty(); }
};

// What a `GeomMeshFile` plug-in asks of the file it names: the file's own
// setters' values and the block's. A mesh cache file takes none of them.
struct MeshFileReaderSettings {
  int32_t normalsMode = 0;
  float smoothAngle = 30.0f;
  int32_t boundsFlags = 0;
  int32_t previewFaces = 10000;
  int32_t faceSetMode = 1;
  int32_t useFullNames = 0;
  int32_t firstMapChannel = -1;
  float hairWidthMultiplier = 1.0f;
  float particleWidthMultiplier = 1.0f;
  std::string velocityName;
  // The archive object whose subtree is read; empty: the whole archive.
  std::string objectPath;
  // 0: the archive's object transforms are ignored (the node places it).
  int32_t useAlembicTransform = 1;
  // Resolved paths of the archives layered over the file, in order.
  std::vector<std::string> layers;
  // Meshes, hair and particles.
  std::array<VoxelVisibilityList, 3> visibilityLists;
  // The detail multi-resolution voxels are read at: larger values less.
  float pixelScale = 1.0f;
  // The entries of the block's reference sets as text, one a line.
  std::string referenceSetsKey;
  // Where the file opens its archives when set (not owned).
  AbcArchiveCache* archiveCache = nullptr;
  // What the file's refinements may make in all, shared by the workers of
  // its load (not owned); null: only each object's own bound holds.
  RefinementBudget* refinementBudget = nullptr;
  // The frames per second of the scene the file plays in: an archive's
  // samples, kept in seconds, become that scene's frames.
  float frameRate = 24.0f;
  // The text pointers of the block are filled from the strings above when
  // the settings are applied.
  AlembicReaderParams block;
};

// Hands the settings to an Alembic file before its init; other files are
// left alone.
void applyReaderSettings(MeshFile& file, const MeshFileReaderSettings& settings);
// Frames per second of an opened Alembic file's own sampling (0 when it
// reads no regular sampling); 0 for other files.
double sampledFrameRateOf(const MeshFile& file);

}  // namespace KUtils
