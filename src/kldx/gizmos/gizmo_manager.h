#pragma once
// The manipulator of the real-time scene: the current tool and space, the
// handle under the cursor, the gizmo frame derived from the selection, the
// snapping settings, the marquee and the objects under it. Every frame the
// render core hands it the settings, reads its redraw flag and copies its
// display state to the gizmo layer. It runs on the GUI thread only and takes
// no lock: live link must hand its hover and highlight changes to that
// thread.

#include <array>
#include <cstdint>
#include <utility>

#include "kldx/hub/core/gizmo_settings.h"
#include "kldx/gizmos/gizmo_globals.h"
#include "kldx/gizmos/manipulated_scene.h"
#include "kldx/livelink/highlighting.h"
#include "kldx/objects/transforms/movable_uid_set.h"
#include "kutils/storage/table.h"
#include "kutils/maths/vector.h"

namespace kldx {

// The render core's gizmo layer role and switches (hub/core_services.h),
// through which the scene draws its layer.
class GizmoDrawing;
struct GizmoLayerSwitches;

// The manipulator's tools (the settings' `tool`).
enum GizmoTool : int32_t {
  kToolNone = 0,
  kToolSelect = 1,
  kToolMove = 2,
  kToolRotate = 3,
  kToolScale = 4,
  kToolMovePivot = 5,
  kToolPick = 6,
};

// Snap flag bits derived from the settings.
inline constexpr int32_t kSnapMove = 1;
inline constexpr int32_t kSnapRotate = 2;
inline constexpr int32_t kSnapScale = 4;
inline constexpr int32_t kSnapVertex = 8;

// What the gizmo layer reads each frame.
struct GizmoDisplayState {
  int32_t tool = 0;
  int32_t handle = 0;
  uint8_t visible = 0;
  uint8_t dragging = 0;
  uint8_t turnDirection = 1;
  float arcStart = 0.0f;
  float arcEnd = 0.0f;
  KUtils::Vector origin;
  KUtils::Matrix axes = KUtils::Matrix::identity();
  float orthographicWidth = 0.0f;
  std::array<float, 2> mousePixel{};
  // Readout values, filled by the render core in its copy.
  std::array<KUtils::Vector, 4> readoutValues{};
  std::array<uint8_t, 2> readoutSwitches{};
  float readoutUnitScale = 1.0f;
  // 1 sphere, 2 disc, 3 placement, 0 none.
  int32_t placementMarker = 0;
  KUtils::Matrix placementRotation = KUtils::Matrix::identity();
  KUtils::Vector placementPoint;
  // The navigation's pivot marker: shown (1) or not (0), and where.
  uint8_t navigationMarker = 0;
  KUtils::Vector navigationPivot;
};

class GizmoManager final : public ObjectHighlighting {
 public:
  explicit GizmoManager(ManipulatedScene& scene);
  GizmoManager(const GizmoManager&) = delete;
  GizmoManager& operator=(const GizmoManager&) = delete;
  ~GizmoManager() = default;

  // Applies a settings record unless it equals the last one and no update is
  // forced.
  void setSettings(const GizmoSettings& s);
  // The render core's per-frame call: settings, then the camera cache.
  void syncFrame(const GizmoSettings& s);
  // Recomputes the arc display angles and uploads the shader constants to
  // every device. Throws HrException(E_POINTER) for a device without its
  // upload buffer; a failed map is reported and that device skipped.
  void updateGlobals();
  // The shader constants as `updateGlobals` writes them.
  GizmoGlobals buildGlobals() const;

  MovableUID getPivotObject();
  void updateManipulator();
  void refreshPixelScale() { pixelScale = pixelScaleAt(origin); }
  KUtils::Matrix pixelScaleAt(const KUtils::Vector& point) const;

  // The render resolution mouse pixels arrive in: rectangles reset, the id
  // image resized and cleared.
  void setPickResolution(int32_t width, int32_t height, float scale);
  // The viewport size in pixels; the gizmo is rescaled while a tool is on.
  void setViewportSize(int32_t width, int32_t height);

  // The object highlight, mode 1 set and 2 clear.
  void setObjectHighlight(MovableUID id, int32_t mode) { scene.highlightObject(id, mode); }
  // Highlights the selected objects: all of them, or only those under the
  // marquee while the others are cleared.
  void highlightSelection(bool all);
  // Reads the ids under the marquee, or under the parts of it that changed
  // once it is large, into `entering` and `leaving`. True for a full read.
  bool readMarqueeIds(MovableUIDSet& entering, MovableUIDSet& leaving);
  // Updates the marquee set and the preview highlight for a selection mode;
  // `reset` drops the marquee highlight. True when anything changed.
  bool updateMarquee(bool reset, int32_t mode);
  // Applies the marquee set to the scene selection with a selection mode,
  // appending the ids that left and entered it. True when it changed.
  bool applySelection(int32_t mode, ObjectIdTable& removed, ObjectIdTable& added);

