// The raster gizmo layer's part of a frame: the manipulator's state, the
// light, camera, clipper and fog gizmos and the navigation pivot, drawn when
// anything changed; its camera and clipper records; its size and its reset.
#include "kldx/scene/editing/scene_gizmo_layer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/gizmos/gizmo_manager.h"
#include "kldx/gizmos/raster_gizmo_renderer.h"
#include "kldx/gizmos/scene_raster_gizmos.h"
#include "kldx/hub/core_services.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/cameras/camera_values.h"
#include "kldx/objects/selection.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/scene/environment/scene_environment.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/records/scene_changes.h"
#include "kldx/scene/records/scene_file_settings.h"
#include "kldx/scene/records/scene_gizmo_records.h"
#include "props/kldx_property.h"

namespace kldx {

void SceneGizmoLayer::resizeManipulation(int32_t renderWidth, int32_t renderHeight, int32_t width) {
  // The ray queries pick ids per render pixel, so mouse pixels arrive in
  // the render resolution.
  const float scale = width != 0 ? static_cast<float>(renderWidth) / static_cast<float>(width) : 1.0f;
  sources_.manager.setPickResolution(renderWidth, renderHeight, scale);
  sources_.rasterGizmos.setWindowSize(renderWidth, renderHeight);
}

bool SceneGizmoLayer::drawGizmoLayer(const GizmoSettings& settings, GizmoDrawing& gizmos,
                                     const GizmoLayerSwitches& switches) {
  GizmoManager& manager = sources_.manager;
  manager.syncFrame(settings);
  // The pivot marker shows while a gesture that moves about the pivot runs
  // (pan 0, orbit 1, dolly 2, wheel zoom 5; looking, the field of view and
  // roll turn about the camera) and the pivot is set (a navigation without
  // one keeps the largest float there).
  const KUtils::Vector& pivot = switches.navigationPivot;
  const int32_t gesture = switches.navigationMode;
  const bool aboutPivot = gesture == 0 || gesture == 1 || gesture == 2 || gesture == 5;
  const bool pivotSet =
      std::isfinite(pivot.x) && std::isfinite(pivot.y) && std::isfinite(pivot.z) &&
      std::max({std::abs(pivot.x), std::abs(pivot.y), std::abs(pivot.z)}) < std::numeric_limits<float>::max();
  const uint8_t pivotMarker = aboutPivot && pivotSet ? 1 : 0;
  // A shown marker follows the camera each frame; one that went is cleared.
  const bool markerRedraw = pivotMarker != 0 || manager.display.navigationMarker != pivotMarker;
  manager.display.navigationMarker = pivotMarker;
  manager.display.navigationPivot = pivot;
  const bool redraw = std::exchange(manager.redraw, uint8_t{0}) != 0 || manager.layerActive() || markerRedraw;
  CameraRecord camera{};
  GizmoFrameInput frame;
  frame.grid = &switches.grid;
  if (!redraw) {
    // The gizmos stay as drawn; the grid overlay still takes its frame.
    frame.drawGizmos = false;
    gizmos.render(camera, frame, manager.display);
    return false;
  }
  // The light shapes, then each new light list, reach the light gizmos.
  if (const LightMeshTable* shapes = gizmos.lightMeshes(); shapes && !sources_.rasterGizmos.hasLightMeshTable()) {
    sources_.rasterGizmos.setLightMeshTable(*shapes);
  }
  if (const SceneLightSet* lightSet = dynamic_cast<const SceneLightSet*>(sources_.lights.get());
      lightSet && lightSet->list().generation() != sources_.rasterGizmos.lightListGeneration) {
    const GPULightList& list = lightSet->list();
    sources_.rasterGizmos.lightListGeneration = list.generation();
    sources_.rasterGizmos.updateLightGizmos(list.tables().active, list.tables().inactive, list.sunForced() ? 1 : 0);
  }
  GizmoDisplayState& shown = manager.display;
  shown.tool = manager.tool;
  shown.handle = manager.handle;
  shown.turnDirection = manager.turnDirection;
  shown.origin = manager.origin;
  shown.axes = manager.axes;
  shown.orthographicWidth = manager.orthographicWidth;
  const int32_t overlay = manager.overlayMode;
  shown.placementMarker = overlay == 1 || overlay == 2 ? overlay : (manager.placementMode != 0 ? 3 : 0);
  shown.placementRotation = manager.placementRotation;
  shown.readoutUnitScale = sources_.settings.metresPerUnit;

  std::vector<CameraGizmoRecord> cameras;
  std::vector<ClipperGizmoRecord> clippers;
  collectCameraGizmos(cameras);
  collectClipperGizmos(clippers);
  // Light, camera, clipper and fog gizmos show under every tool but
  // picking.
  const bool toolShowsObjects = manager.tool >= 1 && manager.tool <= 8 && manager.tool != kToolPick;
  frame.lights = &sources_.rasterGizmos.lightBuffer();
  frame.lightItems = &sources_.rasterGizmos.lightGizmos();
  frame.cameras = cameras;
  frame.clippers = clippers;
  frame.cameraSelection = &sources_.rasterGizmos.cameraSelection;
  frame.clipperSelection = &sources_.rasterGizmos.clipperSelection;
  frame.showLights = switches.lights && toolShowsObjects && sources_.rasterGizmos.lightGizmos().count() > 0;
  frame.showCameras = switches.cameras && toolShowsObjects && !cameras.empty();
  frame.showClippers = switches.clippers && toolShowsObjects && !clippers.empty();
  frame.fogGizmos = sources_.environment.fogGizmoTriangles();
  frame.showFogGizmos = toolShowsObjects && !sources_.environment.fogGizmoTriangles().empty();
  frame.showManipulator = manager.tool >= kToolMove && manager.tool <= kToolPick && shown.visible != 0;
  if (manager.pickWidth > 0 && manager.viewportWidth > 0) {
    frame.renderScale = static_cast<float>(manager.viewportWidth) / static_cast<float>(manager.pickWidth);
  }
  sources_.renderCamera->fillGPURecord(camera);
  gizmos.render(camera, frame, shown);
  // The id texture now holds this frame's gizmos and handles: hover and
  // clicks read them from here on.
  sources_.rasterGizmos.gizmosDrawn = 1;
  return true;
}

void SceneGizmoLayer::resetManipulation() {
  sources_.selection.clear();
  sources_.manager.forgetScene();
  sources_.rasterGizmos.forgetScene();
}

void SceneGizmoLayer::collectCameraGizmos(std::vector<CameraGizmoRecord>& out) {
  const std::vector<CameraEx*>& cameras = gizmoCameras_;
  if (gizmoCamerasRevision_ != sources_.changes.cameraListRevision) {
    listedCameras(sources_.objects, gizmoCameras_);
    gizmoCamerasRevision_ = sources_.changes.cameraListRevision;
  }
  out.assign(cameras.size(), CameraGizmoRecord{});
  for (size_t i = 0; i < cameras.size(); ++i) {
    const CameraEx& camera = *cameras[i];
    CameraGizmoRecord& r = out[i];
    storeTransform(camera.transform, r.transform);
    r.objectId = camera.id();
    r.verticalFov = camera.getEffectiveFov();
    r.aspect = static_cast<float>(camera.props.baseResolutionWidth->value().asInt()) /
               static_cast<float>(camera.props.baseResolutionHeight->value().asInt());
    r.fromSceneFile =
        sources_.objects.graph().isConnected({Graph::kMovable, camera.id()}, {Graph::kNewObjects, 0}) ? 0 : 1;
    r.sceneFlag = camera.sceneFlag ? 1 : 0;
    r.orthographic = camera.props.cameraType->value().asInt() == CameraType::kOrthographic ? 1 : 0;
    if (camera.props.verticalTiltCorrection->value().asBool()) {
      const KUtils::Vector up = camera.upAxisZ == 1 ? KUtils::Vector{0, 0, 1} : KUtils::Vector{0, 1, 0};
      const float shift = std::tan(std::acos(dot(camera.transform.m.c1, up)));
      r.verticalShift = dot(camera.transform.m.c2, up) > 0.0f ? -shift : shift;
    } else {
      r.verticalShift = camera_values::number(camera.props.lens_shift);
    }
    r.horizontalShift = camera_values::number(camera.props.horizontal_shift);
    r.verticalOffset = camera_values::number(camera.props.vertical_offset);
    r.horizontalOffset = camera_values::number(camera.props.horizontal_offset);
  }
}

void SceneGizmoLayer::collectClipperGizmos(std::vector<ClipperGizmoRecord>& out) {
  out.clear();
  TransformTree& tree = sources_.objects.transformTree();
  Graph::ConnectionList* list = sources_.objects.graph().findNodeList(Graph::kIn, {Graph::kClipperList, 0});
  if (!list) return;
  if (!list->sorted) list->sort(Graph::kIn);
  for (const Graph::Connection* c = list->head; c; c = c->next[Graph::kIn]) {
    const MovableUID id = c->key.out.nodeId;
    if (c->key.out.nodeType != Graph::kMovable || id < 0) continue;
    MovableObject* clipper = tree.getObject(id);
    if (!clipper || clipper->kind() != ObjectKind::kClipper || tree.getInstanceId(id) >= 0) continue;
    ClipperGizmoRecord& r = out.emplace_back();
    storeTransform(tree.getTransform(id), r.transform);
    r.objectId = id;
    const Property* enabled = clipper->properties()->find("enabled");
    r.enabled = enabled && enabled->value().asBool() ? 1 : 0;
  }
}

}  // namespace kldx
