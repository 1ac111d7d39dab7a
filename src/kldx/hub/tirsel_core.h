#pragma once
// The render core: the one object through which the application, live link
// and the command server drive rendering. The hub builds it on its data; it
// owns the GPU scene, post-processing, the two option sets, the background
// task manager, the per-frame constant records and, with several devices,
// the fences the devices share. Option changes become dirty flags that the
// next frame acts on.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/hub/camera_tracking.h"
#include "kldx/hub/core_constants.h"
#include "kldx/hub/core_services.h"
#include "kldx/hub/tirsel_hub.h"
#include "kldx/kldx_task_manager.h"
#include "kldx/post/post_process_options.h"
#include "kldx/post/post_process_settings.h"
#include "kldx/post/renderer_options.h"

namespace kldx {

// What the manipulator gizmo is handed every frame.
struct GizmoSettings {
  int32_t index = -1;
  uint8_t flags[4] = {1, 1, 0, 1};
  float sizes[5] = {1.0f, 1.0f, 0.25f, 1.0f, 0.25f};
};

class TirselCore final : public CoreRendering, public PropertyObserver {
 public:
  TirselCore(int32_t width, int32_t height, TirselHub::Data& hubData, int32_t postProcessFlag,
             CoreServices services);
  ~TirselCore() override;
  TirselCore(const TirselCore&) = delete;
  TirselCore& operator=(const TirselCore&) = delete;

  void onPropertyChanged(Property& property) override;

  // Rebuilds the gizmo settings and the current constant set; `full` also
  // resets the previous set.
  void resetFrameState(bool full);
  // Restarts progressive accumulation; `reasons` adds to resetReasons.
  void resetAccumulation(uint32_t reasons, bool refreshGizmos, bool resetLightCache);
  // Waits until every device's direct commands have finished and releases
  // what they kept alive.
  void waitAllDevicesIdle();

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
  std::unique_ptr<SceneRendering> scene;
  std::unique_ptr<GizmoSettings> gizmoSettings;
  PostProcessSettings postProcessSettings;
  CoreConstantSet frameConstantsPrev;
  CoreConstantSet frameConstants;

  // Entry i × N + j: device i's shared fence opened on device j (i == j: the
  // fence itself). Empty with one device.
  std::vector<ComPtr<ID3D12Fence>> crossDeviceFences;
  std::vector<uint64_t> crossDeviceFenceValues;

  TirselHub::Data& hubData;
  const DeviceTable& devices;
  const int32_t postProcessFlag;
  bool newNvidiaDriver = false;
  int32_t renderWidth;
  int32_t renderHeight;
  int32_t outputWidth;
  int32_t outputHeight;
  // First shader-visible descriptor slot of the first device that
  // post-processing left free.
  int32_t descriptorSlot = 0;
  uint64_t primaryDeviceMemory = 0;
  // Texture index of the background image, -1: none.
  int32_t backgroundTexture = -1;
  float sequenceFps = 0.0f;
  int32_t samplesAccumulated = 0;
  uint32_t resetReasons = 0;
  // Offset of the sample sequence, in [0, 1): 0 unless the noise pattern
  // is animated.
  float randomSeedOffset = 0.0f;
  int32_t denoiserBlendFrames = 0;
  // When accumulation last restarted.
  std::chrono::steady_clock::time_point renderTimerStart = std::chrono::steady_clock::now();
  bool clearLightCache = false;

  // Environment and look-up table: the environment texture and its
  // importance map follow the environment options; the table follows
  // "lut_path" and "lut_colorspace".
  // Does its work on frames after an environment option changed, except for
  // the sky, whose index is refreshed every frame.
  void updateEnvironment();
  // Rebuilds the importance map when the environment asked for it.
  void updateEnvironmentImportanceMap();
  // Loads the table when its path or colour space really changed.
  void updateLUT();
  // Texture indices of the store; -1: none.
  int32_t environmentTexture = -1;
  int32_t environmentImportanceMap = -1;
  // No value: no table loaded yet.
  std::optional<std::string> loadedLutPath;
  int32_t loadedLutColorSpace = 0;
  // Loads an image through the texture store, as low dynamic range unless
  // it is an EXR or HDR file; -1 when it cannot be loaded.
  int32_t loadTextureWithColorSpace(const char* path, int32_t colorSpace);

  // Camera tracking: the application loads the plug-ins through
  // pluginLoader and starts one tracker; every frame then applies its last
  // record to the render camera.
  // Makes a tracker of the plug-in type and starts it on the receiver;
  // records of `cameraId` are accepted. A failure leaves a running tracker
  // as it was, unless the receiver's own start failed.
  KUtils::ErrorCode startCameraTracking(std::optional<std::string> cameraId, uint64_t pluginId, int32_t port);
  // While a tracker runs: the last record becomes the render camera's pose
  // and field of view, and accumulation restarts.
  void applyCameraTracking();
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

 private:
  void createCrossDeviceFences();
  void loadBackgroundImage();
  void releaseBackgroundImage();
  void releaseEnvironment();
  void releaseImportanceMap();
  void setEnvironmentError(const char* text);

  CoreServices services_;
};

}  // namespace kldx