  // The rotation of a ring, view-ring or trackball drag since the drag
  // start; `snapped` reports a new snap step. Keeps the arc display angles.
  KUtils::Matrix rotationDrag(int32_t x, int32_t y, bool& snapped);
  // The scale of an axis, plane or uniform scale drag since the drag start;
  // `snapped` reports a new snap step. `scaleDiagonal` takes the unsnapped
  // factors.
  KUtils::Matrix scaleDrag(int32_t x, int32_t y, bool& snapped);
  // The mouse travel since the drag start in viewport pixels along the
  // screen direction of world direction `v` at the origin; 0 when either end
  // does not project.
  float screenTravelAlongAxis(const KUtils::Vector& v, int32_t x, int32_t y) const;

  // The rotation snapped to whole steps of `snapRotationValue` degrees, one
  // step for every 15 degrees of raw rotation `angle` (radians), counting
  // whole turns so a drag past half a turn keeps growing. 0 without rotation
  // snapping; `changed` tells whether the step changed.
  float snapAngle(float angle, bool& changed);

  // One mouse event over the viewport at render pixel (x, y): hover,
  // click and marquee selection with `selectionMode` (0-4), and drags of
  // the hovered handle. True when this event transformed the selection; at
  // the release of a drag `result` holds the whole drag's transformation.
  // `worldSpace` is set for the rotations applied in world space. The ids
  // that left and entered the selection are appended.
  bool handleMouseDrag(int32_t x, int32_t y, bool buttonDown, int32_t selectionMode, KUtils::Transform& result,
                       bool& worldSpace, ObjectIdTable& removed, ObjectIdTable& added);
  // The point where the mouse ray through pick pixel (x, y) meets the plane
  // through the gizmo origin with normal `normal`; false when it runs
  // parallel or, for a perspective camera, the plane lies behind.
  bool intersectMouseRay(int32_t x, int32_t y, const KUtils::Vector& normal, KUtils::Vector& hit) const;
  // The constraint of the current handle: true for an axis (`axis1` and the
  // plane the mouse ray is cut with), false for a plane (its two axes and
  // normal).
  bool constraintFrame(KUtils::Vector& axis1, KUtils::Vector& axis2, KUtils::Vector& normal) const;
  // Moves the origin after the hit point along the axis or in the plane,
  // snapped to the grid anchored at the drag start; `snapped` reports a
  // snap step.
  void moveDrag(const KUtils::Vector& axis1, const KUtils::Vector& axis2, const KUtils::Vector& hit, bool isAxis,
                bool& snapped);

  // The point under pick pixel (x, y) from a window of surface hit records
  // around it (the nearest vertex of the hit triangles with vertex
  // snapping); with surface alignment `rotation` is turned from the up axis
  // onto the surface, its first axis level. False outside the image or over
  // nothing.
  bool pickSurfacePoint(int32_t x, int32_t y, KUtils::Matrix& rotation, KUtils::Vector& point);
  // The origin moves to the surface point under the pixel; false when there
  // is none.
  bool placeAtCursor(int32_t x, int32_t y, KUtils::Matrix& rotation);
  // While `placementMode` is on every mouse event is the application's:
  // `result` takes the surface transform under the pixel. True when handled.
  bool handlePlacementMode(int32_t x, int32_t y, KUtils::Transform& result);

  // Live link's view.
  void highlightObject(int32_t objectId, int mode) override { setObjectHighlight(objectId, mode); }
  void requestRedraw() override;
  int32_t hoveredInstance() const override { return hoverOverride; }
  void setHoveredInstance(int32_t instance) override;

  // True while a tool shows the manipulator, an overlay marker is on or an
  // asset is placed: the gizmo layer is then redrawn every frame.
  bool layerActive() const;
  // What the frame's interaction state reads: 1 while a handle is dragged,
  // 2 while a marquee is drawn, else 0; whether an object is hovered or
  // under the marquee; and, once, whether a mouse event changed anything
  // the layer shows since the last call.
  int32_t dragState() const;
  bool highlightShown() const { return !marqueeSet.empty() || hoverOverride != -1; }
  bool takeActivityDirty() { return std::exchange(activityDirty, uint8_t{0}) != 0; }
  // The scene's content went: no hover, marquee, pivot object, drag or
  // shown manipulator is left, the next settings apply in full and the
  // layer is redrawn.
  void forgetScene();

