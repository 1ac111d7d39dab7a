#pragma once
// A GPU scene for render-core tests: a shader-visible descriptor heap per
// device and no geometry, with the camera and path resolver it hands out.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>
#include "gpu/d3d12.h"
#include "graph/kldx_graph.h"
#include "kldx/camera_editing.h"
#include "kldx/hub/core_services.h"
#include "kldx/hub/dalmo_session.h"
#include "kldx/hub/frames/render_outputs.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/options/post_process_settings.h"
#include "kutils/strings/charstring.h"
#include "least_pass_resources.h"
#include "least_scene_tracer.h"
#include "props/kldx_property.h"

namespace kldx {
class RenderDevice;
}

namespace kldx_test {

// A render camera that records what it is given.
class LeastCamera final : public kldx::CameraEditing {
 public:
  void setTransform(const KUtils::Transform& t, bool) override {
    transform = t;
    ++transformChanges;
  }
  kldx::PropertyList& cameraProperties() override { return properties; }
  kldx::CameraMembers& members() override { return cameraMembers; }
  void setClipping(bool, float, float) override {}
  KUtils::Transform currentTransform() const override { return transform; }
  // Records the turn; the transform stays.
  void orbit(float yaw, float pitch) override { orbits.push_back({yaw, pitch}); }
  void rotateYawPitch(float yaw, float pitch) override { turns.push_back({yaw, pitch}); }
  void markChanged() override { ++changeMarks; }
  // A point (x, y, z) in front (z > 0) is seen at render pixel (x, y),
  // z away.
  bool projectPoint(const KUtils::Vector& point, float pixel[2], float& depth) const override {
    pixel[0] = point.x;
    pixel[1] = point.y;
    depth = point.z;
    return point.z > 0.0f;
  }

  KUtils::Transform transform{KUtils::Matrix::identity(), {}};
  int32_t transformChanges = 0;
  std::vector<std::array<float, 2>> orbits;
  std::vector<std::array<float, 2>> turns;
  int32_t changeMarks = 0;
  kldx::PropertyList properties;
  kldx::CameraMembers cameraMembers;
};

// A resolver that finds no file: every path opens as given.
class LeastPathResolver final : public kldx::AssetPathResolution {
 public:
  KUtils::CharString resolve(const char*) const override { return {}; }
};

class LeastScene final : public kldx::SceneRendering {
 public:
  // Broken: a device fault left the scene unusable.
  enum class Variant { Working, HeapLess, Broken };

  LeastScene(const kldx::DeviceTable& devices, Variant variant);

  void setResolution(int32_t renderWidth, int32_t renderHeight, int32_t outputWidth, int32_t outputHeight) override;
  void setRendererOptions(kldx::PropertyList* options) override { rendererOptions = options; }
  void refreshSunLightProperties() override { ++sunLightRefreshes; }
  int32_t frameCounter() const override { return frames; }
  void setMeasuredFrameRate(double framesPerSecond) override { measuredFrameRate = framesPerSecond; }
  void refreshGizmos() override { ++gizmoRefreshes; }
  void setAutoExposureBuffer(size_t device, ID3D12Resource* buffer) override;
  void setDisplacement2D(bool on) override { displacement2D = on; }
  KUtils::ErrorCode load(const char* path, int32_t importMask, bool compactBlases, const kldx::ProgressHook& progress,
                         const kldx::SceneLoadOptions& options, kldx::SceneLoadInfo& info) override;
  KUtils::ErrorCode finalizeBatchLoading(bool quiet, const kldx::ProgressHook* progress) override;
  std::array<float, 3> boundingBoxSize() const override { return boundingBox; }
  bool createSceneResourcesAndDescriptorHeap(const kldx::RenderOutputs& outputs,
                                             const kldx::SceneResourceParams& params) override;
  float pathSpaceSampleFraction(int32_t, int32_t, bool, float) const override { return pathSpaceFraction; }
  void copyCameraToPrevious() override { ++cameraCopies; }
  void holdMotion(bool hold) override { motionHeld = hold; }
  void clearHistoryRows() override { ++historyClears; }
  std::vector<std::string> multimatteNames(bool enabled) const override {
    return enabled ? mattes : std::vector<std::string>{};
  }
  size_t multimatteCount() const override { return mattes.size(); }
  bool isBroken() const override { return broken; }
  std::array<uint64_t, 2> resourceEstimate(int32_t width, int32_t height,
                                           const kldx::SceneResourceParams& params) const override;
  uint32_t geometryCount() const override { return geometries; }

  int32_t skyTextureIndex() override { return skyTexture; }
  void releaseSkyTexture() override { ++skyReleases; }
  int32_t environmentTextureIndex() const override { return sceneEnvironment; }
  const kldx::AssetPathResolution& pathResolver() const override { return resolver; }
  void ensureDescriptorHeap() override { ++heapRefreshes; }
  // Answers `importanceMapIndex` and records the request.
  int32_t createImportanceMap(int32_t textureIndex, uint32_t size) override;
  void uploadLUT(const kldx::ColorLUT& lut) override;
  void clearLUT() override { ++lutClears; }
  kldx::CameraEditing* renderCamera() override { return &camera; }

