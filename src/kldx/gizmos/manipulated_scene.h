#pragma once
// What the manipulator reads and changes of the scene that owns it: the
// selection, the object hierarchy, the camera, the highlight of single
// objects and each device's gizmo constant buffers. The GPU scene implements
// it; tests implement it with fakes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/object_ids.h"
#include "kldx/movable_uid.h"
#include "kutils/storage/table.h"
#include "kutils/maths/vector.h"

namespace kldx {

class CommandWrapper;
class MovableUIDSet;

// A rectangle of the pick image; corners -1 when there is none.
struct PixelRect {
  int32_t width = 0;
  int32_t height = 0;
  int32_t x0 = -1;
  int32_t x1 = -1;
  int32_t y0 = -1;
  int32_t y1 = -1;

  // Sorts each pair, clamps to the image and reports whether the unclamped
  // rectangle overlaps the image at all.
  bool set(int32_t xa, int32_t xb, int32_t ya, int32_t yb);
  bool valid() const { return x0 >= 0 && x1 >= 0 && y0 >= 0 && y1 >= 0; }
  int64_t pixelCount() const { return static_cast<int64_t>(x1 - x0 + 1) * (y1 - y0 + 1); }
  // True when the corners are set and span at least two pixels.
  bool coversSeveralPixels() const { return valid() && pixelCount() >= 2; }
  bool coversOnePixel() const { return valid() && pixelCount() == 1; }
};

// The scene camera as the manipulator caches it.
struct GizmoCameraView {
  float fovRadians = 0.0f;  // the field-of-view property
  // The camera's own override, in degrees, used when both switches are on.
  float overrideFovDegrees = 0.0f;
  bool overrideFovEnabled = false;
  bool overrideFovActive = false;
  int32_t projectionType = 0;  // 5 orthographic
  float width = 0.0f;          // orthographic width
  KUtils::Vector right{1, 0, 0};
  KUtils::Vector up{0, 1, 0};
  KUtils::Vector back{0, 0, 1};
  KUtils::Vector position;
  // The camera's view parameters record, compared as a whole.
  std::vector<float> viewParameters;
};

// What the scene's surface read gives for one pixel: the nearest surface
// along the pixel's ray.
struct SurfaceHitRecord {
  // The top-level instance, -1 for no hit.
  int32_t instance = -1;
  float distance = 0.0f;
  KUtils::Vector direction;
  // Where the pixel's traced ray starts, known for a hit: the camera
  // position, but for an orthographic camera's image plane or an eye of a
  // stereo camera.
  std::optional<KUtils::Vector> origin;
  // Unit, facing back along the ray.
  KUtils::Vector normal;
  // The bottom-level structure, the geometry within it and its triangle.
  int32_t geometry = -1;
  int32_t subGeometry = -1;
  int32_t triangle = -1;
};

// One device's upload and shader copies of the gizmo constants, and the
// command wrapper that copies one into the other.
struct GizmoGlobalsTarget {
  ComPtr<ID3D12Resource> upload;
  ComPtr<ID3D12Resource> gpu;
  CommandWrapper* commands = nullptr;
};

class ManipulatedScene {
 public:
  // The scene selection; its storage order decides the first id.
  virtual const MovableUIDSet& selection() const = 0;
  // The world bounds of the selection's geometry.
  virtual BoundingBox selectionBounds() const = 0;
  // The scene's active object, -1 for none.
  virtual MovableUID activeObject() const = 0;

  // The object hierarchy.
  virtual bool treeIdKeyed() const = 0;
  virtual MovableUID parentOf(MovableUID id) const = 0;  // -1 at the top
  virtual bool isPicked(MovableUID id) const = 0;
  virtual KUtils::Transform worldTransform(MovableUID id) const = 0;
  virtual KUtils::Vector pivotOf(MovableUID id) const = 0;
  // The node's top-level instance, -1 for none.
  virtual int32_t nodeInstance(MovableUID id) const = 0;
  // True when an object other than a light with its own instance list is
  // attached; `instanceList` gives that list.
  virtual bool hasInstanceList(MovableUID id) const = 0;
  virtual std::span<const int32_t> instanceList(MovableUID id) const = 0;

  // Applies `set` to the selection with a selection mode (internal nodes
  // are dropped from the set first), appending the ids that left and
  // entered; true when the selection changed.
  virtual bool updateSelection(MovableUIDSet& set, int32_t mode, ObjectIdTable& removed, ObjectIdTable& added) = 0;
  // Empties the hierarchy's picks, appending the former ones.
  virtual void clearPicks(ObjectIdTable& formerPicks) = 0;
  // The picks lose `removed` and take `added`.
  virtual void changePicks(const ObjectIdTable& removed, const ObjectIdTable& added) = 0;

  // Shows (mode 1) or clears (mode 2) the highlight of one object.
  virtual void highlightObject(MovableUID id, int32_t mode) = 0;
  // Fills `image` (pick width x height, row-major) inside the rectangle
  // with the ids under its pixels, gizmos included.
  virtual void fillIdImage(const PixelRect& region, KUtils::Table<int32_t, 100>& image) = 0;

  // Moves, rotates or scales the hierarchy's picks about their pivots
  // (every moved node's instance, light or camera follows).
  virtual void transformPicks(const KUtils::Transform& transform, CoordinateSpace space) = 0;
  // Moves the pivot of every pick by `delta`.
  virtual void movePickPivots(const KUtils::Vector& delta, CoordinateSpace space) = 0;
  // The manipulator handle the raster gizmo layer showed nearest to the
  // last single pixel read, 0 for none.
  virtual int32_t hoveredGizmoHandle() const = 0;

  // Free moves onto the surface under the cursor.
  // The records of the pixels of the inclusive rectangle, row by row; none
  // for more than 32 pixels or without a traceable scene.
  virtual std::vector<SurfaceHitRecord> readSurfaceHits(int32_t x0, int32_t x1, int32_t y0, int32_t y1) = 0;
  // The hit triangle's corners in world space; false when it is not found.
  virtual bool hitTriangle(const SurfaceHitRecord& hit, std::array<KUtils::Vector, 3>& corners) const = 0;
  // The scene camera's up axis is Z (else Y).
  virtual bool upAxisZ() const = 0;
  // The node's flag word; bit 1 marks a node turned for the other up axis.
  virtual uint32_t nodeFlags(MovableUID id) const = 0;
  // Marks (or clears) every selected object as selected on its instances.
  virtual void markSelectedInstances(bool on) = 0;
  // The hierarchy's picks, each moved on its own by a free move.
  virtual std::vector<MovableUID> pickedObjects() const = 0;
  // Transforms one object in world space about nothing: `transform` is
  // applied to its world transform.
  virtual void transformObject(MovableUID id, const KUtils::Transform& transform) = 0;
  // Moves one object's pivot by a world displacement.
  virtual void moveObjectPivot(MovableUID id, const KUtils::Vector& delta) = 0;

  virtual GizmoCameraView cameraView() const = 0;
  // One entry per GPU device, in device order.
  virtual std::vector<GizmoGlobalsTarget> gizmoGlobalsTargets() const = 0;

 protected:
  ~ManipulatedScene() = default;
};

}  // namespace kldx