  ManipulatedScene& scene;
  int32_t tool = kToolNone;
  int32_t handle = 0;
  int32_t space = 0;  // 0 world, 1 local
  GizmoSettings settings;
  uint8_t redraw = 1;
  uint8_t forceSettings = 0;
  uint8_t placementMode = 0;
  uint8_t alignToSurface = 1;
  KUtils::Matrix axes = KUtils::Matrix::identity();
  KUtils::Matrix pixelScale = KUtils::Matrix::identity();
  KUtils::Matrix placementRotation = KUtils::Matrix::identity();
  KUtils::Vector origin;
  // Where a snapped move would be without snapping.
  KUtils::Vector unsnappedOrigin;
  KUtils::Vector scaleDiagonal{1, 1, 1};
  // The last snapped rotation (radians, a multiple of 15 degrees).
  float snappedAngle = 0.0f;
  // The camera cache.
  float fov = 0.0f;
  float orthographicWidth = 0.0f;
  KUtils::Vector cameraRight;
  KUtils::Vector cameraUp;
  KUtils::Vector cameraBack;
  KUtils::Vector cameraPosition;
  std::vector<float> cameraViewParameters;
  uint8_t hiddenWhileDragging = 0;
  uint8_t pressed = 0;  // the button state of the previous event
  float snappedScale = 1.0f;
  // The drag start, and the transformation applied since.
  std::array<int32_t, 2> startPixel{};
  KUtils::Vector startOrigin;
  KUtils::Matrix startAxes = KUtils::Matrix::identity();
  KUtils::Transform dragTransform{KUtils::Matrix::identity(), {}};
  // From the first hit point to the origin, along the axis or in the plane.
  KUtils::Vector grabOffset;
  // Rotation drags.
  float ringAngle = 0.0f;
  float arcEnd = 0.0f;
  float arcStart = 0.0f;
  uint8_t turnDirection = 1;  // 1 positive, 0 negative
  float previousAngle = 0.0f;
  PixelRect marquee;
  PixelRect previousMarquee;
  KUtils::Table<int32_t, 100> idImage;
  int32_t hoverOverride = -1;
  MovableUIDSet marqueeSet;
  MovableUID pivotObject = -1;
  int32_t pickWidth = 0;
  int32_t pickHeight = 0;
  float renderScale = 1.0f;
  int32_t viewportWidth = 0;
  int32_t viewportHeight = 0;
  int32_t overlayMode = -1;
  int32_t previousOverlayMode = -1;
  int32_t auxInt = 0;
  float auxValue0 = 0.0f;
  float auxValue1 = 0.0f;
  float snapTranslationValue = 0.0f;
  float snapRotationValue = 0.0f;
  float snapScaleValue = 0.0f;
  int32_t snapFlags = 0;
  // Whole turns of the snapped rotation, signed, never 0 once it moved.
  int32_t turnCount = 0;
  GizmoDisplayState display;
  uint8_t activityDirty = 0;

 private:
  bool mouseEvent(int32_t x, int32_t y, bool buttonDown, int32_t selectionMode, KUtils::Transform& result,
                  bool& worldSpace, ObjectIdTable& removed, ObjectIdTable& added);
  // The highlight an id shows while it is not under the marquee.
  void restoreSelectionHighlight(MovableUID id);
  // The top-level instance the shaders show as hovered.
  int32_t hoveredInstanceForGlobals() const;
  // The outermost picked node on the path from `id` to the root.
  MovableUID outermostPicked(MovableUID id) const;
  // The button changed: a drag starts or ends, a click or marquee selects.
  void pressOrRelease(int32_t x, int32_t y, bool down, int32_t selectionMode, KUtils::Transform& result,
                      ObjectIdTable& removed, ObjectIdTable& added);
  // One event of a drag of `handle`; true when it moved the selection.
  bool dragStep(int32_t x, int32_t y, bool worldSpace);
  // One event of a free move (handle 7): the picks go to the surface under
  // the cursor, turned onto it with surface alignment.
  bool freeMoveStep(int32_t x, int32_t y);
  void marqueeStep(int32_t x, int32_t y, int32_t selectionMode);
  void hoverStep(int32_t x, int32_t y);
};

// The snap flags a settings record switches on.
int32_t snapFlagsOf(const GizmoSettings& s);

}  // namespace kldx