  bool isNormal() const override { return loaded && !broken && !busy; }
  void releaseBroken() override;
  bool hasDescriptorHeap(size_t device) const override { return device < descriptorHeaps.size(); }
  void beginFrame(int32_t renderSet) override;
  void undoFrame() override { --frames; }
  // Records the dispatch; kind 1 traces the room when it was added.
  void dispatchRays(const kldx::TraceRecord& record, int32_t kind, uint32_t width, uint32_t height,
                    const kldx::GPULoadBalancer& balancer) override;
  // Hands out `nextUpdate` once.
  kldx::SceneUpdate update(const kldx::PostProcessSettings&) override;
  bool updateCameraMotion() override { return std::exchange(cameraMoves, false); }
  void setOfflineAnimation(bool on) override { offlineAnimationFlags.push_back(on); }
  kldx::ObjectUpdate updateObjects() override { return std::exchange(nextObjects, {}); }
  bool updateWind(int32_t, float timeStep) override {
    windSteps.push_back(timeStep);
    return false;
  }
  kldx::GizmoActivity gizmoActivity() const override { return gizmos; }
  bool takeGizmoDirty() override { return std::exchange(gizmoDirty, false); }
  void setGizmoIdTexture(ComPtr<ID3D12Resource> texture) override { gizmoIdTextures.push_back(std::move(texture)); }
  void setGizmoViewportSize(int32_t width, int32_t height) override { gizmoViewport = {width, height}; }
  void addRenderConstants(std::span<uint32_t>) override {}
  std::array<int32_t, 7> fogGraphWords() const override { return fogGraphs; }
  void setLightOptions(const kldx::LightOptions& options) override { lightOptions = options; }
  void setDisplacementOptions(bool variableTessellation, int32_t quality) override {
    displacementOptions = {variableTessellation, quality};
  }
  int32_t lightCount() const override { return 0; }
  float photometricScale() const override { return 1.0f; }
  kldx::CameraView cameraView() const override { return view; }
  void uploadFrameConstants(std::span<const uint32_t> frame, bool) override {
    uploadedFrame.assign(frame.begin(), frame.end());
    ++frameUploads;
  }
  void uploadRenderConstants(std::span<const uint32_t>, std::span<const uint32_t>) override { ++renderUploads; }
  void setRandomSeedOffset(float offset) override { seedOffset = offset; }
  ID3D12Resource* sampleCountBuffer(size_t device) override {
    return device < sampleCounts.size() ? sampleCounts[device].get() : nullptr;
  }

  // Builds the floor, box and light on every device; kind-1 dispatches then
  // trace them into the beauty output of the frame's set.
  void addRoom() { tracer = std::make_unique<LeastSceneTracer>(devices_); }
  // Gives every device's compute passes their views, with a light cache of
  // `cells` cells.
  void addPassResources(uint32_t cells) { passResources = std::make_unique<LeastPassResources>(devices_, cells); }
  kldx::DevicePassResources devicePassResources(size_t device) override {
    return passResources ? passResources->resources(device) : kldx::DevicePassResources{};
  }
  // Feedback source 9 whose read-back holds five words more on each later
  // device.
  kldx::TextureFeedbackReadback textureFeedback(size_t device) const override {
    return {9, {}, static_cast<uint32_t>(5 * (device + 1))};
  }
  // Records the call (devices call it from their own workers).
  void prepareLights(size_t device, bool presampling) override {
    const std::lock_guard lock(lightsMutex);
    lightPreparations.push_back({device, presampling});
  }

  // Pick entries by pixel (x, y); pixels not listed have no pick data.
  std::optional<kldx::PickEntry> readPickEntry(int32_t x, int32_t y, int32_t) override {
    const auto found = pickEntries.find({x, y});
    if (found == pickEntries.end()) return {};
    return found->second;
  }
  int32_t instanceObject(uint32_t instance) const override {
    const auto found = instanceObjects.find(instance);
    return found == instanceObjects.end() ? -1 : found->second;
  }
  std::map<std::pair<int32_t, int32_t>, kldx::PickEntry> pickEntries;
  // A session export writes `exportOutput` into the request, withholding
  // `exportWithheld`, and succeeds when it is not empty; the scene file is
  // no renderer scene otherwise.
  bool exportForSession(kldx::DalmoCreateSessionRequest& request,
                        const std::function<void(const char*)>& progress) override {
    if (exportOutput.empty()) return false;
    progress("exported");
    request.output = exportOutput;
    request.withheldFiles = exportWithheld;
    return true;
  }
  kldx::DalmoSessionControlling* sessionController() override { return controller; }
  kldx::SceneEditing* editing() override { return sceneEditing; }
  kldx::SceneEditing* sceneEditing = nullptr;
  kldx::Graph* nodeGraph() override { return &graph; }
  int32_t activeCameraIndex() const override { return activeCamera; }
  void activateCamera(int32_t index) override { activeCamera = index; }
  kldx::CameraEditing* activeSceneCamera() override { return activeCamera == sceneCameraIndex ? sceneCamera : nullptr; }
  // Animation: the times asked, in order; a time changes the scene unless
  // it is the last one asked.
  bool setAnimationTime(double seconds, uint32_t /*mask*/) override {
    const bool changed = animationTimes.empty() || animationTimes.back() != seconds;
    animationTimes.push_back(seconds);
    return changed;
  }
  double animationFrameRate() const override { return frameRate; }
  std::optional<std::pair<double, double>> animationTimeRange() const override { return timeRange; }
  std::vector<double> animationTimes;
  double frameRate = 0.0;
  double measuredFrameRate = -1.0;
  std::optional<std::pair<double, double>> timeRange;
  std::array<int32_t, 7> fogGraphs{-1, -1, -1, -1, -1, -1, -1};
  kldx::Graph graph;
  int32_t activeCamera = 0;
  // The camera object answered for index `sceneCameraIndex`.
  kldx::CameraEditing* sceneCamera = nullptr;
  int32_t sceneCameraIndex = -1;
  std::string exportOutput;
  std::vector<kldx::DalmoCreateSessionRequest::File> exportWithheld;
  kldx::DalmoSessionControlling* controller = nullptr;
  std::map<uint32_t, int32_t> instanceObjects;

