#pragma once
// What the application shell asks of the renderer for its scenes and frames:
// load a scene, render one sample at a time into the viewport's output and
// hand over the final image. The render core serves it; where no renderer
// is built in, AbsentRenderer answers that nothing can be rendered.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "anim/camera_transition.h"
#include "app/render/settings/render_settings.h"
#include "app/render/viewport/viewport_scene_queries.h"
#include "app/scene/scene_stats_showing.h"
#include "kldx/device/app_renderer.h"
#include "kldx/device/frame_rendering.h"
#include "kldx/hub/core_settings.h"
#include "kldx/hub/frames/image_saving.h"
#include "kldx/hub/grid_overlay_block.h"
#include "kldx/hub/core/camera_settings_cache.h"
#include "kldx/scene/environment/cloud_resources.h"
#include "kutils/maths/vector.h"

namespace kldx {
class OpenXRSession;
struct OpenXRFunctions;
}  // namespace kldx

struct GizmoReadoutRecord;

class ViewportRendering : public ViewportSceneQueries {
 public:
  // Results of renderFrame.
  enum FrameResult : int { Rendered = 0, Complete = 1, CompleteOverlay = 2, Failed = 3, NoScene = 4 };

  // Progress of long operations (scene loading): a text, the steps done
  // and their total.
  using ProgressHandler = std::function<void(const QString& text, int done, int total)>;

  ~ViewportRendering() override = default;

  virtual void setProgressHandler(ProgressHandler handler) = 0;
  // Called from within a frame when the render camera was moved by the
  // scene's animation or changed by a live-link host, with the core's flag
  // (always set). Nothing by default.
  virtual void setCameraSyncHandler(std::function<void(bool fromLiveLink)> /*handler*/) {}
  // Whether the user is interacting with the viewport; the scene postpones
  // its slow procedural updates (those of at least `slowUpdateMs`) while
  // this holds. Nothing by default.
  virtual void setInteractionQuery(std::function<bool()> /*query*/, int /*slowUpdateMs*/) {}
  // The displaced and subdivided geometry tessellated again for the render
  // camera's view. Nothing by default.
  virtual void updateTessellationForView() {}

