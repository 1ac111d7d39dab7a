#pragma once
// The render core's plain state: the option sets, the GPU scene and
// post-processing it owns, the dirty flags, output, load and frame-driver
// records the core's functions read and write. The core inherits it; the
// declaration order is the order of construction and, reversed, of
// destruction.
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/convert/gpu_load_balancer.h"
#include "kldx/hub/core/gizmo_settings.h"
#include "kldx/hub/camera_helpers.h"
#include "kldx/hub/camera_tracking.h"
#include "kldx/hub/core_constants.h"
#include "kldx/hub/dalmo_session.h"
#include "kldx/hub/core_settings.h"
#include "frame_download.h"
#include "kldx/hub/frame_records.h"
#include "kldx/hub/frames/frame_setup.h"
#include "kldx/hub/frames/output_copy_thread.h"
#include "kldx/hub/core_services.h"
#include "kldx/hub/frames/render_outputs.h"
#include "kldx/hub/tirsel_hub.h"
#include "kldx/tasks/kldx_task_manager.h"
#include "kldx/object_ids.h"
#include "kldx/options/post_process_options.h"
#include "kldx/options/post_process_settings.h"
#include "kldx/objects/cameras/walk_navigation.h"
#include "kldx/hub/core/camera_settings_cache.h"
#include "kldx/options/frame_settings.h"
#include "kldx/options/renderer_options.h"
#include "kutils/pixels/region_data.h"

namespace kldx {

class D3D12GraphicsWrapper;

struct TirselCoreState {
  // Dirty flags, cleared by the frame that acts on them.
  bool optionsChanged = false;
  bool lightCacheChanged = false;
  bool rtxdiChanged = false;
  bool environmentChanged = false;
  bool importanceMapDirty = false;
  bool postProcessChanged = false;

  std::unique_ptr<RendererOptions> renderOptions;
  std::unique_ptr<PostProcessOptions> postProcessOptions;
  std::unique_ptr<AsyncTaskManager> asyncTasks;
  std::unique_ptr<PostProcessing> postProcess;
  // Raster utility of the first device, shared by post-processing.
  std::unique_ptr<D3D12GraphicsWrapper> graphicsWrapper;
  std::unique_ptr<SceneRendering> scene;
  std::unique_ptr<GizmoSettings> gizmoSettings;
  std::unique_ptr<GizmoDrawing> gizmoRenderer;
  // The view switches of the light, camera and clipper gizmos.
  GizmoLayerSwitches gizmoSwitches;
  // The manipulator readout's values, written by the application.
  GizmoReadoutValues gizmoReadout;
  PostProcessSettings postProcessSettings;
  CoreConstantSet frameConstantsPrev;
  CoreConstantSet frameConstants;

  // Entry i × N + j: device i's shared fence opened on device j (i == j: the
  // fence itself). Empty with one device.
  std::vector<ComPtr<ID3D12Fence>> crossDeviceFences;
  std::vector<uint64_t> crossDeviceFenceValues;

  bool newNvidiaDriver = false;

  // First shader-visible descriptor slot of the first device that
  // post-processing left free.
  int32_t descriptorSlot = 0;
  uint64_t primaryDeviceMemory = 0;
  // Texture index of the background image, -1: none.
  int32_t backgroundTexture = -1;
  float sequenceFps = 0.0f;
  int32_t samplesAccumulated = 0;
  uint32_t resetReasons = 0;
  // Called with its user data and 1 when a frame's scene update reports the
  // render camera moved by the animation or changed by a live-link host;
  // the application binds its camera-property sync here.
  void (*cameraChangedCallback)(void* userData, int changed) = nullptr;
  void* cameraChangedUserData = nullptr;
  // Offset of the sample sequence, in [0, 1): 0 unless the noise pattern
  // is animated.
  float randomSeedOffset = 0.0f;
  int32_t denoiserBlendFrames = 0;
  // When accumulation last restarted.
  std::chrono::steady_clock::time_point renderTimerStart = std::chrono::steady_clock::now();
  // The samples accumulated when rendering last resumed from a pause, and
  // when that was: what has rendered since, without the paused time.
  int32_t resumeSamples = 0;
  std::chrono::steady_clock::time_point resumeTimer = std::chrono::steady_clock::now();
  bool clearLightCache = false;
  // An option changed the lighting: the next presented frame drops the
  // denoisers' image history.
  bool denoiserHistoryStale = false;

  // Render outputs.
  // Which of the two output sets the current frame writes.
  int32_t activeOutputSet = 0;
  uint32_t outputMask = 0;
  // Output bits of the render elements interactive frames gather too.
  uint32_t interactiveElementMask = 0;
  RenderOutputs outputs;
  bool offlineRendering = false;

  // Scene loading.
  ProgressHook progressCallback;
  // Bit 0: the light-cache warning was logged, bit 1: the resampling
  // warning; a full load clears them.
  uint32_t loadFlags = 0;
  float sceneLoadSeconds = 0.0f;
  uint64_t gpuMemoryUsed = 0;
  uint64_t gpuMemoryBudget = 0;
  // Thread groups of the per-device passes: path-space samples in groups of
  // 64, then the render size in tiles of 8 × 8.
  std::array<uint32_t, 3> dispatchSizes{};