  // One per device; empty for the heap-less variant.
  std::vector<ComPtr<ID3D12DescriptorHeap>> descriptorHeaps;
  int32_t resolution[4] = {0, 0, 0, 0};
  kldx::PropertyList* rendererOptions = nullptr;
  int32_t sunLightRefreshes = 0;
  int32_t frames = 0;
  int32_t gizmoRefreshes = 0;
  // Per device, the last exposure buffer handed over.
  std::vector<ID3D12Resource*> autoExposureBuffers;

  // What loads were asked: the path ("" for none) and import mask.
  struct Load {
    std::string path;
    int32_t importMask;
    bool compactBlases;
  };
  std::vector<Load> loads;
  // What every load reports of its file, failed ones too.
  kldx::SceneLoadInfo loadInfo;
  // Non-empty: the next loads or finishes fail with this message.
  std::string loadError;
  std::string finalizeError;
  // Sent through the progress hook by every load.
  int32_t progressAnswer = 0;
  std::array<float, 3> boundingBox{1.0f, 1.0f, 1.0f};
  float pathSpaceFraction = 0.5f;
  bool resourcesFail = false;
  bool displacement2D = false;
  int32_t finishes = 0;
  int32_t resourceBuilds = 0;
  kldx::SceneResourceParams resourceParams;
  int32_t cameraCopies = 0;
  bool motionHeld = false;
  int32_t historyClears = 0;
  std::vector<std::string> mattes;
  bool broken = false;
  // Per pixel: bytes in all and the part reported apart.
  uint64_t bytesPerPixel = 0;
  uint64_t bytesApartPerPixel = 0;
  mutable kldx::SceneResourceParams estimateParams;
  uint32_t geometries = 0;

  int32_t skyTexture = -1;
  int32_t skyReleases = 0;
  int32_t sceneEnvironment = -1;
  int32_t heapRefreshes = 0;
  struct ImportanceMapRequest {
    int32_t texture;
    uint32_t size;
  };
  std::vector<ImportanceMapRequest> importanceMaps;
  // -1: building fails.
  int32_t importanceMapIndex = 50;
  // Size of each uploaded table, in order.
  std::vector<int32_t> lutUploads;
  int32_t lutClears = 0;
  LeastPathResolver resolver;
  LeastCamera camera;

  // Frame driving.
  bool loaded = false;
  bool busy = false;
  int32_t brokenReleases = 0;
  int32_t renderSet = 0;
  struct Dispatch {
    int32_t kind;
    uint32_t width;
    uint32_t height;
    int32_t sampleIndex;
  };
  std::vector<Dispatch> dispatches;
  kldx::SceneUpdate nextUpdate;
  // What each frame told of its offline animation, before its set-up.
  std::vector<bool> offlineAnimationFlags;
  int32_t updates = 0;
  bool cameraMoves = false;
  kldx::ObjectUpdate nextObjects;
  std::vector<float> windSteps;
  kldx::GizmoActivity gizmos;
  bool gizmoDirty = false;
  std::vector<ComPtr<ID3D12Resource>> gizmoIdTextures;
  std::array<int32_t, 2> gizmoViewport{};
  kldx::CameraView view;
  kldx::LightOptions lightOptions;
  std::pair<bool, int32_t> displacementOptions{true, 2};
  std::vector<uint32_t> uploadedFrame;
  int32_t frameUploads = 0;
  int32_t renderUploads = 0;
  float seedOffset = 0.0f;
  // Per device; none unless the test makes them.
  std::vector<ComPtr<ID3D12Resource>> sampleCounts;
  // The outputs the core made resources for; they live as long as the core.
  const kldx::RenderOutputs* outputs = nullptr;
  std::unique_ptr<LeastSceneTracer> tracer;
  std::unique_ptr<LeastPassResources> passResources;
  std::mutex lightsMutex;
  std::vector<std::pair<size_t, bool>> lightPreparations;

 private:
  const kldx::DeviceTable& devices_;
};

}  // namespace kldx_test
