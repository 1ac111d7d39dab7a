#pragma once
// What of the scene changes with the time besides the animation sequences:
// image sequences, water surfaces and instances whose geometry is read again
// at each new time, view-dependent and time-dependent displacement, and the
// animated shading's uploads. Scene owns one (`Scene::timedContent`) and
// hands it what it reads and changes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kldx/params/kldx_anim_sequence.h"
#include "kldx/scene/animation/timed_content_roles.h"

namespace KUtils {
class KeloPlugin;
}

namespace kldx {

class AsyncTaskManager;
class BLASWrapper;
class CameraEx;
class Graph;
class ObjectScene;
class SceneBatches;
class SceneEnvironment;
class SceneFileLoading;
class SceneHealth;
class SceneLights;
class TransformTree;
struct LoadContext;
struct SceneChanges;
struct SceneDevices;
struct SceneFrameState;
struct SceneHubData;
struct SceneLoadRecords;
struct SceneRoles;
struct SceneTimeline;

class SceneTimedContent {
 public:
  // What the timed content reads and changes: the devices and the hub's
  // materials, graphs and threads, the top level of `roles`, the time base,
  // the loaded files and their displacement, the change marks of the next
  // frame update, this frame's animated structures, the objects' change
  // marks, tree and graph, the render camera, light set and task manager
  // (made after the timed content), the environment's fog gizmos, the
  // loading's mesh files and structure builds, the scene's health, and the
  // roles of timed_content_roles.h.
  struct Parts {
    SceneDevices& devices;
    const SceneHubData& hub;
    const SceneRoles& roles;
    const SceneTimeline& timeline;
    SceneLoadRecords& loads;
    SceneChanges& changes;
    SceneFrameState& frame;
    ObjectScene& objects;
    const TransformTree& tree;
    Graph& graph;
    const std::unique_ptr<CameraEx>& renderCamera;
    const std::unique_ptr<SceneLights>& lights;
    const std::unique_ptr<AsyncTaskManager>& tasks;
    SceneEnvironment& environment;
    SceneFileLoading& fileLoading;
    SceneBatches& batches;
    SceneHealth& health;
    GeometryRelease& release;
    const LiveHostFrame& liveHost;
    GeometryReading& geometryReading;
  };
  explicit SceneTimedContent(const Parts& parts) : parts_(parts) {}
  SceneTimedContent(const SceneTimedContent&) = delete;
  SceneTimedContent& operator=(const SceneTimedContent&) = delete;

  // Time-dependent content besides the animation sequences
  // (scene_time_update.cpp). The frame of an image sequence at `seconds`:
  // rounded to a thousandth of a frame, then to the nearest frame.
  static int32_t sequenceFrameAt(double seconds, double framesPerSecond);
  // Gives the top level the render camera's place and view angle per pixel;
  // the displaced structures whose tessellation that changes are marked
  // dirty for the next frame update.
  void updateViewDependentTessellation();
  // The renderer's displacement options handed to the top level: the
  // variable (per-triangle) rate and the quality 0 to 3. Structures they
  // change are displaced again at the next frame update; true then.
  bool setDisplacementOptions(bool variableTessellation, int32_t quality);
  // Brings light image sequences, water surfaces and animated geometry to
  // the time; false without any (nothing is waited for then). True would
  // mean animated materials changed, which the scene's materials do not
  // report. The structures made for the time join `built` when given, else
  // they are built here.
  // Image sequences show `sequenceFrame` when given (a live-link host's
  // frame), else the frame of `seconds` at the scene's frame rate.
  bool updateAnimatedMeshesAndSequences(double seconds, std::vector<BLASWrapper*>* built = nullptr,
                                        std::optional<int32_t> sequenceFrame = std::nullopt);
  // Instances whose geometry changes with time (scene_animated_geometry.cpp):
  // the geometry plug-in, read again at each new time, the id of the
  // loaded file whose parsed scene holds it, and the load's time remap; or,
  // for a mesh file opened or imported on its own, that file's path, its
  // playback (`MeshFileAnimSettings::type`) and main map channel.
  struct AnimatedGeometry {
    const KUtils::KeloPlugin* plugin = nullptr;
    int32_t assetId = -1;
    AnimTimeRemap timeRemap;
    std::string meshFile;
    int32_t meshPlayback = 0;
    int32_t mainMapChannel = 1;
  };
  std::unordered_map<int32_t, AnimatedGeometry> animatedGeometry;
  // Records `instance` of a load as reading `plugin` again at each new
  // time, with the load's asset and time remap; nothing when the load has
  // no asset, is a material asset's import (its parsed scene goes when the
  // import returns) or feeds a live session (its host sends the changes).
  void recordAnimatedGeometry(const LoadContext& context, int32_t instance, const KUtils::KeloPlugin* plugin);
  // A cloned instance reads its geometry in time as its source does.
  void copyAnimatedGeometryEntry(int32_t newInstance, int32_t sourceInstance);
  // Some instance reads its geometry from the parsed scene of `assetId`,
  // which must then be kept.
  bool readsAnimatedGeometryOf(int32_t assetId) const;
  // Each animated instance takes its geometry at `seconds`; the structures
  // made join `built`. True when any instance changed structure.
  bool swapAnimatedGeometry(double seconds, std::vector<BLASWrapper*>& built);
  // Animated materials and shading graphs reach the devices; true when
  // anything was uploaded.
  bool uploadAnimatedShading();
  // Marks the structures of time-dependent displacement textures for a
  // forced displacement at the next frame update.
  void markAnimatedDisplacements();
  // Marks the structures the displacement texture `texture` displaces for
  // the next frame update; `forced` displaces them again whatever their
  // tessellation (the texture itself changed).
  void markDisplacedBy(int32_t texture, bool forced);

 private:
  Parts parts_;
};

}  // namespace kldx
