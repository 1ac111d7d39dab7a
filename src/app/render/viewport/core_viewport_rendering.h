#pragma once
// The viewport's renderer on the render hub and its core: scenes load
// through the core, each frame is one progressive sample of the core's
// frame driver, and the final image is read back from its post-processing.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/render/viewport/viewport_rendering.h"

namespace kldx {
class CameraEx;
class CoreFrameSource;
class LiveLinkHost;
class LiveLinkHostSource;
class Scene;
class SceneLightLookup;
class TirselCore;
class TirselHub;
}  // namespace kldx

class MaterialThumbnailCore;

class CoreViewportRendering final : public ViewportRendering {
 public:
  // A core of `size` on `hub`; null when the hub makes no core.
  static std::unique_ptr<CoreViewportRendering> create(std::unique_ptr<kldx::TirselHub> hub, QSize size);
  ~CoreViewportRendering() override;
  CoreViewportRendering(const CoreViewportRendering&) = delete;
  CoreViewportRendering& operator=(const CoreViewportRendering&) = delete;

  void setProgressHandler(ProgressHandler handler) override;
  // The core's camera-changed callback.
  void setCameraSyncHandler(std::function<void(bool fromLiveLink)> handler) override;
  // The GPU scene's interaction query and its slow-update threshold.
  void setInteractionQuery(std::function<bool()> query, int slowUpdateMs) override;
  // Through the GPU scene's view-dependent tessellation.
  void updateTessellationForView() override;
  bool loadScene(const QString& path) override;
  void setResolution(QSize size) override;
  // Through the core; an offline output's preview shows the beauty.
  bool applyOutputSettings(const kldx::OutputSettings& settings) override;
  std::optional<QString> outputsFailure() const override { return outputsFailure_; }
  QSize internalRenderSize() const override;
  // The camera list's object ids against the ones the last call saw.
  bool takeSceneCamerasChanged() override;
  // The scene's record of the cameras it moved, swapped out under the
  // live-link host's lock: the host's changes move cameras holding it.
  ChangedCameras takeChangedCameras() override;
  // The core's panoramic and stereo settings.
  void setSnapshotCamera(float fovX, float fovY, float eyeDistanceMm, bool rotationFocus, bool topBottom) override;
  int renderFrame(int sampleThreshold) override;
  bool frameInFlight() const override;
  bool failedForMemory() const override;
  FrameRendering* frameSource() const override;
  void requestOverlayRedraw() override;
  int samplesRendered() const override;
  kldx::RenderStats renderStats() const override;
  // Through the core's bitmap of its final image.
  std::vector<uint8_t> frameBitmap() override;
  void markResumed() override;
  void resetAccumulation() override;
  QImage finalImage(bool alpha) override;
  // Through the core's own writers: PNG, JPEG, EXR and the render elements.
  bool saveImage(const QString& path, const kldx::SaveImageOptions& options, bool async) override;
  // Renderer options first, then post-processing options; the value is
  // converted to the option's type (booleans, integers, numbers, texts).
  bool setRendererOption(const QByteArray& name, const QVariant& value) override;
  // Switches (1 on, 0 off), integers and numbers of either list.
  std::optional<double> rendererNumber(const QByteArray& name) const override;
  // The scene's animation range in frames at its frame rate; none without
  // animation.
  std::optional<std::pair<int, int>> animationFrameRange() const override;
  std::optional<std::pair<double, double>> animationTimeRange() const override;
  // Moves the scene's animation to `seconds` for the parts `useFlags`
  // chooses.
  void setAnimationTime(double seconds, uint32_t useFlags) override;
  double animationFrameRate() const override;
  void setSequenceFrameRate(float fps) override;
  DenoiserAvailability denoiserAvailability() const override;
  AppRenderer::DeviceInfoTable deviceList() const override { return devices_; }
  // The loaded structures' geometry, each counted once and per instance.
  SceneGeometryStats geometryStats() const override;
  // Read through the process's driver checks, as the device choice did.
  DriverVersions driverVersions() const override;
  bool setDenoiserType(int choice, float scale) override;
  bool hdrDisplayAvailable() const override { return hdrDisplay_; }
  void setHdrOutput(bool on) override;
  void dumpDebugChannels(ID3D12Resource* target) override;
  // The cache holds the render camera's settings, the walk navigation and
  // the core's manipulator settings. Without a scene camera the record
  // keeps what was written and the restore changes nothing.
  kldx::CameraSettingsCache& storeCameraSettings() override;
  // Writes the record back and restarts accumulation.
  void restoreCameraSettings() override;
  // The scene's render camera; the default pose without a scene.
  CameraPose renderCameraPose() const override;
  // Through the core to the scene's walk navigation.
  void setCameraMotionKeys(uint32_t bits, bool pressed) override;
  void setCameraPanKey(uint32_t bit, bool pressed) override;
  void clearCameraMotionKeys() override;
  void setManipulatorModifiers(bool placementDrag, bool alignToSurface) override;
  // Marks the camera changed and restarts accumulation.
  bool flipUpAxis() override;
  std::optional<KUtils::Transform> levelledCameraTransform() const override;
  int32_t activeSceneCamera() const override;
  void setActiveSceneCamera(int32_t objectId) override;
  std::optional<QSize> sceneCameraResolution(int32_t objectId) const override;
  void setSceneCameraResolution(int32_t objectId, QSize size) override;
  bool writeSceneCamera(int32_t objectId, const SceneCameraValues& values) override;
  int32_t createSceneCamera(const QString& name) override;
  int32_t originalSceneCamera() const override;
  // Through the core's viewport camera.
  void orbitCamera(float yaw, float pitch, const KUtils::Vector& pivot) override;
  void panCamera(float dx, float dy, float aspect, const KUtils::Vector& pivot) override;
  void zoomCamera(float factor, const std::optional<KUtils::Vector>& target) override;
  void turnCamera(float yaw, float pitch) override;
  void setCameraPosition(const KUtils::Vector& position) override;
  void placeCamera(const KUtils::Transform& transform, float rollDegrees) override;
  void setCameraRoll(float degrees) override;
  void setCameraRollSnapAngle(float degrees) override;
  std::unique_ptr<kldx::OpenXRSession> makeHeadsetSession(const kldx::OpenXRFunctions& xr) override;
  void setDispatchSplitting(bool on, int extraLevel) override;
  void setSceneTestRun(int kind) override;
  void setSafeAllocations(bool on) override;
  void setDepthReprojection(bool on) override;
  void setOptixDenoiserLegacy(bool legacy) override;
  // Each marks the camera changed and restarts accumulation.
  void setCameraType(int type) override;
  void setStereoEyeDistance(float sceneUnits) override;
  // The GPU scene's selection and scene bounds; the core's framing.
  std::optional<FrameBox> frameBox() const override;
  std::optional<FramedView> framedView(const KUtils::Vector& centre, float radius) const override;
  // Through the scene's object tree: objects of kind 1 (lights).
  std::optional<SunDateTime> sunDateTime(int32_t objectId) const override;
  void setSunDateTime(int32_t objectId, const SunDateTime& when) override;
  // Through the GPU scene's manipulator; nothing for another scene.
  SelectionChange updateViewportSelection(int x, int y, bool buttonDown, int selectionMode) override;
  // Over the core's editing role and the GPU scene.
  std::unique_ptr<SceneEditSurfaces> makeEditSurfaces(SceneEditHooks hooks) override;
  // Over the GPU scene; null for another scene.
  std::unique_ptr<ConfigSaveScene> makeConfigSaveScene() override;
  // The scene's registered materials in the hub's material manager.
  std::vector<ListedMaterial> sceneMaterials() override;
  // On the thumbnail core, made at the first request with the default
  // preview scene.
  QImage renderMaterialThumbnail(kldx::Material* material, const ThumbnailRequestSettings& request) override;
  // From the hub's material manager.
  uint32_t materialRevision(const kldx::Material* material) override;
  uint64_t materialLookChanges() override;
  ThumbnailSceneLoad loadThumbnailScene(const QString& path) override;
  ThumbnailPreviewScene thumbnailPreviewScene() override;
  kldx::PropertyList* viewportRendererOptions() override;
  void showThumbnailPreviewMesh(int32_t node) override;
  void setThumbnailPreviewCamera(int32_t node) override;
  void deleteMaterials(const std::vector<int32_t>& ids) override;
  // Into the core's pending copy, which the next frame draws from.
  void setGridOverlay(const kldx::GridOverlayBlock& block) override;
  void setCameraGizmos(bool shown) override;
  void setLightGizmos(bool shown) override;
  void setNavigationDisplay(int mode, const KUtils::Vector& pivot) override;
  // Uploaded to the core's gizmo layer as RGBA8 texels.
  void setGizmoFontAtlas(const QImage& atlas) override;
  // Into the GPU scene's texture manager; nothing for another scene.
  void loadCloudResources(const kldx::CloudResourceBlock& resources) override;
  void setGizmoReadout(const GizmoReadoutRecord& readout) override;
  // The core's load time of its last scene and its GPU memory figure.
  SceneFigures sceneFigures() const override;
  // Through the core's load with the parts mask; the core's record of the
  // file gives the root, its box and the file's index. The rest through
  // the GPU scene's object tree, camera list and selection
  // (core_scene_appends.cpp).
  bool appendToScene(const QString& path, int32_t partsMask, const AppendLoadOptions& options,
                     AppendLoadInfo& info) override;
  bool appendAssetToScene(const AssetAppendRequest& request, AppendLoadInfo& info) override;
  bool finishAppends() override;
  std::unique_ptr<ReplayedObjectMaking> makeReplayedObjects(const kldx::ScenePropertyObjects& properties) override;
  // Through the core's plug-in loader, tracker receiver and render camera
  // (core_camera_tracking.cpp).
  std::optional<TrackingError> loadCameraTracking(TrackingRecords records) override;
  std::optional<TrackingError> startCameraTracking(const std::string& cameraId, uint64_t pluginId,
                                                  int port) override;
  std::optional<TrackingError> stopCameraTracking() override;
  std::vector<std::pair<QString, uint64_t>> cameraTrackers() const override;
  void setTrackingOffsets(const TrackingOffset& camera, const TrackingOffset& origin) override;
  void setTrackedFovUsed(bool used) override;
  void setTrackingCameraId(const std::string& cameraId) override;
  // Over the GPU scene's object tree; none for another scene.
  std::unique_ptr<SceneChangeReplaying> sceneChanges() override;
  std::vector<std::pair<int32_t, QString>> sceneCameras() const override;
  int32_t sceneCameraOfPlugin(const QString& name) const override;
  bool upAxisIsZ() const override;
  KUtils::Transform objectTransform(int32_t id) const override;
  KUtils::Vector objectPivot(int32_t id) const override;
  void transformObject(int32_t id, const KUtils::Transform& transform) override;
  void selectOnly(int32_t id) override;
  // The adapters the hub's devices were chosen from, and whether a display
  // among their outputs takes HDR.
  void setDeviceList(AppRenderer::DeviceInfoTable devices, bool hdrDisplay) {
    devices_ = std::move(devices);
    hdrDisplay_ = hdrDisplay;
  }

