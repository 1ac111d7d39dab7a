#pragma once
// The GPU scene as the render core drives it. The scene's own data members
// `frameCounter` and `photometricScale` share their names with operations of
// the core's role, so the scene answers the role through this adapter, which
// owns it. Features the scene does not have yet (the environment bitmap,
// the light cache's path-space samples) answer "none" in the role's own
// terms.
#include <memory>

#include "kldx/hub/core_services.h"
#include "kldx/scene/frame/scene_pass_resources.h"
#include "kldx/scene/frame/dispatch_split.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_edit_role.h"
#include "kldx/scene/live_link/scene_live_link_receiver.h"

namespace kldx {

// Gives the scene the shader identifiers of its devices' ray-tracing
// pipelines, as its binding tables write them.
void takeShaderIdentifiers(Scene& scene);

class SceneRenderingAdapter final : public SceneRendering {
 public:
  explicit SceneRenderingAdapter(std::unique_ptr<Scene> scene);
  // A new scene on the hub's data, with the shader identifiers of the hub's
  // pipelines.
  static std::unique_ptr<SceneRenderingAdapter> make(SceneHubData& hub);

  Scene& scene() { return *scene_; }
  const Scene& scene() const { return *scene_; }

  void setResolution(int32_t renderWidth, int32_t renderHeight, int32_t outputWidth, int32_t outputHeight) override;
  // The options also choose the clay mode of the scene's materials.
  void setRendererOptions(PropertyList* options) override;
  // Shows or hides the sky settings of the scene's sun light by the
  // environment mode, so its property panel lists only those that apply.
  void refreshSunLightProperties() override;
  int32_t frameCounter() const override { return scene_->frameCounter; }
  void setMeasuredFrameRate(double framesPerSecond) override { scene_->framesPerSecond = framesPerSecond; }
  // The manipulator follows its selection unless the user drags it, and the
  // gizmo layer is drawn again. Picks read the gizmo ids afresh each time,
  // so no read-back is kept to drop.
  void refreshGizmos() override;
  void setAutoExposureBuffer(size_t device, ID3D12Resource* buffer) override;
  void setDisplacement2D(bool on) override { scene_->emulate2DDisplacement = on; }
  // The file's root object, bounds and index as the scene's load reports
  // them.
  KUtils::ErrorCode load(const char* path, int32_t importMask, bool compactBlases, const ProgressHook& progress,
                         const SceneLoadOptions& options, SceneLoadInfo& info) override;
  KUtils::ErrorCode finalizeBatchLoading(bool quiet, const ProgressHook* progress) override;
  std::array<float, 3> boundingBoxSize() const override;
  bool createSceneResourcesAndDescriptorHeap(const RenderOutputs& outputs, const SceneResourceParams& params) override;
  // The light cache's density at this size: offline renders keep half.
  float pathSpaceSampleFraction(int32_t width, int32_t height, bool offline, float cellSize) const override {
    return computeLightCacheFactor(static_cast<uint32_t>(width), static_cast<uint32_t>(height), offline, cellSize);
  }
  void copyCameraToPrevious() override;
  void holdMotion(bool hold) override { scene_->motionHeld = hold; }
  // The history rows belong to the light cache, which is not built.
  void clearHistoryRows() override {}
  // Rebuilds the multimattes' channel sets and "MultiMatte data" and names
  // the enabled ones; with `enabled` false every channel set is released.
  std::vector<std::string> multimatteNames(bool enabled) const override;
  size_t multimatteCount() const override;
  bool isBroken() const override { return scene_->sceneState == Scene::kBroken; }
  std::array<uint64_t, 2> resourceEstimate(int32_t width, int32_t height,
                                           const SceneResourceParams& params) const override;
  uint32_t geometryCount() const override;

