#pragma once
// Least neighbours of a render core for tests: a GPU scene with a
// shader-visible descriptor heap per device and no geometry, a
// post-processing chain that records its set-up, and an image-texture store
// that loads by a table of results.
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

// A gizmo renderer that takes `descriptorCount` descriptors and records
// each call as a line of `calls`.
class LeastGizmos final : public kldx::GizmoDrawing {
 public:
  LeastGizmos(std::vector<std::string>& calls, int32_t descriptorCount)
      : calls_(calls), descriptorCount_(descriptorCount) {}
  ~LeastGizmos() override { calls_.push_back("gizmos destroyed"); }
  void init(kldx::CommandWrapper& commands, kldx::D3D12GraphicsWrapper& graphics, int32_t width, int32_t height,
            int32_t& descriptorSlot) override;
  bool prepare(bool offline, int32_t& descriptorSlot) override;
  void setViewportSize(int32_t width, int32_t height) override;
  ComPtr<ID3D12Resource> pickIdTexture() const override { return idTexture; }

  // What it hands out as its id texture.
  ComPtr<ID3D12Resource> idTexture;
  kldx::CommandWrapper* initCommands = nullptr;
  kldx::D3D12GraphicsWrapper* initGraphics = nullptr;
  bool prepareFails = false;

 private:
  std::vector<std::string>& calls_;
  int32_t descriptorCount_;
};

// Output and render size `size` × `size` with denoiser `mode`.
inline kldx::OutputSettings squareOutputs(int32_t size, int32_t mode) {
  kldx::OutputSettings settings;
  settings.width = settings.renderWidth = size;
  settings.height = settings.renderHeight = size;
  settings.denoiserMode = mode;
  return settings;
}

class LeastPostProcessing final : public kldx::PostProcessing {
 public:
  // `internalSize`, when positive, is the render size the chain chooses.
  LeastPostProcessing(int32_t flag, int32_t descriptorCount, int32_t internalWidth = 0, int32_t internalHeight = 0)
      : flag(flag), descriptorCount_(descriptorCount), internalWidth_(internalWidth), internalHeight_(internalHeight) {}

  void init(kldx::CommandWrapper& commands, kldx::D3D12GraphicsWrapper& graphics, int32_t& renderWidth,
            int32_t& renderHeight, int32_t& descriptorSlot) override;
  int32_t currentMode() const override { return mode; }
  void setAutoExposureBuffer(ID3D12Resource* buffer) override { autoExposureBuffer = buffer; }
  uint64_t denoiserSharedMemory() const override { return sharedMemory; }
  bool available(kldx::DenoiserBackEnd backEnd) const override;
  bool createResources(const kldx::OutputSettings& settings, int32_t& renderWidth, int32_t& renderHeight,
                       int32_t& descriptorSlot) override;
  std::array<uint64_t, 2> memoryEstimate(const kldx::OutputSettings&) const override { return estimate; }
  ID3D12Resource* finalImage() override { return finalImage_.get(); }
  ID3D12Resource* hdrImage() override { return hdrImage_.get(); }

  void setInputs(std::span<ID3D12Resource* const> outputs) override;
  void resetHistory() override { ++historyResets; }
  // With `device` set, the final image becomes the beauty input,
  // sRGB-encoded into RGBA8 at the output size.
  void run(const kldx::PostProcessRun& run) override;
  void finalPass(ID3D12Resource* target, ID3D12Resource* second, const kldx::PostProcessParams& params) override {
    finalPasses.push_back({target, second, params});
  }
  void releaseInputs() override { ++inputReleases; }
  uint64_t lastRunTimeUs() const override { return runTimeUs; }
  // The HDR image stands for the denoiser output.
  ID3D12Resource* denoiserOutput(bool invertSlot) override {
    denoiserSlotInverted = invertSlot;
    return hdrImage_.get();
  }

  void setOptions(const kldx::PostProcessSettings& settings) override { handedSettings.push_back(settings); }
  void setLookUpTable(const kldx::ColorLUT& lut) override;
  void setHDROutput(bool hdr) override { hdrSwitches.push_back(hdr); }
  void updateUpscaler(int32_t width, int32_t height) override { viewports.push_back({width, height}); }
  bool switchOptixDenoiserMode(bool legacy) override {
    optixModeSwitches.push_back(legacy);
    return optixModeSwitchResult;
  }
  float readAutoExposureValue() override {
    ++autoExposureReads;
    return autoExposureStops;
  }
  void setDalmoPinImage(ID3D12Resource* atlas, uint32_t width, uint32_t height,
                        const std::array<int32_t, 3>& icons) override {
    pinImages.push_back({atlas, width, height, icons});
  }
  bool hasDalmoPinImage() const override { return !pinImages.empty() && pinImages.back().atlas; }
  void setDalmoPins(std::span<const kldx::PointsOfInterestList::Projected> given) override {
    pins.emplace_back(given.begin(), given.end());
  }

