#pragma once
// Uniform refinement of a voxel's triangle mesh through OpenSubdiv
// (Catmull-Clark, Loop or bilinear): the positions, the velocities and every
// map channel, the channels refined as meshes of their own in parallel with
// the geometry on a thread manager's workers.
#include <cstdint>
#include <memory>

#include "meshfiles/mesh_info.h"

namespace KUtils {

class ThreadManager;

// The settings a mesh file keeps for subdivision.
struct SubdivisionParams {
  int32_t scheme = 0;
  int32_t level = 1;
  int32_t mapBorderMode = 1;
  int32_t keepGeometryBorders = 0;
  int32_t smoothMapChannels = 1;
};

// Receives the subdivider's warnings and errors.
class SubdivisionLogger {
 public:
  virtual ~SubdivisionLogger() = default;
  virtual void warning(const char* text) = 0;
  virtual void error(const char* text) = 0;
};

enum SubdivisionScheme : int32_t { kCatmullClark = 0, kLoop = 1, kBilinear = 2 };

// How boundary vertices refine: along their boundary curve only, with the
// vertices of a single face also kept as sharp corners, or not at all: the
// faces at a border (but for its explicitly sharp corners) are left out,
// their vertices still shaping the faces inside.
enum BoundaryInterpolation : int32_t { kBoundaryEdgeOnly = 0, kBoundaryEdgeAndCorner = 1, kBoundaryNone = 2 };

struct SubdivisionRequest {
  MeshInfoSubdiv* mesh = nullptr;
  // Optional: a second view of the same triangles (a rest pose, say) whose
  // vertices are refined with the mesh's topology; left alone when its
  // triangles differ.
  MeshInfoSubdiv* referenceMesh = nullptr;
  // 0 Catmull-Clark, 1 Loop, 2 bilinear; others Catmull-Clark.
  int32_t scheme = 0;
  // Uniform levels; the refiner keeps the low 4 bits.
  int32_t level = 0;
  // 0 none, 1 pin seams, 2 pin every map-channel border.
  int32_t mapBorderMode = 0;
  // Non-zero: regular boundary vertices become infinitely sharp corners.
  int32_t keepGeometryBorders = 0;
  BoundaryInterpolation boundary = kBoundaryEdgeOnly;
  const char* meshName = nullptr;
  SubdivisionLogger* logger = nullptr;
  // Non-zero: map channels take the geometry's creases and corners and pin
  // borders by mapBorderMode; zero: every map-channel vertex is pinned.
  int32_t smoothMapChannels = 0;
};

class MeshInfoSubdivider {
 public:
  virtual ~MeshInfoSubdivider() = default;
  // Null runs the work on a manager made for the call. False when the
  // geometry could not be refined: the mesh and its channels are left as
  // they were (a refined mesh may keep its counts, or have no faces left).
  virtual bool subdivide(ThreadManager* manager) = 0;
  virtual void chooseScheme(const SubdivisionRequest& request) = 0;
};

std::unique_ptr<MeshInfoSubdivider> newMeshInfoSubdivider();

// Whether `triangles` refined `level` times (each level makes at most six
// triangles of one; the level's low four bits count) keeps its corners
// within 32-bit indices.
bool subdivisionFits(int64_t triangles, int32_t level);

// The most triangles `triangles` make refined `level` times by `scheme`:
// Loop makes four of each at every level; the others make at most six of
// each at the first (a polygon of n sides, n - 2 triangles, gives n quads)
// and four of each after. Held to INT64_MAX / 2.
int64_t mostRefinedTriangles(int64_t triangles, int32_t level, int32_t scheme);

class MeshVoxel;
// The voxel's mesh refined into a new voxel of its geometry channels (its
// whole-voxel channels stay behind), leaving the voxel untouched: how a
// voxel that others share through a file's cache is refined. Null without
// channels 0 and 1.
std::unique_ptr<MeshVoxel> subdividedCopy(const MeshVoxel& voxel, const SubdivisionParams& params,
                                          ThreadManager* manager);

}  // namespace KUtils
