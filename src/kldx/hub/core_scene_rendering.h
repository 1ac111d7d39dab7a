#pragma once
// The GPU scene as the render core drives it, and the records a scene load
// and a pick pass between them. The GPU scene's rendering adapter
// implements it; tests pass least fakes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>
#include "gpu/d3d12.h"
#include "kldx/hub/core_settings.h"
#include "frame_records.h"
#include "kldx/hub/grid_overlay_block.h"
#include "kldx/hub/light_mesh_table.h"
#include "kldx/hub/tirsel_hub.h"
#include "kldx/lights/gpu_light_records.h"
#include "kldx/livelink/points_of_interest_list.h"
#include "kldx/d3d/memory_manager.h"
#include "kutils/errors/error_code.h"
#include "kutils/maths/vector.h"

namespace kldx {

class CameraEditing;
struct CameraNavigation;
class NavigationClock;
class DalmoSessionControlling;
class GizmoDrawing;
struct GizmoSettings;
class Graph;
class SceneEditing;
struct DalmoCreateSessionRequest;
class AssetPathResolution;
class ColorLUT;
class GPULoadBalancer;
class PropertyList;
struct PostProcessSettings;
struct RenderOutputs;

// Scene-loading progress: a text, the steps done and their total. The
// answer is the application's.
using ProgressHook = std::function<int(const char* text, int32_t done, int32_t total)>;

// One pixel's pick data as the scene reads it back.
struct PickEntry {
  // Bit 31 of the first set: nothing was hit.
  std::array<uint32_t, 2> instanceIds{0x80000000u, 0};
  float distance = 0.0f;
  KUtils::Vector direction;
  KUtils::Vector normal;
  // Where the traced ray starts when the scene knows it (a hit): the
  // camera position, but for an orthographic camera's image plane or an eye
  // of a stereo camera.
  std::optional<KUtils::Vector> origin;
};

// A node of the live-link host: what a pick reports the hit belongs to.
class LiveLinkPickNode;
class TirselKeloDistributedRenderer;

// What a caller asks of a scene load.
struct SceneLoadOptions {
  // 2 and 3: a scene received over live link, which need not exist on disk.
  int32_t sourceKind = 0;
  // The caller finishes the load later (finishSceneLoading).
  bool deferFinish = false;
  // The loaded scene's animation loops.
  bool loopAnimation = false;
};

// What a load reports of the file it loaded.
struct SceneLoadInfo {
  // The index the scene gave the loaded file, by which its materials name
  // it; -1: none.
  int32_t sceneIndex = -1;
  // The root object the load made for the file; -1: none.
  int32_t rootObject = -1;
  // The file's bounding box in the world; empty (min above max) when the
  // load brought no geometry.
  KUtils::Vector boundsMin{1e20f, 1e20f, 1e20f};
  KUtils::Vector boundsMax{-1e20f, -1e20f, -1e20f};
};

// What the scene's output-dependent resources are made for.
struct SceneResourceParams {
  bool lightCache = false;
  bool reservoirResampling = false;
  bool offline = false;
  float lightCacheCellSize = 0.0f;
  // Whether render elements or masks are made (with several devices they
  // take running sums of their own).
  bool elementOutputs = false;
};

// The core's view switches of the light, camera and clipper gizmos, the
// grid overlay's pending settings and the navigation's display, which the
// gizmo layer draws from.
struct GizmoLayerSwitches {
  bool lights = true;
  bool cameras = true;
  bool clippers = true;
  GridOverlayBlock grid;
  // The navigation's gesture (-1 none) and its pivot; the pivot's marker
  // shows while a gesture that moves about a set pivot runs.
  int32_t navigationMode = -1;
  KUtils::Vector navigationPivot;
};

// Where a scene's textures were sampled: its feedback source, a device's
// read-back of the feedback and the words it holds (five per texture).
struct TextureFeedbackReadback {
  uint32_t sourceId = 0;
  GPUResourceRef readback;
  uint32_t valueCount = 0;
};

// The GPU scene as the render core drives it.
class SceneRendering {
 public:
  virtual ~SceneRendering() = default;
  virtual void setResolution(int32_t renderWidth, int32_t renderHeight, int32_t outputWidth,
                             int32_t outputHeight) = 0;
  // The core's renderer options; they outlive the scene.
  virtual void setRendererOptions(PropertyList* options) = 0;
  // Refreshes which properties of the scene's sun light are shown, when the
  // scene has one.
  virtual void refreshSunLightProperties() = 0;
  // Frames the scene has rendered since its last reset.
  virtual int32_t frameCounter() const = 0;
  // The frame rate the core measured, which the scene's dispatch splitting
  // follows.
  virtual void setMeasuredFrameRate(double framesPerSecond) = 0;
  // Places the manipulator gizmo anew unless the user drags it, marks the
  // gizmos for redraw and drops the gizmo-id read-back.
  virtual void refreshGizmos() = 0;
  // The buffer device `device`'s passes write the exposure into (not owned).
  virtual void setAutoExposureBuffer(size_t device, ID3D12Resource* buffer) = 0;

