#pragma once
// The one entry through which a geometry plug-in a node, fur or light refers
// to becomes bottom-level structures: wrappers are followed down to the mesh
// they wrap, displacement settings read, and then an explicit mesh or hair
// loaded, or a mesh-file proxy loaded from disk at its chosen frame.

#include <cstdint>
#include <optional>

#include "alembic/alembic_reader_params.h"
#include "displaced_mesh.h"
#include "mesh_loading.h"
#include "kutils/strings/charstring.h"

namespace kldx {

// How a mesh-file proxy plays its frames.
struct MeshFileAnimSettings {
  float speed = 1.0f;
  int32_t type = 0;  // 0 loop, 1 once, 2 ping-pong, 3 still
  float offset = 0.0f;
  int32_t overrideMode = 0;
  float frame = 0.0f;
  int32_t start = 0;
  int32_t length = 0;
  bool useAlembicOffset = false;
  double time = 0.0;
  int32_t morphMode = 0;
};

// The axis and scale a mesh-file proxy asks its node to apply. Going in:
// where the node loading it places the file in the world, its axis and
// scale applied after that when `placedByAxis` (a node without a transform
// of its own); multi-resolution files choose their detail for the camera
// seen from there.
struct ProxySettings {
  int32_t flipAxis = 0;
  float scale = 1.0f;
  std::optional<KUtils::Transform> placement;
  bool placedByAxis = false;
};

// The asset importer's side of mesh files.
class MeshFileImport {
 public:
  // The path of a mesh file named in the scene, resolved for its asset.
  virtual KUtils::CharString resolvePath(const char* file) = 0;
  // Loads a `.klmesh` or Alembic file; the first structure, or null with
  // `result.error` filled. Every structure it hands out goes to the
  // result's table. `hostConvention` is 0 for scenes from Maya, Modo and
  // Cinema 4D. `placement`, when given, is where the file stands in the
  // world as its detail is chosen.
  virtual BLASWrapper* loadKLMesh(const char* path, const MeshFileAnimSettings& animation, GeometryLoadResult& result,
                                  bool hostConvention, const DisplacementSettings& displacement,
                                  const KUtils::MeshFileReaderSettings& reader,
                                  const KUtils::Transform* placement) = 0;

 protected:
  ~MeshFileImport() = default;
};

struct GeometryEntryServices {
  const MeshLoadingServices& meshes;
  const DisplacementScene& displacement;
  // Null: mesh-file proxies fail to load.
  MeshFileImport* meshFiles = nullptr;
};

// What a `GeomMeshFile` plug-in asks of the reader of its file at `time`.
KUtils::MeshFileReaderSettings readMeshFileReaderSettings(const RendererPlugin* plugin, double time);

// The first structure of the geometry `plugin`, or null. `morphMode` is the
// mode the node's attributes asked for; it is used once and reset to 0.
// `hostConvention` is 0 for scenes from Maya, Modo and Cinema 4D.
// `meshFrame`, when given, times mesh-file animation (the scene's frame at
// its own frame rate, or a live session's frame); else `time` does.
BLASWrapper* loadGeomMeshFile(const GeometryEntryServices& services, const RendererPlugin* plugin, int32_t& morphMode,
                              double time, GeometryAsset& asset, int32_t hostConvention, GeometryLoadResult& result,
                              ProxySettings& proxy, const double* meshFrame = nullptr);

// Time rounded to whole units through milliseconds, as geometry reads it.
double geometryTime(double time);

// The frame of a mesh-file proxy at `time`; sets `animated` when the
// animation settings make the geometry change over time.
int32_t meshFileFrame(const MeshFileAnimSettings& animation, bool& animated);

// The animation parameters of a `GeomMeshFile` plug-in at time `t` (and
// `t` as the animation's time).
MeshFileAnimSettings readMeshFileAnimSettings(const RendererPlugin* plugin, double t);
// The frame to read of an opened mesh file of `count` frames, an Alembic
// file's own offset `alembicOffset` (0 for others); sets `animated` when
// the file has several frames.
float meshFileFrameOf(const MeshFileAnimSettings& animation, int32_t count, float alembicOffset, bool& animated);

}  // namespace kldx