  kldx::TirselCore& core() { return *core_; }
  kldx::TirselHub& hub() { return *hub_; }
  // Made with the core over the hub's plug-ins; its distributed renderer's
  // received changes reach the core's scene each frame. Null when the hub
  // has no plug-in manager.
  kldx::LiveLinkHost* liveLinkHost() override { return liveLinkHost_.get(); }
  // Through the core's load from the host's renderer scene.
  bool loadLiveLinkScene(int linkState) override;
  // The core's session task over the host's review-session client.
  int32_t startReviewSession(const kldx::DalmoCreateSessionRequest& request, kldx::SessionProgress& progress,
                             bool create) override;
  bool sceneFromLiveLink() const override;
  // The kind the GPU scene's render-engine record gave.
  int sceneHostKind() const override;
  // The first sun of the GPU scene's light table.
  kldx::PropertyList* sunProperties() override;
  // The core's list of the review session's points.
  void addPointOfInterest(uint32_t id, uint32_t type, const KUtils::Vector& position) override;
  void removePointOfInterest(uint32_t id) override;
  bool setDalmoPinAtlas(const QByteArray& png, QSize iconSize, std::vector<int32_t>& types) override;
  bool setWindNoiseTexture(const QByteArray& png) override;
  void setWindTime(double seconds) override;
  // Through the core's pick and the render camera's metres per unit.
  std::optional<SurfacePick> pickSurface(int x, int y) override;
  std::optional<float> pickDepth(int x, int y) override;
  NavigationPick pickNavigationRay(int x, int y) override;
  std::optional<SelectionCentre> selectionCentre() const override;
  std::optional<Bounds> sceneBounds() const override;
  std::optional<Bounds> selectionBounds() const override;
  // Through the core's frame-buffer downloader, made on the first request,
  // into the live link 2 manager's frame handler.
  void requestLiveLinkFrames(int format) override;
  void dropLiveLinkFrames() override;
  void streamFrames(KUtils::Table<uint8_t>& destination, StreamFrameReady ready) override;
  void dropStreamFrames() override;