  virtual void setDisplacement2D(bool on) = 0;
  // Loads the parts of `path` that `importMask` selects (bit 0 cameras, 1
  // geometry, 2 materials, 3 lights; -1 everything, after clearing the
  // scene). A null path loads the empty scene. `info` gets what the load
  // made of the file.
  virtual KUtils::ErrorCode load(const char* path, int32_t importMask, bool compactBlases,
                                 const ProgressHook& progress, const SceneLoadOptions& options,
                                 SceneLoadInfo& info) = 0;
  // Builds what the loads left open; `quiet` skips the memory summary.
  virtual KUtils::ErrorCode finalizeBatchLoading(bool quiet, const ProgressHook* progress) = 0;
  // Sizes of the bounding box along x, y and z.
  virtual std::array<float, 3> boundingBoxSize() const = 0;
  // The resources that depend on the outputs, with the descriptor heaps.
  // False when they could not be made.
  virtual bool createSceneResourcesAndDescriptorHeap(const RenderOutputs& outputs,
                                                    const SceneResourceParams& params) = 0;
  // Share of the pixels that trace path-space samples at this size.
  virtual float pathSpaceSampleFraction(int32_t width, int32_t height, bool offline, float cellSize) const = 0;
  // The previous frame's camera takes the current one's values.
  virtual void copyCameraToPrevious() = 0;
  // While `hold` is set the previous frame's records stay as they are: the
  // samples of an offline image all measure motion since the last image.
  // Set before each frame's update.
  virtual void holdMotion(bool hold) = 0;
  // Forgets the two blocks of history rows of the last frames.
  virtual void clearHistoryRows() = 0;
  // The names of the scene's multimattes; none while `enabled` is false.
  // The scene rebuilds and uploads their records for them.
  virtual std::vector<std::string> multimatteNames(bool enabled) const = 0;
  // How many names `multimatteNames(true)` would give, changing nothing.
  virtual size_t multimatteCount() const = 0;
  // A device fault left the scene unusable.
  virtual bool isBroken() const = 0;
  // Bytes of the output-dependent resources at this size: the total and
  // the part reported apart.
  virtual std::array<uint64_t, 2> resourceEstimate(int32_t width, int32_t height,
                                                   const SceneResourceParams& params) const = 0;
  // Geometries the loads built on the first device.
  virtual uint32_t geometryCount() const = 0;

  // Environment and look-up table.
  // Texture index of the sun light's baked sky, baked anew when the sky
  // changed; -1 without a sun.
  virtual int32_t skyTextureIndex() = 0;
  // Drops the sun light's baked sky texture, when there is one.
  virtual void releaseSkyTexture() = 0;
  // The environment bitmap the scene file brought, -1: none.
  virtual int32_t environmentTextureIndex() const = 0;
  // Finds the files the scene's options name (the environment and
  // background images) as the scene finds its own assets.
  virtual const AssetPathResolution& pathResolver() const = 0;
  // Brings the shader-visible descriptor heaps up to date.
  virtual void ensureDescriptorHeap() = 0;
  // Builds a `size` × `size` importance map of the texture; its texture
  // index, -1 when it could not be built.
  virtual int32_t createImportanceMap(int32_t textureIndex, uint32_t size) = 0;
  // Uploads the table's entries to every device, and drops them.
  virtual void uploadLUT(const ColorLUT& lut) = 0;
  virtual void clearLUT() = 0;