  // Replaces the scene by the file's; false when it cannot be loaded.
  virtual bool loadScene(const QString& path) = 0;
  // Render resolution in pixels.
  virtual void setResolution(QSize size) = 0;
  // The output and internal sizes, denoiser, render elements and the
  // offline switches at once; false when the devices cannot make the
  // outputs (not enough memory). Offline frames show the beauty, their
  // outputs hold the elements. By default the output size through
  // setResolution, for renderers without a render core.
  virtual bool applyOutputSettings(const kldx::OutputSettings& settings);
  // Why the last applyOutputSettings that failed did: none when the devices
  // lacked the memory for the outputs (the default); an empty text when the
  // scene failed to load, whose load said why; else its own reason.
  virtual std::optional<QString> outputsFailure() const { return std::nullopt; }
  // The internal resolution the last output settings gave, smaller than
  // the output while upscaling.
  virtual QSize internalRenderSize() const { return {appliedOutputs.renderWidth, appliedOutputs.renderHeight}; }
  // The scene's camera list changed since the last call (a load, the live
  // link, an append); false by default.
  virtual bool takeSceneCamerasChanged() { return false; }
  // The panoramic field of view (degrees) and the stereo settings offline
  // frames render with; ignored by renderers without a camera.
  virtual void setSnapshotCamera(float /*fovX*/, float /*fovY*/, float /*eyeDistanceMm*/, bool /*rotationFocus*/,
                                 bool /*topBottom*/) {}
  // Renders (and presents) one sample; with a `sampleThreshold` above 0,
  // nothing more once that many samples have accumulated.
  virtual int renderFrame(int sampleThreshold) = 0;
  // The GPU has not finished the last frame yet: the next one would wait
  // for it. False by default, for renderers that finish within the call.
  virtual bool frameInFlight() const { return false; }
  // Whether the scene failed for memory: its allocations failed and it was
  // freed. Only then may reloading without safe allocations help; a scene
  // that did not load, say, is no reason to ask.
  virtual bool failedForMemory() const { return false; }
  // The render core as the presentation renderer's frame source, which
  // draws each frame into the swap chain's back buffer; none for renderers
  // without a core (they render through renderFrame alone).
  virtual FrameRendering* frameSource() const { return nullptr; }
  // The next frame has the application's overlay drawn over it: a renderer
  // that stops at the sample limit draws its finished image again for it.
  // Nothing by default.
  virtual void requestOverlayRedraw() {}
  // Samples accumulated since the last reset.
  virtual int samplesRendered() const = 0;
  // The statistics of the running render; by default only the samples
  // rendered, for renderers without a render core.
  virtual kldx::RenderStats renderStats() const;
  // The final image as a BMP file in memory; empty when there is none yet.
  // By default the final image encoded, for renderers without a render core.
  virtual std::vector<uint8_t> frameBitmap();
  // The scene's geometry counts; zero when the scene reports none (and by
  // default).
  virtual SceneGeometryStats geometryStats() const { return {}; }
  // The scene cameras the scene itself moved since the last call: camera
  // object id to its view transform (three rows of four) and roll. The
  // renderer starts a new, empty record. None by default.
  using ChangedCameras = std::unordered_map<int32_t, std::array<float, 13>>;
  virtual ChangedCameras takeChangedCameras() { return {}; }
  // Rendering goes on after a pause: the render core notes the samples
  // accumulated so far and restarts its resume timer. Nothing by default.
  virtual void markResumed() {}
  virtual void resetAccumulation() = 0;
  // The tone-mapped final image at the render resolution; null when there
  // is none.
  virtual QImage finalImage(bool alpha) = 0;
  // Writes the current output to `path` in the format its extension names;
  // with `async` the write may end later. By default the final image
  // through Qt's writers, for renderers without a render core.
  virtual bool saveImage(const QString& path, const kldx::SaveImageOptions& options, bool async);
  // Sets a renderer option by its exact name; false for an unknown name.
  virtual bool setRendererOption(const QByteArray& name, const QVariant& value) = 0;
  // A switch (1 on, 0 off) or number option's value by its exact name; none
  // for an unknown name, another kind of option, and by default.
  virtual std::optional<double> rendererNumber(const QByteArray&) const { return std::nullopt; }
  // The scene animation's first and last frame; none without animation.
  virtual std::optional<std::pair<int, int>> animationFrameRange() const = 0;
  // The scene animation's start and end in seconds; none without animation
  // (and by default).
  virtual std::optional<std::pair<double, double>> animationTimeRange() const { return std::nullopt; }
  // Plays the scene's own animation at `seconds` for the parts `useFlags`
  // chooses (SceneAnimation's bits; 1 the camera alone). Nothing by
  // default.
  virtual void setAnimationTime(double /*seconds*/, uint32_t /*useFlags*/) {}
  // The scene animation's frames a second; 0 without animation (and by
  // default).
  virtual double animationFrameRate() const { return 0.0; }
  // The frame rate of the sequence being rendered, which the post-processing
  // adapts over; 0 outside a sequence.
  virtual void setSequenceFrameRate(float) {}
  // Which denoisers the devices run; none by default.
  virtual DenoiserAvailability denoiserAvailability() const { return {}; }
  // Every adapter the device choice looked at, with the ones in use
  // marked; empty by default.
  virtual AppRenderer::DeviceInfoTable deviceList() const { return {}; }
  // The installed driver versions of the first NVIDIA and the first AMD
  // device; empty texts when there is none or it was not detected.
  struct DriverVersions {
    QString nvidia;
    QString amd;
  };
  virtual DriverVersions driverVersions() const { return {}; }
  // The display takes high-dynamic-range images.
  virtual bool hdrDisplayAvailable() const { return false; }
  // Switches the render core's output between 16-bit float (HDR) and 8-bit
  // images.
  virtual void setHdrOutput(bool) {}
  // Saves every debug texture as an image file of its own in the working
  // folder, then draws the frame into `target` again; nothing by default.
  virtual void dumpDebugChannels(ID3D12Resource* /*target*/) {}
  // Switches the denoiser (the choice values of AppProps denoiserChoice)
  // with the upscale factor; false when the devices cannot run it.
  virtual bool setDenoiserType(int, float) { return false; }
  // The cached view settings (camera, walk navigation, manipulator),
  // refreshed from the render camera; the record stays valid until
  // restoreCameraSettings writes it back. By default a record that only
  // keeps what was written, for renderers without a camera.
  virtual kldx::CameraSettingsCache& storeCameraSettings() { return viewSettings; }
  virtual void restoreCameraSettings() {}

