#pragma once
// Explicit geometry of a parsed scene: `GeomStaticMesh` triangle meshes and
// `GeomMayaHair` strands become geometry of a bottom-level structure. The
// structure is made and registered at once, one per plug-in and cache key;
// its geometry is read by parallel tasks on the asynchronous task manager
// and handed over by whichever task finishes last.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kldx/accel/geometry_desc.h"
#include "kldx/material_records/material_users.h"
#include "kldx/params/param_readers.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/storage/shared_array.h"

namespace kldx {

class AsyncTaskManager;
class BLASWrapper;
class TLASWrapper;

// Displacement and subdivision of a mesh, as its structure keeps them: the
// subdivision mode is -1 for a displaced mesh, 0 for none, 1 to 5 levels.
using DisplacementSettings = DisplacementBlock;

// The UV-set names of the material manager: one id per channel name.
class UVSetNames {
 public:
  virtual int32_t uvSetId(const char* name) = 0;

 protected:
  ~UVSetNames() = default;
};

// Where a displaced structure is registered for the displacement pass with
// its displacement texture: the scene marks it dirty and lists it.
class DisplacedGeometry {
 public:
  virtual void addDisplaced(int32_t textureId, BLASWrapper* blas) = 0;
  // A structure listed already is displaced again by the next frame update.
  virtual void markDisplacedDirty(BLASWrapper* blas) = 0;

 protected:
  ~DisplacedGeometry() = default;
};

// The scene's counts of unique geometry, added to by the loading tasks.
struct GeometryStatistics {
  std::atomic<int64_t> uniqueVertices{0};
  std::atomic<int64_t> uniqueFaces{0};
  // The host kind of the scene's exporter, carried by every UV stream.
  int32_t hostKind = 0;
};

// What one node's geometry load produced.
struct GeometryLoadResult {
  // Every structure handed out by the load.
  std::vector<BLASWrapper*>* blases = nullptr;
  bool animated = false;
  // Filled by a failed mesh-file load; may be null.
  KUtils::ErrorCode* error = nullptr;
  // The geometry plug-ins the animation pass reads again; may be null.
  std::unordered_set<const RendererPlugin*>* reread = nullptr;
};

// The structures made for one loaded file, by cache key.
struct GeometryCacheEntry {
  BLASWrapper* blas = nullptr;
  bool animated = false;
};
using GeometryCache = std::unordered_map<std::string, GeometryCacheEntry>;

// What the loaded file gives its geometry.
struct GeometryAsset {
  GeometryCache& cache;
  KUtils::CharString sourceName;
  // 0 when the scene comes from Maya, Modo or Cinema 4D, else 1: the map
  // channel that is the default UV set.
  int32_t defaultChannel = 1;
};

// The map channel that is the default UV set of a file's meshes: 0 for a
// USD stage, whose translations put its texture coordinates first (a
// colour primvar beside them in channel 1 must not take their place), else
// 1 by the host's convention (0 for Maya, Modo and Cinema 4D).
int32_t defaultMapChannel(const char* sourcePath, int32_t hostConvention);

struct MeshLoadingServices {
  TLASWrapper& topLevel;
  AsyncTaskManager& tasks;
  GeometryStatistics& statistics;
  MaterialUsers* materials = nullptr;
  UVSetNames* uvSets = nullptr;
  DisplacedGeometry* displaced = nullptr;
};

// The parts of one `GeomStaticMesh` that its reading tasks fill, each task
// one part, and the mesh assembled from them once all are read.
class StaticMeshReader {
 public:
  static constexpr int kParts = 5;
  // `defaultChannel` is the map channel that is the default UV set.
  StaticMeshReader(const RendererPlugin* plugin, double time, int32_t defaultChannel, int32_t hostKind,
                   UVSetNames* uvSets);
  // 0 vertices, 1 faces, 2 normals, 3 face normals, 4 map channels.
  void read(int part);
  // Nothing when the mesh has no vertices or triangles, or only material
  // ids of -1.
  std::optional<MeshGeometryDesc> assemble(int32_t subdivisionMode, bool keepCpuPositions);

 private:
  MeshStream stream(int32_t kind, std::vector<KUtils::Vector> data, std::vector<int32_t> indices) const;
  void readMapChannels();

  const RendererPlugin* plugin_;
  double time_;
  int32_t defaultChannel_;
  int32_t hostKind_;
  UVSetNames* uvSets_;
  // Copied out of the plug-in by each part's task, so that the copies of a
  // large mesh are made side by side rather than by the assembling task.
  std::vector<KUtils::Vector> vertices_;
  std::vector<int32_t> faces_;
  std::vector<KUtils::Vector> normals_;
  std::vector<int32_t> faceNormals_;
  KUtils::SharedArray<KUtils::Vector> elementVectors_;
  std::vector<MeshStream> channels_;
};

// The same for `GeomMayaHair` strands.
class MayaHairReader {
 public:
  static constexpr int kParts = 7;
  MayaHairReader(const RendererPlugin* plugin, double time);
  // 0 strand counts, 1 vertices, 2 widths, 3 strand UVW, 4 colours,
  // 5 incandescence, 6 transparency.
  void read(int part);
  HairGeometryDesc assemble();

 private:
  const RendererPlugin* plugin_;
  double time_;
  KUtils::SharedArray<int> counts_;
  KUtils::SharedArray<KUtils::Vector> vertices_;
  KUtils::SharedArray<float> widths_;
  KUtils::SharedArray<KUtils::Vector> uvw_;
  KUtils::SharedArray<KUtils::Color> colours_;
  KUtils::SharedArray<KUtils::Color> incandescence_;
  KUtils::SharedArray<KUtils::Color> transparency_;
};

// The cache key of a geometry: its name, with the subdivision mode and time
// when either is not zero.
std::string geometryCacheKey(const char* name, int32_t subdivisionMode, double time);

// The structure of a `GeomStaticMesh` or `GeomMayaHair` plug-in (`wrapper`,
// when given, is the plug-in that wrapped it), made and queued for loading
// unless the asset's cache holds one for the key. Null without a plug-in.
BLASWrapper* getOrCreateGeometryBLAS(const MeshLoadingServices& services, const RendererPlugin* plugin,
                                     const RendererPlugin* wrapper, double time,
                                     const DisplacementSettings& displacement, int32_t morphMode, GeometryAsset& asset,
                                     GeometryLoadResult& result);

// Queues the reading tasks of one mesh or hair plug-in into `blas`.
void loadStaticMeshAsync(const MeshLoadingServices& services, BLASWrapper* blas, const RendererPlugin* plugin,
                         double time, int32_t defaultChannel, bool animated);

// Per strand, the index of its first vertex.
std::vector<int32_t> computeStrandOffsets(const std::vector<int32_t>& verticesPerStrand);

// Per vertex, the direction along its strand scaled by the vertex's width
// (at least 1e-6; a missing width counts as 0). A strand of one vertex, and
// vertices no strand reaches, get a zero tangent.
std::vector<KUtils::Vector> computeTangents(const std::vector<int32_t>& verticesPerStrand,
                                            const std::vector<KUtils::Vector>& vertices,
                                            const std::vector<float>& widths);

}  // namespace kldx