  // Camera tracking.
  // The camera every frame is rendered through; null before a scene has one.
  virtual CameraEditing* renderCamera() = 0;

  // Frame driving.
  // Loaded and usable: neither broken nor busy loading or clearing.
  virtual bool isNormal() const = 0;
  // Clears a broken scene and frees its GPU memory, without callbacks.
  virtual void releaseBroken() = 0;
  virtual bool hasDescriptorHeap(size_t device) const = 0;
  // One more frame, traced into output set `renderSet`.
  virtual void beginFrame(int32_t renderSet) = 0;
  // Takes the frame counter's last step back.
  virtual void undoFrame() = 0;
  // Records the rays of `kind` over (width, height) on every device of the
  // record, each into its share of the rows.
  virtual void dispatchRays(const TraceRecord& record, int32_t kind, uint32_t width, uint32_t height,
                            const GPULoadBalancer& balancer) = 0;
  // Advances the scene in time; first it takes the changes a live link
  // received since the last frame.
  virtual SceneUpdate update(const PostProcessSettings& settings) = 0;
  // The distributed renderer whose received changes the frame update takes
  // (null: none); it outlives the scene or is taken back first.
  virtual void setLiveLinkReceiver(TirselKeloDistributedRenderer* /*receiver*/) {}
  // The camera motion step: true when the camera moved.
  virtual bool updateCameraMotion() = 0;
  // The walk navigation's keys and settings that the motion step reads;
  // null for a scene without walking navigation.
  virtual CameraNavigation* cameraNavigation() { return nullptr; }
  // The clock the walk navigation's timers read; null without walking.
  virtual const NavigationClock* navigationClock() const { return nullptr; }
  // The manipulator's placement drag and surface alignment, which the
  // application sets from an asset drag and the Shift key.
  virtual void setManipulatorModifiers(bool /*placementDrag*/, bool /*alignToSurface*/) {}
  virtual ObjectUpdate updateObjects() = 0;
  // Wind animation; true when geometry moved.
  virtual bool updateWind(int32_t windTexture, float timeStep) = 0;
  // Sets the wind's state to that of `seconds` after its start, as an
  // animation played to that time sees it.
  virtual void setWindTime(float /*seconds*/) {}
  virtual GizmoActivity gizmoActivity() const = 0;
  // Whether the gizmos changed since the last call.
  virtual bool takeGizmoDirty() = 0;
  // The gizmo layer's id texture, which picking reads (empty: none).
  virtual void setGizmoIdTexture(ComPtr<ID3D12Resource> texture) = 0;
  // The viewport size, in which the manipulator is sized.
  virtual void setGizmoViewportSize(int32_t width, int32_t height) = 0;
  // The gizmo layer's part of a frame: the manipulator takes `settings` and,
  // when the layer must be redrawn, `gizmos` draws the manipulator and the
  // scene's light, camera and clipper gizmos the switches let through,
  // through the render camera. True when it drew; a scene without gizmos
  // draws nothing.
  virtual bool drawGizmoLayer(const GizmoSettings& /*settings*/, GizmoDrawing& /*gizmos*/,
                              const GizmoLayerSwitches& /*switches*/) {
    return false;
  }
  // Adds the scene's own values to the render constants.
  virtual void addRenderConstants(std::span<uint32_t> render) = 0;
  // The scattering fog's graphs where the node stream holds them: the
  // density graph's first word and its density and transparency result
  // slots, then the colour graph's first word and its colour, emission and
  // emission multiplier slots; -1 for each the scene lacks.
  virtual std::array<int32_t, 7> fogGraphWords() const = 0;
  // The light options the scene's light list follows; a change rebuilds the
  // list at the next update, which restarts accumulation.
  virtual void setLightOptions(const LightOptions& options) = 0;
  // The displacement options the top level tessellates with: the variable
  // (per-triangle) rate and the quality 0 to 3; the structures they change
  // are displaced again at the next update.
  virtual void setDisplacementOptions(bool variableTessellation, int32_t quality) = 0;
  virtual int32_t lightCount() const = 0;
  virtual float photometricScale() const = 0;
  virtual CameraView cameraView() const = 0;
  // Uploads the frame constants to every device.
  virtual void uploadFrameConstants(std::span<const uint32_t> frame, bool interactionChanged) = 0;
  // Uploads the render and ambient-occlusion constants to every device.
  virtual void uploadRenderConstants(std::span<const uint32_t> render, std::span<const uint32_t> occlusion) = 0;
  virtual void setRandomSeedOffset(float offset) = 0;
  // Device `device`'s samples per pixel (a byte each, render size), which
  // stills gather with the multimattes; null: none.
  virtual ID3D12Resource* sampleCountBuffer(size_t device) = 0;
  // Device `device`'s running sums of each pixel's samples and of their
  // squares (four floats a pixel each, render size); null: none.
  virtual std::array<ID3D12Resource*, 2> sampleSums(size_t /*device*/) { return {}; }
  // What device `device`'s compute passes use this frame; none by default.
  virtual DevicePassResources devicePassResources(size_t) { return {}; }
  // Device `device`'s read-back of the textures' mip feedback, which the
  // frame's passes copy after its first sample; none by default.
  virtual TextureFeedbackReadback textureFeedback(size_t /*device*/) const { return {}; }
  // The per-device light preparation that precedes light presampling.
  virtual void prepareLights(size_t /*device*/, bool /*presampling*/) {}
  // Device `device`'s time stamps of its frame dispatches; none by default.
  virtual FrameTimestamps frameTimestamps(size_t /*device*/) const { return {}; }