  // By default the pose last set, for renderers without a camera.
  virtual CameraPose renderCameraPose() const { return cameraPose; }
  // The grid overlay's settings before each frame; ignored by renderers
  // without an overlay.
  virtual void setGridOverlay(const kldx::GridOverlayBlock&) {}
  // Whether the gizmo layer draws the scene's cameras; ignored by renderers
  // without gizmos.
  virtual void setCameraGizmos(bool /*shown*/) {}
  // Whether the gizmo layer draws the scene's lights; ignored by renderers
  // without gizmos.
  virtual void setLightGizmos(bool /*shown*/) {}
  // The manipulator readout's font atlas, once at start; ignored by
  // renderers without gizmos.
  virtual void setGizmoFontAtlas(const QImage&) {}
  // The sky's cloud and atmosphere resources, once at start; ignored by
  // renderers without a scene.
  virtual void loadCloudResources(const kldx::CloudResourceBlock&) {}
  // What the manipulator readout shows from the next frame; ignored by
  // renderers without gizmos.
  virtual void setGizmoReadout(const GizmoReadoutRecord&) {}

  // The walk navigation's held keys: movement bits (1 right, 2 left, 4
  // forward, 8 backward, 0x10 up, 0x20 down, 0x40 faster, 0x80 ignore
  // collisions) and pan bits (1 right, 2 left, 4 up, 8 down), set while
  // pressed; the renderer moves the camera from them every frame. Nothing
  // by default.
  virtual void setCameraMotionKeys(uint32_t /*bits*/, bool /*pressed*/) {}
  virtual void setCameraPanKey(uint32_t /*bit*/, bool /*pressed*/) {}
  virtual void clearCameraMotionKeys() {}
  // The manipulator's placement drag and surface alignment.
  virtual void setManipulatorModifiers(bool /*placementDrag*/, bool /*alignToSurface*/) {}
  // The mouse navigation's camera moves, each restarting accumulation:
  // an orbit by (yaw, pitch) degrees about `pivot`; a pan by (dx, dy) of
  // the view (`aspect` its width over height) keeping the pivot's depth; a
  // zoom by `factor` towards `target` (none: along the view); a turn in
  // place by (yaw, pitch) degrees; a roll to `degrees` (the camera's
  // cumulative roll). Nothing by default.
  virtual void orbitCamera(float /*yaw*/, float /*pitch*/, const KUtils::Vector& /*pivot*/) {}
  virtual void panCamera(float /*dx*/, float /*dy*/, float /*aspect*/, const KUtils::Vector& /*pivot*/) {}
  virtual void zoomCamera(float /*factor*/, const std::optional<KUtils::Vector>& /*target*/) {}
  virtual void turnCamera(float /*yaw*/, float /*pitch*/) {}
  // Moves the camera to `position`, its orientation kept.
  virtual void setCameraPosition(const KUtils::Vector& /*position*/) {}
  // Puts the camera at `transform` with the cumulative roll `rollDegrees`.
  // By default the pose of a renderer without a camera.
  virtual void placeCamera(const KUtils::Transform& transform, float rollDegrees) {
    cameraPose.transform = transform;
    cameraPose.rollDegrees = rollDegrees;
  }
  // By default the roll of a renderer without a camera.
  virtual void setCameraRoll(float degrees) { cameraPose.rollDegrees = degrees; }
  // The angle within which the render camera's roll snaps back to level.
  virtual void setCameraRollSnapAngle(float /*degrees*/) {}
  // The scene camera object the render camera follows (-1: none), and
  // following another; by default the choice of a renderer without scene
  // cameras.
  virtual int32_t activeSceneCamera() const { return followedSceneCamera; }
  virtual void setActiveSceneCamera(int32_t objectId) { followedSceneCamera = objectId; }
  // A scene camera's own base resolution, none when it renders at the
  // render resolution (or is no camera), and giving it one; no camera has
  // one by default.
  virtual std::optional<QSize> sceneCameraResolution(int32_t /*objectId*/) const { return std::nullopt; }
  virtual void setSceneCameraResolution(int32_t /*objectId*/, QSize /*size*/) {}
  // What a camera slot writes into a scene camera object: its base
  // resolution, the roll and place of its first view, its settings, camera
  // type and tied-object flag. False when the object is no camera (and by
  // default).
  struct SceneCameraValues {
    QSize resolution;
    // The pose of the slot's first key and its roll; none for a slot
    // without keys, which leaves the camera where it is.
    float rollDegrees = 0.0f;
    std::optional<KUtils::Transform> transform;
    CameraSettings settings;
    int cameraType = 0;
    uint8_t tiedObject = 0;
  };
  virtual bool writeSceneCamera(int32_t /*objectId*/, const SceneCameraValues& /*values*/) { return false; }
  // A new camera object named `name` at the top of the scene's hierarchy;
  // its id, or -1 when none is made (and by default).
  virtual int32_t createSceneCamera(const QString& /*name*/) { return -1; }
  // The camera the scene file itself brought; -1 for none (and by default).
  virtual int32_t originalSceneCamera() const { return -1; }
  // The render camera's transform with the view levelled: no roll, no
  // pitch, the position kept; none without a camera (and by default).
  virtual std::optional<KUtils::Transform> levelledCameraTransform() const { return std::nullopt; }