  int32_t skyTextureIndex() override;
  void releaseSkyTexture() override;
  // Scene files bring no environment bitmap yet.
  int32_t environmentTextureIndex() const override { return scene_->environment.environmentTexture.index; }
  const AssetPathResolution& pathResolver() const override { return scene_->pathResolver; }
  void ensureDescriptorHeap() override { scene_->descriptors.ensureDescriptorHeap(); }
  // The environment's map (latitude-longitude weighting); the slot keeps
  // the map's reference.
  int32_t createImportanceMap(int32_t textureIndex, uint32_t size) override {
    TextureHandle map;
    return scene_->textureBakes
        .createImportanceMap(map, TextureHandle{nullptr, textureIndex, false}, size, size, 0, nullptr)
        .index;
  }
  void uploadLUT(const ColorLUT& lut) override;
  // The table's buffers go only once no submitted work reads them.
  void clearLUT() override;
  CameraEditing* renderCamera() override { return scene_->renderCamera(); }

  bool isNormal() const override { return loaded_ && scene_->sceneState == Scene::kUsable; }
  void releaseBroken() override { scene_->freeBrokenScene(); }
  bool hasDescriptorHeap(size_t device) const override;
  void beginFrame(int32_t renderSet) override { scene_->descriptors.setFrameSlot(renderSet, 1); }
  void undoFrame() override { --scene_->frameCounter; }
  // Kind 1 traces the frame's samples, kind 0 only the overlays; the debug
  // kinds run their own ray-generation exports over the whole image.
  void dispatchRays(const TraceRecord& record, int32_t kind, uint32_t width, uint32_t height,
                    const GPULoadBalancer& balancer) override;
  // The live link's changes, then the scene's frame update; the first frame
  // of a run of edits restarts the image history.
  SceneUpdate update(const PostProcessSettings& settings) override;
  void setLiveLinkReceiver(TirselKeloDistributedRenderer* receiver) override;
  // The walking navigation's step from the held keys.
  bool updateCameraMotion() override { return scene_->walking.updateCameraCollision(); }
  CameraNavigation* cameraNavigation() override { return &scene_->walking.navigation; }
  const NavigationClock* navigationClock() const override { return scene_->walking.navigationClock.get(); }
  // Switching a placement drag on brings the manipulator's shader constants
  // up to date first; the layer shows the placement marker while placing.
  void setManipulatorModifiers(bool placementDrag, bool alignToSurface) override {
    GizmoManager& m = scene_->gizmoManager;
    if (placementDrag) m.updateGlobals();
    if (m.placementMode != (placementDrag ? 1 : 0)) m.redraw = 1;
    m.placementMode = placementDrag ? 1 : 0;
    m.alignToSurface = alignToSurface ? 1 : 0;
  }
  ObjectUpdate updateObjects() override;
  bool updateWind(int32_t windTexture, float timeStep) override {
    return scene_->wind.animateWind(windTexture, timeStep);
  }
  void setWindTime(float seconds) override { scene_->wind.setWindTime(seconds); }
  // The manipulator's tool, drag and highlight, and its mouse changes.
  GizmoActivity gizmoActivity() const override {
    const GizmoManager& m = scene_->gizmoManager;
    return {m.tool, m.dragState(), m.highlightShown()};
  }
  bool takeGizmoDirty() override { return scene_->gizmoManager.takeActivityDirty(); }
  bool drawGizmoLayer(const GizmoSettings& settings, GizmoDrawing& gizmos,
                      const GizmoLayerSwitches& switches) override {
    return scene_->gizmoLayer.drawGizmoLayer(settings, gizmos, switches);
  }
  void setGizmoIdTexture(ComPtr<ID3D12Resource> texture) override {
    scene_->rasterGizmos.takeIdTexture(std::move(texture));
  }
  void setGizmoViewportSize(int32_t width, int32_t height) override {
    scene_->gizmoManager.setViewportSize(width, height);
  }
  void addRenderConstants(std::span<uint32_t> render) override { scene_->environment.addEnvironmentConstants(render); }
  std::array<int32_t, 7> fogGraphWords() const override { return scene_->environment.fogGraphWords(); }
  void setLightOptions(const LightOptions& options) override { scene_->setLightOptions(options); }
  void setDisplacementOptions(bool variableTessellation, int32_t quality) override {
    scene_->timedContent.setDisplacementOptions(variableTessellation, quality);
  }
  int32_t lightCount() const override;
  float photometricScale() const override { return scene_->photometricScale; }
  CameraView cameraView() const override;
  void uploadFrameConstants(std::span<const uint32_t> frame, bool interactionChanged) override;
  // The ambient-occlusion constants have no reader among the scene's kernels.
  void uploadRenderConstants(std::span<const uint32_t> render, std::span<const uint32_t>) override {
    scene_->constants.writeRenderConstants(render);
  }
  void setRandomSeedOffset(float offset) override { seedOffset_ = offset; }
  // The samples per pixel the path tracer counted for the multimattes;
  // none without multimattes.
  ID3D12Resource* sampleCountBuffer(size_t device) override {
    return device < scene_->deviceResources.size() ? scene_->deviceResources[device].matteCounter.get() : nullptr;
  }
  std::array<ID3D12Resource*, 2> sampleSums(size_t device) override {
    if (device >= scene_->deviceResources.size()) return {};
    const SceneDeviceResources& r = scene_->deviceResources[device];
    return {r.aaSum.get(), r.aaSqrDiff.get()};
  }
  DevicePassResources devicePassResources(size_t device) override { return scenePassResources(*scene_, device); }
  // The stamps the frame dispatches resolve, by output set.
  FrameTimestamps frameTimestamps(size_t device) const override {
    if (device >= scene_->deviceData.size()) return {};
    const Scene::DeviceData& data = scene_->deviceData[device];
    return {data.timestampReadback.get(), data.timestampFrequency, scene_->frameParity & 1};
  }
  // Mesh-light triangles after a light update; the power map when
  // presampling draws from it.
  void prepareLights(size_t device, bool presampling) override {
    scene_->lightPreparation.prepareGPULights(static_cast<int32_t>(device), presampling);
  }
  // The scene's number is its feedback source.
  TextureFeedbackReadback textureFeedback(size_t device) const override;
  Graph* nodeGraph() override { return &scene_->nodeGraph; }
  CameraEditing* activeSceneCamera() override { return scene_->activeCamera(); }
  bool exportForSession(DalmoCreateSessionRequest& request,
                        const std::function<void(const char*)>& progress) override {
    return scene_->sessionExport.exportForDalmoSession(request, progress);
  }
  DalmoSessionControlling* sessionController() override { return sessionController_; }
  void setOfflineAnimation(bool on) override { scene_->offlineAnimationFrame = on; }
  // The render camera's transform, while the live link 2 manager has an
  // active scene.
  bool updateSessionCamera() override;
  // The live-link host's session controller; not owned, null for none.
  void setSessionController(DalmoSessionControlling* controller) { sessionController_ = controller; }
  bool setAnimationTime(double seconds, uint32_t mask = 255) override;
  double animationFrameRate() const override { return scene_->animated ? scene_->animation.frameRate : 0.0; }
  // The output range, in the times `setAnimationTime` takes.
  std::optional<std::pair<double, double>> animationTimeRange() const override {
    if (!scene_->animated) return std::nullopt;
    return std::pair{scene_->animationStart, scene_->animationEnd};
  }