  // Settings and queries.
  OutputSettings outputSettings;
  std::unique_ptr<GPULoadBalancer> loadBalancer;
  std::vector<std::string> matteDescriptors;
  // Highest scene timestamp the frame set-up has seen.
  int32_t lastSceneTimestamp = INT32_MIN;
  double framesPerSecond = 0.0;
  uint64_t lastPostTimeUs = 0;
  // Each device's GPU time of its last measured frame dispatch, in
  // microseconds (several devices only; 0 where the stamps could not be
  // read).
  std::vector<uint64_t> gpuFrameTimesUs;

  // The frame's raw beauty output holds its lighting divided by the albedo
  // (the frame driver's mark); the saved "Raw RGBA" element is then rebuilt
  // from the albedo and self-illumination elements when both are saved.
  bool rawBeautyDemodulated = false;

  // Viewport camera.
  CameraSettingsCache cachedCameraSettings;
  // The walk-navigation values the cache reads and writes.
  WalkNavigation walkNavigation;

  // Review sessions.
  std::unique_ptr<DalmoPointsOfInterest> dalmoPointsOfInterest;

  // The atlas not handed to post-processing yet; -1: none.
  int32_t dalmoMarkerTexture = -1;

  // Output copy, environment and look-up table.
  CopyOutputsThread copyThread;
  // Texture indices of the store; -1: none.
  int32_t environmentTexture = -1;
  int32_t environmentImportanceMap = -1;
  // No value: no table loaded yet.
  std::optional<std::string> loadedLutPath;
  int32_t loadedLutColorSpace = 0;

  // Camera tracking.
  static constexpr const char* cameraTrackingCategory = "cameratracking";
  // Declared in this order so that the tracker goes before the libraries.
  std::unique_ptr<CameraTrackingPluginHost> cameraTrackingHost;
  std::unique_ptr<PluginLoader> pluginLoader;
  std::unique_ptr<CameraTrackerDataReceiver> cameraTrackerReceiver = std::make_unique<CameraTrackerDataReceiver>();
  KUtils::Transform trackingSensorTransform{KUtils::Matrix::identity(), {}};
  KUtils::Transform trackingCameraOffset{KUtils::Matrix::identity(), {}};
  KUtils::Transform trackingOriginOffset{KUtils::Matrix::identity(), {}};
  // Scene units of the calibration offsets per metre.
  float trackingUnitScale = 0.01f;

  // Frame driver.
  // The option-filled parts of the render, frame, ambient-occlusion,
  // debug-view and reservoir records, refilled when options change.
  FrameSettings frameSettings;
  ImageSettings imageSettings;
  AmbientOcclusionSettings occlusionSettings;
  DebugViewSettings debugView;
  ReservoirSamplingSettings reservoirSettings;
  int32_t postProcessSamples = 0;
  // The last traced frame was not post-processed (the scene's first frame,
  // or a sample of an offline image that nothing draws): a still made now
  // post-processes it first, so that the image saved holds the samples
  // traced.
  bool stillNeedsPostProcess = false;
  // The offline image waiting for its chain began with a first sample of
  // its own: its one run of the chain starts the denoisers' and the
  // exposure's frame as that sample's run would have.
  bool stillFirstSamplePending = false;
  // The last renderFrame finished an image into its target: a frame that
  // begins a new accumulation traces without post-processing, and a frame
  // skipped or not ready draws nothing there either.
  bool targetDrawn = false;

  // Frames skipped in a row at the sample limit.
  int32_t idleFrameCount = 0;
  uint32_t previousResetReasons = 0;
  // 0 still, 1 ongoing, 2 changed this frame.
  int32_t interactionState = 0;
  int32_t previousInteractionState = 0;
  uint64_t frameCounter = 0;
  bool cameraSettingsRestored = false;
  // A redraw of the grid overlay or of the navigation's pivot marker was
  // asked for.
  bool gridRedrawRequested = false;
  // The application draws an overlay of its own over this frame: at the
  // sample limit the finished image is drawn again rather than skipped, so
  // the back buffer holds no overlay of an earlier frame.
  bool overlayRedrawRequested = false;
  // Texture slot of the wind animation, -1: none.
  int32_t windTexture = -1;
  // Render element flags of interactive rendering.
  uint32_t interactiveElementFlags = 0;
  // The camera as the last constant upload saw it.
  CameraView keptCamera;
  std::array<uint32_t, 184> keptSceneRender{};
  OfflineHistory offlineHistory;
  std::chrono::steady_clock::time_point frameRateStart = std::chrono::steady_clock::now();
  int32_t frameRateCounter = 0;
  // Post-processing reads the Overlay output of this set at the limit
  // with one device; null: its own inputs.
  ID3D12Resource* overlayOverride = nullptr;
  // Downloads every frame's image when a client asked for it.
  std::unique_ptr<FrameBufferDownloader> frameDownloader;
};

}  // namespace kldx
