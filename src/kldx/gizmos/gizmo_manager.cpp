/*
 * Keeps the manipulator's state in step with the settings, the selection and the camera, and
 * uploads the resulting shader constants. A frame enters through syncFrame, which applies the
 * settings first and the camera second, so a moved camera rescales the gizmo at its latest origin.
 * Two flags carry requests between calls: redraw asks for the layer to be drawn again, and
 * forceSettings lets an unchanged settings record through, so that updateGlobals runs again.
 */
#include "kldx/gizmos/gizmo_manager.h"

#include <algorithm>
#include <cstring>
#include <numbers>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/gizmos/gizmo_frame.h"

namespace kldx {

namespace {

// Bit 4, the first above the four display flags that buildGlobals packs into bits 0 to 3.
constexpr int32_t kPickFlag = 16;
// The reported place of a failed upload map.
constexpr int kGizmoGlobalsMapLine = 254;

KUtils::Matrix uniformScale(float s) { return {{s, 0, 0}, {0, s, 0}, {0, 0, s}}; }

// Whether the camera fields the manipulator caches differ from `view`.
bool cameraCacheDiffers(const GizmoManager& m, float fov, const GizmoCameraView& view) {
  return fov != m.fov || view.right != m.cameraRight || view.up != m.cameraUp || view.back != m.cameraBack ||
         view.position != m.cameraPosition || view.viewParameters != m.cameraViewParameters;
}

}  // namespace

// Move, rotate and scale snapping need a step above zero as well as their switch, so a step of 0
// counts as off. Vertex snapping has no step. With vertex and rotation snapping on and a 10 degree
// step, the result is 8 | 2 = 10.
int32_t snapFlagsOf(const GizmoSettings& s) {
  int32_t flags = s.snapVertexEnabled != 0 ? kSnapVertex : 0;
  if (s.snapTranslationEnabled != 0 && s.snapTranslationValue > 0.0f) flags |= kSnapMove;
  if (s.snapRotationEnabled != 0 && s.snapRotationValue > 0.0f) flags |= kSnapRotate;
  if (s.snapScaleEnabled != 0 && s.snapScaleValue > 0.0f) flags |= kSnapScale;
  return flags;
}

GizmoManager::GizmoManager(ManipulatedScene& owner) : scene(owner) {}

void GizmoManager::setSettings(const GizmoSettings& s) {
  if (s == settings && forceSettings == 0) return;
  // Saved before the new record overwrites them, because the change tests below compare against
  // the old tool and space.
  const int32_t previousTool = tool;
  const uint8_t previousLocalSpace = settings.localSpace;
  overlayMode = s.overlayMode;
  auxInt = s.auxInt;
  auxValue0 = s.auxValue0;
  auxValue1 = s.auxValue1;
  tool = s.tool;
  settings = s;
  snapTranslationValue = s.snapTranslationValue;
  snapRotationValue = s.snapRotationValue;
  snapScaleValue = s.snapScaleValue;
  space = s.localSpace != 0 ? 1 : 0;
  snapFlags = snapFlagsOf(s);

  const bool toolChanged = tool != previousTool;
  if (toolChanged && tool != kToolNone) updateMarquee(true, 1);
  const bool spaceMatters = tool != kToolSelect && tool != kToolPick;
  // The handle belongs to the old tool or orientation, so it is dropped before the frame is
  // rebuilt. A change of space alone does not count for the select and pick tools.
  if (toolChanged || (s.localSpace != previousLocalSpace && spaceMatters)) {
    if (handle != 0) redraw = 1;
    handle = 0;
    updateManipulator();
  }
  redraw = 1;
  forceSettings = 0;
  updateGlobals();
}

void GizmoManager::syncFrame(const GizmoSettings& s) {
  setSettings(s);
  previousOverlayMode = overlayMode;

  GizmoCameraView view = scene.cameraView();
  const bool useOverride = view.overrideFovEnabled && view.overrideFovActive && view.overrideFovDegrees > 0.0f;
  const float cameraFov = useOverride ? view.overrideFovDegrees * std::numbers::pi_v<float> / 180.0f : view.fovRadians;
  // Starts from the pending request, so a redraw asked for earlier survives a frame in which the
  // camera stands still.
  uint8_t newRedraw = redraw;
  if (cameraCacheDiffers(*this, cameraFov, view)) {
    fov = cameraFov;
    cameraRight = view.right;
    cameraUp = view.up;
    cameraBack = view.back;
    cameraPosition = view.position;
    cameraViewParameters = std::move(view.viewParameters);
    orthographicWidth = view.projectionType == 5 ? view.width : 0.0f;
    refreshPixelScale();
    newRedraw = 1;
  }
  redraw = (newRedraw != 0 || layerActive()) ? 1 : 0;
}

// The tool and settings stay as they are. As setSettings rebuilds the manipulator only on a change
// of tool or space, forcing the same record does not by itself make it visible again.
void GizmoManager::forgetScene() {
  marqueeSet.clear();
  hoverOverride = -1;
  pivotObject = -1;
  handle = 0;
  pressed = 0;
  display.dragging = 0;
  display.visible = 0;
  // A drag cut short by the clear leaves no hidden highlight behind.
  hiddenWhileDragging = 0;
  scaleDiagonal = {1, 1, 1};
  dragTransform = {KUtils::Matrix::identity(), {}};
  // The next settings apply in full, whatever they are.
  forceSettings = 1;
  redraw = 1;
}

bool GizmoManager::layerActive() const {
  return tool != kToolNone || overlayMode == 1 || overlayMode == 2 || placementMode != 0;
}

KUtils::Matrix GizmoManager::pixelScaleAt(const KUtils::Vector& point) const {
  // cameraBack points against the view direction, hence the minus: with the camera at 0, back (0,
  // 0, 1) and the point at (0, 0, -5), the depth is 5.
  const float depth = -KUtils::dot(point - cameraPosition, cameraBack);
  return uniformScale(pixelSizeAt(depth, fov, orthographicWidth, viewportWidth));
}

MovableUID GizmoManager::getPivotObject() {
  const MovableUIDSet& selection = scene.selection();
  if (selection.empty()) return -1;
  MovableUID first = -1;
  selection.forEach([&first](MovableUID id) {
    if (first == -1) first = id;
  });
  if (settings.useSelectionCenter != 0) {
    if (space == 1) return pivotObject;
    if (selection.count() > 1) {
      // The centre of several objects belongs to no single node, so the origin is written here and
      // -1 tells updateManipulator to leave it alone.
      const BoundingBox box = scene.selectionBounds();
      origin = (box.min + box.max) * 0.5f;
      return -1;
    }
    return first;
  }
  const MovableUID active = scene.activeObject();
  return active != -1 ? active : first;
}

MovableUID GizmoManager::outermostPicked(MovableUID id) const {
  MovableUID outermost = -1;
  // Climbs until a negative parent id and overwrites the result at each picked node, so the last
  // one found wins. On the path 7, 4, 2 with 7 and 2 picked, the result is 2.
  for (MovableUID node = id; node >= 0; node = scene.parentOf(node)) {
    if (scene.isPicked(node)) outermost = node;
  }
  return outermost;
}

void GizmoManager::updateManipulator() {
  if (scene.selection().empty()) {
    display.visible = 0;
    return;
  }
  display.visible = (tool == kToolNone || tool == kToolSelect || tool == 7 || tool == 8) ? 0 : 1;
  MovableUID pivotNode = getPivotObject();
  if (pivotNode != -1) {
    if (!scene.treeIdKeyed()) {
      const MovableUID picked = outermostPicked(pivotNode);
      if (picked != -1) pivotNode = picked;
    }
    const KUtils::Transform t = scene.worldTransform(pivotNode);
    // The object's local pivot taken to world space; the axes drop the object's scale.
    origin = t.m * scene.pivotOf(pivotNode) + t.offset;
    axes = orthonormalAxes(t.m);
  }
  // Must follow the pivot block, which has just set the object's own axes; world space replaces
  // them.
  if (space == 0) axes = KUtils::Matrix::identity();
  refreshPixelScale();
  redraw = 1;
}

void GizmoManager::setPickResolution(int32_t width, int32_t height, float scale) {
  pickWidth = width;
  pickHeight = height;
  renderScale = scale;
  marquee = PixelRect{width, height};
  previousMarquee = marquee;
  idImage.setCount(width * height);
  std::fill(idImage.begin(), idImage.end(), -1);
}

void GizmoManager::setViewportSize(int32_t width, int32_t height) {
  viewportWidth = width;
  viewportHeight = height;
  // Without a tool the scale is left stale; updateManipulator recomputes it once a tool is chosen
  // and something is selected.
  if (tool != kToolNone) {
    refreshPixelScale();
    redraw = 1;
  }
}

void GizmoManager::requestRedraw() {
  redraw = 1;
  forceSettings = 1;
}

void GizmoManager::setHoveredInstance(int32_t instance) {
  hoverOverride = instance;
  requestRedraw();
}

int32_t GizmoManager::hoveredInstanceForGlobals() const {
  // An explicit override wins. Otherwise exactly one object must be under the marquee, and if it
  // has an instance list, that list must hold exactly one entry; other cases give -1.
  if (hoverOverride != -1) return hoverOverride;
  if (marqueeSet.count() != 1) return -1;
  MovableUID hovered = -1;
  marqueeSet.forEach([&hovered](MovableUID id) { hovered = id; });
  if (!scene.hasInstanceList(hovered)) return scene.nodeInstance(hovered);
  const std::span<const int32_t> instances = scene.instanceList(hovered);
  return instances.size() == 1 ? instances[0] : -1;
}

GizmoGlobals GizmoManager::buildGlobals() const {
  GizmoGlobals g;
  const bool hidden = hiddenWhileDragging != 0 || (tool == kToolNone && overlayMode != -1);
  if (!hidden) {
    for (int bit = 0; bit < 4; ++bit) {
      // Display flags 1, 0, 1, 0 give 1 + 4 = 5, and the pick tool raises that to 21. While
      // hidden, the flags stay 0.
      if (settings.displayFlags[bit] != 0) g.flags |= 1 << bit;
    }
    if (tool == kToolPick) g.flags |= kPickFlag;
  }
  g.hoveredInstance = hoveredInstanceForGlobals();
  if (marquee.coversSeveralPixels()) {
    g.marqueeX0 = marquee.x0;
    g.marqueeX1 = marquee.x1;
    g.marqueeY0 = marquee.y0;
    g.marqueeY1 = marquee.y1;
  }
  g.highlightColorA = settings.highlightColorA;
  g.highlightColorB = settings.highlightColorB;
  return g;
}

void GizmoManager::updateGlobals() {
  display.arcStart = ringAngle;
  if ((snapFlags & kSnapRotate) != 0) {
    // snappedAngle counts steps of 15 degrees, which are rescaled to the chosen step: at 30
    // degrees with a step of 10, the arc spans 20 degrees from ringAngle.
    const float end = wrapToTurn(snappedAngle / 15.0f * snapRotationValue + ringAngle);
    display.arcEnd = end;
    if (space == 1 && handle != 11) {
      // end already contains ringAngle, so adding it back leaves arcStart minus the snapped
      // rotation. In local space the arc thus ends at arcStart and its start moves instead.
      display.arcStart = wrapToTurn(arcStart - end + ringAngle);
      display.arcEnd = wrapToTurn(arcStart);
    }
  } else {
    display.arcEnd = arcEnd;
  }

  const GizmoGlobals globals = buildGlobals();
  for (const GizmoGlobalsTarget& target : scene.gizmoGlobalsTargets()) {
    if (!target.upload) throw HrException(E_POINTER);
    void* mapped = nullptr;
    // An empty read range tells Direct3D 12 that the CPU will not read the mapped memory.
    const D3D12_RANGE nothingRead{0, 0};
    const HRESULT hr = target.upload->Map(0, &nothingRead, &mapped);
    if (FAILED(hr)) {
      reportD3DError(hr, "kldx::fillBuffer", kGizmoGlobalsMapLine);
      continue;
    }
    std::memcpy(mapped, &globals, sizeof globals);
    target.upload->Unmap(0, nullptr);
    target.commands->copyResource(target.gpu, target.upload);
  }
}

}  // namespace kldx