  // Picking, the active camera and edits (scene_edit_answers.cpp). The
  // query rays report neither a surface normal nor a second instance.
  std::optional<PickEntry> readPickEntry(int32_t x, int32_t y, int32_t flags) override;
  int32_t instanceObject(uint32_t instance) const override;
  int32_t activeCameraIndex() const override { return scene_->activeCameraId; }
  void activateCamera(int32_t index) override { scene_->setActiveCamera(index); }
  SceneEditing* editing() override { return &edits_; }
  SceneEditRole& edits() { return edits_; }

  float randomSeedOffset() const { return seedOffset_; }

 private:
  std::unique_ptr<Scene> scene_;
  SceneEditRole edits_{*scene_};
  // A load has succeeded since the last failure.
  bool loaded_ = false;
  float seedOffset_ = 0.0f;
  // The last frame update reported an edit.
  bool editedLastFrame_ = false;
  // The resources were last made for offline rendering.
  bool offline_ = false;
  // What the live link received, as the scene takes it; null without one.
  std::unique_ptr<LiveLinkReceiverChanges> liveLinkReceiver_;
  // The host's frame and the camera-changed byte of the live-link pass.
  int32_t liveLinkFrame_ = 0;
  uint8_t liveLinkCameraChanged_ = 0;
  DalmoSessionControlling* sessionController_ = nullptr;
};

}  // namespace kldx