 private:
  CoreViewportRendering(std::unique_ptr<kldx::TirselHub> hub, std::unique_ptr<kldx::TirselCore> core);
  // Makes the live-link host and hands its receiver and live link 2
  // manager to the core's scene.
  void connectLiveLinkHost();

  // Hands the core's accepted tracking records on; declared first, so it
  // goes after the core's tracker.
  class TrackingForwarder;
  std::unique_ptr<TrackingForwarder> tracking_;
  std::unique_ptr<kldx::TirselHub> hub_;
  // Between the hub, whose plug-ins it uses, and the core, whose scene
  // reads its received changes: it goes after the core, before the hub.
  std::unique_ptr<kldx::SceneLightLookup> liveLinkLights_;
  std::unique_ptr<kldx::LiveLinkHost> liveLinkHost_;
  // What the GPU scene's live-link loads read of the host.
  std::unique_ptr<kldx::LiveLinkHostSource> liveLinkSource_;
  // Hands the core's downloaded frames to the host; outlives the core's
  // downloader.
  class LiveLinkFrames;
  std::unique_ptr<LiveLinkFrames> liveLinkFrames_;
  // Declared after the hub: the core goes first.
  std::unique_ptr<kldx::TirselCore> core_;
  std::optional<QString> outputsFailure_;
  std::unique_ptr<kldx::CoreFrameSource> frameSource_;
  // After the core and the hub: it goes first. Not retried once it failed.
  std::unique_ptr<MaterialThumbnailCore> thumbnails_;
  bool thumbnailsFailed_ = false;
  std::function<void(bool)> cameraSync_;
  // The camera list as last taken: its scene, the scene's revision of it
  // then, and its cameras.
  const kldx::Scene* listedScene_ = nullptr;
  uint64_t listedRevision_ = 0;
  std::vector<int32_t> listedCameraIds_;
  AppRenderer::DeviceInfoTable devices_;
  bool hdrDisplay_ = false;
};

// The program's renderer: a hub on the presentation renderer's devices and
// presenting queue (their plug-ins from "plugins" beside the program) with a
// core on it, or the absent renderer when the hub makes no core. Throws
// what the hub throws.
std::unique_ptr<ViewportRendering> makeSystemRenderer(AppRenderer& presenter);