  // A new final image ("texFinalResult") or HDR image of `format` on the
  // first device, holding `texels` (tightly packed rows), left in the
  // pixel-shader-resource state.
  void setImage(kldx::RenderDevice& device, bool hdr, DXGI_FORMAT format, uint32_t width, uint32_t height,
                std::span<const uint8_t> texels);

  struct PinImage {
    ID3D12Resource* atlas;
    uint32_t width, height;
    std::array<int32_t, 3> icons;
  };
  std::vector<PinImage> pinImages;
  // Each hand-over of the pins.
  std::vector<std::vector<kldx::PointsOfInterestList::Projected>> pins;

  const int32_t flag;
  kldx::CommandWrapper* initCommands = nullptr;
  kldx::D3D12GraphicsWrapper* initGraphics = nullptr;
  int32_t mode = 0;
  ID3D12Resource* autoExposureBuffer = nullptr;
  uint64_t sharedMemory = 0;
  // None is available by default, as on a machine without the vendors'
  // denoisers.
  std::vector<kldx::DenoiserBackEnd> availableBackEnds;
  // The settings of every resource creation; the chain takes their internal
  // size and mode unless `resourcesFail`.
  std::vector<kldx::OutputSettings> resourceRequests;
  bool resourcesFail = false;
  std::array<uint64_t, 2> estimate{};

  // Frame driving.
  // The device whose beauty the runs read back; null: runs only record.
  kldx::RenderDevice* device = nullptr;
  std::array<ID3D12Resource*, kldx::kOutputTypeCount> inputs{};
  int32_t inputSets = 0;
  int32_t historyResets = 0;
  struct Run {
    int32_t samples;
    bool singleSample;
    int32_t frameCounter;
    // The first bytes of the beauty it read, when it read one.
    std::vector<uint8_t> beauty;
  };
  std::vector<Run> runs;
  struct FinalPass {
    ID3D12Resource* target;
    ID3D12Resource* second;
    kldx::PostProcessParams params;
  };
  std::vector<FinalPass> finalPasses;
  int32_t inputReleases = 0;
  bool denoiserSlotInverted = false;
  // Role calls, in order.
  std::vector<kldx::PostProcessSettings> handedSettings;
  // The entry count of each table handed over.
  std::vector<int32_t> lutEntryCounts;
  std::vector<bool> hdrSwitches;
  std::vector<std::array<int32_t, 2>> viewports;
  std::vector<bool> optixModeSwitches;
  bool optixModeSwitchResult = false;
  int32_t autoExposureReads = 0;
  float autoExposureStops = 0.0f;
  uint64_t runTimeUs = 0;
  // Render and output size, from the last set-up.
  int32_t renderWidth = 0;
  int32_t renderHeight = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;

 private:
  ComPtr<ID3D12Resource> finalImage_;
  ComPtr<ID3D12Resource> hdrImage_;
  int32_t descriptorCount_;
  int32_t internalWidth_;
  int32_t internalHeight_;
};

class LeastImageTextures final : public kldx::ImageTextures {
 public:
  struct Load {
    std::string path;
    bool lowRange;
    int32_t colorSpace;
    const kldx::AssetPathResolution* resolver;
  };

  // Paths not listed fail to load.
  explicit LeastImageTextures(std::map<std::string, int32_t> indices) : indices_(std::move(indices)) {}

  // Keyed by the path as given; the resolver is only recorded.
  int32_t load(const char* path, bool lowRange, int32_t colorSpace, const kldx::AssetPathResolution* resolver) override;
  void release(int32_t index) override;
  void retain(int32_t index) override { ++references[index]; }
  // From `sizes`; unknown indices fail.
  bool size(int32_t index, uint32_t& width, uint32_t& height) const override;
  void markChanged() override { ++changes; }
  // Memory images load as the next index from 100, of the size `memorySize`.
  int32_t loadFromMemory(const void* data, int64_t length, const char* format) override;
  // `resources` by index; null for the others.
  ID3D12Resource* resource(int32_t index, size_t) const override {
    const auto found = resources.find(index);
    return found == resources.end() ? nullptr : found->second;
  }

  // Lists one more loadable file.
  void addFile(const std::string& path, int32_t index) { indices_[path] = index; }

  // Textures the test places in the store, with their sizes; they start
  // with one reference, the test's own.
  void place(int32_t index, uint32_t width, uint32_t height);

  std::vector<Load> loads;
  std::vector<int32_t> released;
  std::map<int32_t, std::pair<uint32_t, uint32_t>> sizes;
  // References per index: loads and retains add one, releases take one.
  std::map<int32_t, int32_t> references;
  int32_t changes = 0;
  struct MemoryLoad {
    std::vector<uint8_t> bytes;
    std::string format;
  };
  std::vector<MemoryLoad> memoryLoads;
  std::pair<uint32_t, uint32_t> memorySize{0, 0};
  std::map<int32_t, ID3D12Resource*> resources;

 private:
  std::map<std::string, int32_t> indices_;
};

}  // namespace kldx_test