  // Picking.
  // Reads back the pick entry of pixel (x, y); `flags` selects the kind of
  // read-back. None when the scene has no pick data.
  virtual std::optional<PickEntry> readPickEntry(int32_t /*x*/, int32_t /*y*/, int32_t /*flags*/) { return {}; }
  // The object an instance belongs to, -1 when none.
  virtual int32_t instanceObject(uint32_t /*instance*/) const { return -1; }
  // The live-link host's node of the instance, else of the object; null
  // when neither has one.
  virtual LiveLinkPickNode* pickNode(uint32_t /*instance*/, int32_t /*object*/) const { return nullptr; }

  // What edits ask of the scene (selection, highlights); null without it.
  virtual SceneEditing* editing() { return nullptr; }

  // Scene cameras.
  // The scene's node graph; null without one.
  virtual Graph* nodeGraph() { return nullptr; }
  // Index of the scene camera the render camera follows; -1: none.
  virtual int32_t activeCameraIndex() const { return -1; }
  // Makes camera `index` the active one: the render camera takes its
  // settings and the scene remembers its camera object (none for an index
  // that names no camera object) and marks its camera changed.
  virtual void activateCamera(int32_t /*index*/) {}
  // The active camera object; null when the active index names none.
  virtual CameraEditing* activeSceneCamera() { return nullptr; }

  // Review sessions.
  // Exports the loaded renderer scene for a new session into `request`,
  // reporting its steps; false when no renderer scene is loaded or a step
  // failed.
  virtual bool exportForSession(DalmoCreateSessionRequest& /*request*/,
                                const std::function<void(const char*)>& /*progress*/) {
    return false;
  }
  // The live-link host's session controller; null without one.
  virtual DalmoSessionControlling* sessionController() { return nullptr; }
  // The frame about to render belongs to an offline animation.
  virtual void setOfflineAnimation(bool /*on*/) {}
  // Hands the render camera to the session while a session's scene is
  // active; true when the session took a changed camera.
  virtual bool updateSessionCamera() { return false; }

  // Animation.
  // Moves the scene's animation to `seconds` for the parts `mask` chooses
  // (bit 0 the camera, 1 the lights, 2 the objects, 3 the materials and
  // textures); true when anything changed. A scene that a live link 2 host
  // drives keeps the host's time.
  virtual bool setAnimationTime(double /*seconds*/, uint32_t /*mask*/ = 255) { return false; }
  // Frames per second of the scene's animation; 0 without animation.
  virtual double animationFrameRate() const { return 0.0; }
  // The animation's start and end, in the times setAnimationTime takes;
  // none without animation.
  virtual std::optional<std::pair<double, double>> animationTimeRange() const { return std::nullopt; }
};

}  // namespace kldx