  // The headset: a session on the first device's direct queue over the
  // render core, through the OpenXR functions `xr` (none without a core,
  // and by default); the scene's dispatch splitting (0 off, else the extra
  // level plus one; Intel devices refuse it); the render camera's type and
  // its eye distance in scene units.
  virtual std::unique_ptr<kldx::OpenXRSession> makeHeadsetSession(const kldx::OpenXRFunctions& /*xr*/);
  virtual void setDispatchSplitting(bool /*on*/, int /*extraLevel*/) {}
  // The kind of scene test run (2 a suite, 1 a folder, 0 none), which
  // switches the scene's dispatch splitting off.
  virtual void setSceneTestRun(int /*kind*/) {}
  virtual void setCameraType(int /*type*/) {}
  virtual void setStereoEyeDistance(float /*sceneUnits*/) {}
  // Resource creation checks each adapter's memory budget first; the
  // temporal OptiX denoiser's legacy or new model. Nothing by default.
  virtual void setSafeAllocations(bool /*on*/) {}
  // The headset's depth reprojection: a change makes the outputs again at
  // the same size, with or without the depth it needs.
  virtual void setDepthReprojection(bool on) { setRendererOption("xr_depth_reprojection", on); }
  virtual void setOptixDenoiserLegacy(bool /*legacy*/) {}

 protected:
  kldx::CameraSettingsCache viewSettings;
  kldx::OutputSettings appliedOutputs;
  int32_t followedSceneCamera = -1;
};

// The renderer of a build without a render hub: every load fails with one
// log line, nothing renders.
class AbsentRenderer final : public ViewportRendering {
 public:
  void setProgressHandler(ProgressHandler) override {}
  bool loadScene(const QString& path) override;
  void setResolution(QSize) override {}
  int renderFrame(int) override { return NoScene; }
  int samplesRendered() const override { return 0; }
  void resetAccumulation() override {}
  QImage finalImage(bool) override { return {}; }
  bool setRendererOption(const QByteArray&, const QVariant&) override { return false; }
  std::optional<std::pair<int, int>> animationFrameRange() const override { return std::nullopt; }
};
