#pragma once
// The raster gizmo layer of the scene's viewport: its part of a frame, the
// records of the cameras and clippers it draws, its size and its reset.
// Scene owns one (`Scene::gizmoLayer`); the selection and the gizmo managers
// it draws from stay the scene's, and reach it in `GizmoLayerSources`.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kldx {

class CameraEx;
class GizmoDrawing;
class GizmoManager;
class MovableUIDSet;
class ObjectScene;
class SceneEnvironment;
class SceneLights;
class SceneRasterGizmosManager;
struct CameraGizmoRecord;
struct ClipperGizmoRecord;
struct GizmoLayerSwitches;
struct GizmoSettings;
struct SceneChanges;
struct SceneFileSettings;

// What the layer draws from: the manipulator and the raster gizmos, the
// selection they show, the render camera, the lights, the fog volumes, the
// scene's unit and the objects whose cameras and clippers it draws.
struct GizmoLayerSources {
  GizmoManager& manager;
  SceneRasterGizmosManager& rasterGizmos;
  MovableUIDSet& selection;
  const std::unique_ptr<CameraEx>& renderCamera;
  const std::unique_ptr<SceneLights>& lights;
  const SceneEnvironment& environment;
  const SceneFileSettings& settings;
  const SceneChanges& changes;
  ObjectScene& objects;
};

class SceneGizmoLayer {
 public:
  explicit SceneGizmoLayer(const GizmoLayerSources& sources) : sources_(sources) {}
  SceneGizmoLayer(const SceneGizmoLayer&) = delete;
  SceneGizmoLayer& operator=(const SceneGizmoLayer&) = delete;

  // A new resolution: the manipulator's pick image and the raster gizmo
  // layer's window take the render size, in which ids are picked.
  void resizeManipulation(int32_t renderWidth, int32_t renderHeight, int32_t width);
  // The gizmo layer's part of a frame (see SceneRendering::drawGizmoLayer).
  bool drawGizmoLayer(const GizmoSettings& settings, GizmoDrawing& gizmos, const GizmoLayerSwitches& switches);
  // A clear: the selection empties and the gizmo managers forget the
  // content.
  void resetManipulation();
  // The records of the camera list's cameras, and of the clipper list's
  // clippers without an instance.
  void collectCameraGizmos(std::vector<CameraGizmoRecord>& out);
  void collectClipperGizmos(std::vector<ClipperGizmoRecord>& out);

 private:
  // The camera list as the gizmo pass last read it, and the camera-list
  // revision it was read at: the pass walks the graph again only after the
  // list may have changed.
  std::vector<CameraEx*> gizmoCameras_;
  std::optional<uint64_t> gizmoCamerasRevision_;

  GizmoLayerSources sources_;
};

}  // namespace kldx
