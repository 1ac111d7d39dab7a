#pragma once
// The scatter object kind as the scene uses it: the scatter library makes
// the objects and fills them from their scatter plug-ins. It lives above
// the scene, so the scene reaches it through this role, and the objects
// reach the scene's instances through `ScatterScene`.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kldx/movable_uid.h"
#include "kldx/params/param_readers.h"
#include "kldx/scene/materials/texture_bake.h"
#include "kutils/maths/vector.h"

namespace kldx {

class MovableObject;
class ObjectScene;
struct PropertyCopyContext;

// One triangle of a top-level instance as a scatter target reads it, in
// the instance's own space.
struct ScatterMeshTriangle {
  std::array<KUtils::Vector, 3> corners;
  // Zero when the geometry has no vertex normals.
  std::array<KUtils::Vector, 3> normals{};
  // The geometry's texture coordinates (w 0 for two components).
  std::array<KUtils::Vector, 3> uvw{};
  bool hasNormals = false;
  bool hasUvs = false;
  // The geometry's material id, or the triangle's own.
  int32_t materialId = 0;
};

// An image in four floats per pixel, its bottom row first (so v grows with
// the row, as the scene's textures are read).
struct ScatterMapImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> rgba;
};

// A map's shading graph as the scene made it; the graph goes with the
// last holder.
class ScatterMapGraph {
 public:
  virtual ~ScatterMapGraph() = default;
};

// A copy of an instance: at `world`, carrying `id` as its user id; with a
// non-empty `visibleTriangles` (32-bit words, the first triangle in the most
// significant bit) only the triangles whose bit is set are hit.
struct ScatterCopy {
  KUtils::Transform world{KUtils::Matrix::identity(), {}};
  uint32_t id = 0;
  std::span<const uint32_t> visibleTriangles;
};

struct ScatterInstanceMesh {
  KUtils::Transform world{KUtils::Matrix::identity(), {}};
  std::vector<ScatterMeshTriangle> triangles;
};

// What a scatter object asks of the scene: its targets' triangles and new
// instances of its models' geometry. The GPU scene implements it.
class ScatterScene {
 public:
  virtual ObjectScene& objects() = 0;
  // Whether the scene's up axis is +Y.
  virtual bool yUp() const = 0;
  // False for an id without an instance or whose geometry holds no
  // triangles the CPU can read.
  virtual bool instanceMesh(int32_t instance, ScatterInstanceMesh& out) = 0;
  // The local bounds of the instance's geometry and its world transform.
  virtual bool instanceBounds(int32_t instance, BoundingBox& local, KUtils::Transform& world) = 0;
  // The triangles of the instance's geometry, which a triangle mask covers
  // geometry after geometry (its child parts' after its own); 0 for an
  // unknown instance.
  virtual int32_t instanceTriangleCount(int32_t instance) = 0;
  // Per triangle of the instance's geometry, in the mask's order, the
  // element (connected piece) it belongs to; empty when the geometry keeps
  // no pieces.
  virtual std::vector<int32_t> instanceElements(int32_t instance) = 0;
  // New visible instances of the source instance's geometry and material,
  // one per copy, appended to `placed` in order (-1 for each refused, and
  // for all when the source is unknown or must not be copied).
  virtual void addInstancesOf(int32_t source, std::span<const ScatterCopy> copies, std::vector<int32_t>& placed) = 0;
  // A copy of the light at `node` placed at `world`, outside the tree; its
  // light slot, or -1 when the node holds no finite light.
  virtual int32_t copyLight(MovableUID node, const KUtils::Transform& world) = 0;
  // Level 0 of the image file a map names (resolved as the scene's
  // bitmaps are); false, with the loader's message logged, when it cannot
  // be read.
  virtual bool loadMapImage(const std::string& file, ScatterMapImage& out) = 0;
  // A shading graph of texture parameter `parameter` of `plugin` read as a
  // colour, with the UVW generators and transforms its textures name;
  // null when the parameter names no texture or the graph cannot be
  // evaluated. The graph reaches the devices with the scene's next
  // shading upload (a scene load's ends with one).
  virtual std::shared_ptr<const ScatterMapGraph> createMapGraph(const RendererPlugin* plugin,
                                                                const char* parameter) = 0;
  // Bakes the graph's colour over the rectangle of `params` into `texels`
  // (four floats per texel, rows of `rowPitch` floats); false, with nothing
  // baked, while the devices lack the graph or where the scene cannot bake.
  virtual bool bakeMapGraph(const ScatterMapGraph& graph, const TextureBakeParams& params,
                            std::vector<float>& texels, int32_t& rowPitch) = 0;

 protected:
  ~ScatterScene() = default;
};

class ScatterObjectKind {
 public:
  // A new scatter object at `node`; the caller attaches it to the node.
  virtual MovableObject* createObject(ScatterScene& scene, MovableUID node) = 0;
  // Sets the object's properties and lists from its scatter plug-in's
  // parameters.
  virtual void loadPluginParams(MovableObject& object, RendererPlugin* plugin, const PropertyCopyContext& context) = 0;
  // Links a loaded object to the scene objects its plug-in references:
  // ids entry for entry of the plug-in's "targets", "models" and
  // "area_modifiers" (-1 for no scene object), the area plug-ins
  // themselves, and the look-at object's id or -1.
  virtual void linkSceneObjects(MovableObject& object, bool sceneYUp, RendererPlugin* plugin,
                                std::span<const MovableUID> targets, std::span<const MovableUID> models,
                                std::span<const MovableUID> areas, std::span<RendererPlugin* const> areaPlugins,
                                MovableUID lookAt) = 0;

 protected:
  ~ScatterObjectKind() = default;
};

}  // namespace kldx
