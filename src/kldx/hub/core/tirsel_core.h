#pragma once
// The render core: the one object through which the application, live link
// and the command server drive rendering. The hub builds it on its data; it
// owns the GPU scene, post-processing, the two option sets, the background
// task manager, the per-frame constant records and, with several devices,
// the fences the devices share. Option changes become dirty flags that the
// next frame acts on.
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
#include "kldx/core_editing.h"
#include "kldx/hub/core/gizmo_settings.h"
#include "kldx/hub/background_heap_trim.h"
#include "kldx/hub/camera_helpers.h"
#include "kldx/hub/camera_tracking.h"
#include "kldx/hub/core_constants.h"
#include "kldx/hub/dalmo_session.h"
#include "kldx/hub/core_settings.h"
#include "frame_download.h"
#include "kldx/hub/frame_records.h"
#include "kldx/hub/frames/frame_setup.h"
#include "kldx/hub/frames/image_saving.h"
#include "kldx/hub/frames/output_copy_thread.h"
#include "kldx/hub/core_services.h"
#include "kldx/hub/frames/render_outputs.h"
#include "kldx/hub/memory_reserve.h"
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

// Low dynamic range unless the extension is "exr" or "hdr", in any case.
bool isLowRangeImage(std::string_view path);

// What lies under a pixel.
struct PickResult {
  KUtils::Vector hitPosition;
  KUtils::Vector direction;
  KUtils::Vector normal;
  float depth = 0.0f;
  bool noHit = true;
  int32_t objectId = -1;
  int32_t secondObjectId = -1;
  LiveLinkPickNode* node = nullptr;
};

class TirselCore final : public CoreRendering, public PropertyObserver {
 public:
  TirselCore(int32_t width, int32_t height, TirselHub::Data& hubData, int32_t postProcessFlag,
             CoreServices services);
  ~TirselCore() override;
  TirselCore(const TirselCore&) = delete;
  TirselCore& operator=(const TirselCore&) = delete;

  void onPropertyChanged(Property& property) override;
  // A renderer option whose description carries the thumbnail flag: its
  // change makes the material browser's pictures stale.
  static bool affectsMaterialThumbnails(const Property& property);

  // Rebuilds the gizmo settings and the current constant set; `full` also
  // resets the previous set.
  void resetFrameState(bool full);
  // Restarts progressive accumulation; `reasons` adds to resetReasons.
  void resetAccumulation(uint32_t reasons, bool refreshGizmos, bool resetLightCache);
  // Moves the scene's animation to `seconds` (nothing while a live link 2
  // host drives the scene) and restarts accumulation when anything changed.
  void setAnimationTime(double seconds, uint32_t mask = 255);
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
  // Releases and rebuilds every output of every device for the current
  // sizes and `outputMask`; the caller has waited for the GPU.
  bool createOutputResources();
  // Recomputes `outputMask` from the denoiser mode, the guide switch, the
  // headset depth reprojection, the interactive state and `elementBits`.
  void updateOutputMask(uint32_t elementBits, bool offline);
  bool isOutputUnused(uint32_t kind, uint32_t mask) const { return kldx::isOutputUnused(kind, mask); }
  // Which of the two output sets the current frame writes.
  int32_t activeOutputSet = 0;
  uint32_t outputMask = 0;
  // Output bits of the render elements interactive frames gather too.
  uint32_t interactiveElementMask = 0;
  RenderOutputs outputs;
  bool offlineRendering = false;

  // Scene loading and accumulation.
  // Loads a scene file, or with no path the empty scene, and finishes it
  // unless the options defer that. False for an empty import mask, a file
  // that does not exist (without a log line) and loader errors. A loaded
  // file's record goes to `info` when one is given.
  bool loadScene(const char* path, int32_t importMask, const SceneLoadOptions& options,
                 SceneLoadInfo* info = nullptr);
  bool finishSceneLoading(bool quiet, bool withProgress);
  // Recreates the scene's output-dependent resources and restarts
  // accumulation.
  void rebuildSceneResources();
  // Refreshes the memory figures unless the last refresh is at most
  // `minIntervalMs` old (0: always).
  void updateMemoryStats(int32_t minIntervalMs);
  // The scene loader's progress: refreshes the memory figures now and then
  // and hands the values on to `progressCallback`.
  int32_t onProgress(const char* text, int32_t done, int32_t total);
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
  // Applies resolution, denoiser mode and element bits; false with nothing
  // changed when a back-end of the mode is missing, false too when the
  // outputs or post-processing resources cannot be made.
  bool applyOutputSettings(const OutputSettings& settings);
  // The same internal-to-output ratio at a new output size.
  bool setResolution(int32_t width, int32_t height);
  // A new denoiser mode, with an upscaling factor for ray reconstruction
  // (default: the current ratio).
  bool setDenoiserType(int32_t mode, std::optional<float> scale = std::nullopt);
  OutputMemoryEstimate estimateOutputMemory(const OutputSettings& settings) const;
  // Whether the outputs, scene buffers and post-processing of `settings`
  // could fit in every device's memory budget; a size that cannot is
  // logged and refused before anything is replaced.
  bool outputsFit(const OutputSettings& settings) const;
  // The viewport the image is presented into; post-processing upscales to it.
  void setViewportSize(int32_t width, int32_t height);
  // Gives the scene's picking the gizmo renderer's current id texture.
  void handGizmoIdTexture();
  // The frame's gizmo layer: the scene's manipulator takes the settings and
  // the renderer draws the layer when it must be redrawn. True when it drew.
  bool drawGizmoLayer();
  // The application's grid overlay settings before a frame; a block that
  // differs from the pending one replaces it and asks for a redraw.
  void setGridOverlaySettings(const GridOverlayBlock& block);
  // The navigation's gesture (-1 none) and its pivot, which the gizmo layer
  // marks; a change asks for a redraw.
  void setNavigationDisplay(int32_t mode, const KUtils::Vector& pivot);
  // The display takes 16-bit float images (HDR) or 8-bit ones; the core
  // keeps the switch in its post-processing settings.
  void setHDROutput(bool hdr);
  bool outputsReady() const;
  RenderStats getRenderStats() const;
  void setSafeAllocations(bool on);
  // 2: reservoir resampling can be offered; 1: not with several devices.
  int32_t reservoirResamplingSupport() const { return devices.size() < 2 ? 2 : 1; }
  bool hasPendingTasks() const { return asyncTasks->hasPendingTasks(); }
  // Limits the frame's settings after the options filled them.
  void applyFrameSettingLimits(FrameSettings& frame, ReservoirSamplingSettings& reservoir);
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

  // Still frames and the final image.
  // Makes the first device's outputs and final image complete for a still.
  void composeStillFrame();
  // The final image as width × height × 4 bytes (RGBA, or BGRA when
  // swapped). False when the outputs are not ready, the scene is broken or
  // the image could not be read back.
  bool readFinalImage(std::span<uint8_t> destination, bool swapRedBlue, bool keepAlpha);
  // The first device's final image (8-byte 16-bit float pixels with `hdr`,
  // else 4-byte pixels) at output size. False when it could not be read
  // back; `destination` is then left as it was.
  bool copyBeauty(std::span<uint8_t> destination, bool hdr, bool swapRedBlue, bool keepAlpha);

  // Render elements.
  // Fills `region` at render size with the beauty, an alpha channel
  // (`withAlpha`) and every element `outputMask` enables. `displayReferred`
  // takes the 8-bit final image and sRGB-encodes the colour elements;
  // otherwise linear 16-bit float data is used. False, with `region`
  // untouched, when the outputs are not ready or the scene is broken; false
  // after partial filling when the read-back buffer cannot be made.
  bool saveRawOutputElements(KUtils::KLRegionData& region, bool withAlpha, bool displayReferred);
  // The frame's raw beauty output holds its lighting divided by the albedo
  // (the frame driver's mark); the saved "Raw RGBA" element is then rebuilt
  // from the albedo and self-illumination elements when both are saved.
  bool rawBeautyDemodulated = false;
  // What saved light elements are scaled by: the inverse white balance of
  // the render camera, with the frame's exposure when it is applied.
  std::array<float, 3> getElementColorMultiplier();
  // Copies the whole first-device output of `kind` of the active set into
  // `destination` through `readback`. False when the output does not exist
  // or the buffer could not be mapped; `destination` is then left alone.
  template <class Element>
  bool readRenderElement(std::span<Element> destination, ID3D12Resource* readback, OutputType kind);
  // Reads an output of 16-bit float (half) or 32-bit float components into
  // a channel's storage: mode 2 takes the fourth component (half), mode 4
  // two components (float), any other mode colours. Nothing happens for a
  // channel without storage.
  void readHalfElementChannel(uint32_t mode, KUtils::RegionChannel& channel, ID3D12Resource* readback,
                              OutputType kind, bool encodeSrgb, const std::array<float, 3>& multiplier);
  void readFloatElementChannel(uint32_t mode, KUtils::RegionChannel& channel, ID3D12Resource* readback,
                               OutputType kind, bool encodeSrgb, const std::array<float, 3>& multiplier);

  // Image saving.
  // Writes the frame to `path`: PNG or JPEG of the 8-bit final image at
  // output size, or through the channel writer at render size for EXR and
  // for saves of every render element. False, after a log line, when
  // nothing could be written.
  bool saveImage(const char* path, const SaveImageOptions& options);
  // The same on the background task manager; the pixels are read back
  // before it returns. `event` (may be null) is set when the task is done,
  // or at once when nothing was queued.
  void saveImageAsync(const char* path, const SaveImageOptions& options, win32::Event* event);
  // The final image as a top-down 32-bit BMP in memory; false before the
  // scene has rendered two frames or when the image cannot be read.
  bool getFrameBitmap(std::vector<uint8_t>& block, const SaveImageOptions& options);
  // Saves every debug texture of post-processing as
  // "DebugChannel.<id>.<name>.png" in the working folder, then draws the
  // frame into `target`; the debug, bloom, motion-blur and denoiser-amount
  // settings come back as they were.
  void dumpDebugChannels(ComPtr<ID3D12Resource> target);

  // Viewport camera.
  // With a pivot, makes it the orbit pivot; turns about it by (dx, dy).
  void orbit(float dx, float dy, const std::optional<KUtils::Vector>& pivot);
  // Moves towards `target` (none: along the view) by `factor`.
  void dolly(float factor, const std::optional<KUtils::Vector>& target);
  // Moves across the view by (dx, dy) of its size; `aspect` is its width
  // over height, `target` the point whose depth a perspective pan keeps.
  void pan(float dx, float dy, float aspect, const KUtils::Vector& target);
  // What lies under pixel (x, y) of the output.
  void pickAt(int32_t x, int32_t y, PickResult& result, int32_t flags);
  // Degrees, for the panoramic cameras.
  void setPanoramicFov(float horizontal, float vertical);
  // The eye distance in millimetres.
  void setStereoSettings(float eyeDistanceMm, bool rotationFocusMethod, bool topBottom);
  void setRollAngle(float degrees);
  // The walk navigation's held keys, which the frame's motion step reads:
  // movement bits (kMoveRight ... kMoveIgnoreCollisions) and pan bits (1
  // right, 2 left, 4 up, 8 down), set while pressed. A first movement key
  // restarts the movement timer, so the camera moves from the press on.
  // Nothing without a scene that walks.
  void setNavigationKeys(uint32_t bits, bool pressed);
  void setCameraPanKey(uint32_t bit, bool pressed);
  // Releases every key and restarts both navigation timers (the viewport
  // lost the focus).
  void resetFpsNavigation();
  // The manipulator's placement drag and surface alignment; the
  // application passes them whenever either changes.
  void setManipulatorModifiers(bool placementDrag, bool alignToSurface);
  // The walk settings the motion step uses: collisions, speed in metres per
  // second, eye height and the rest in the walk navigation's units.
  void setWalkNavigation(const WalkNavigation& walk);
  // The camera settings cache: the store refreshes it from the render
  // camera, the walk navigation and the manipulator settings and returns
  // it; callers read or change fields, and the restore writes it all back
  // and restarts accumulation. Without a render camera the store returns the
  // cache as it is and the restore does nothing.
  CameraSettingsCache& storeCameraSettings();
  void restoreCameraSettings();
  CameraSettingsCache cachedCameraSettings;
  // The walk-navigation values the cache reads and writes.
  WalkNavigation walkNavigation;
  // Removes the first objects from the selection and adds the second
  // (unless the selection set is locked), then updates their highlights.
  void changeSelection(const ObjectIdTable& removed, const ObjectIdTable& added);
  // Makes scene camera `index` the one the render camera follows.
  void setActiveCamera(int32_t index);

  // Edits: the undo actions and the application's commands reach the
  // scene, the selection and accumulation through this role
  // (tirsel_core_editing.cpp); null while the scene answers no edits.
  CoreEditing* editing();
  class Editing final : public CoreEditing {
   public:
    explicit Editing(TirselCore& core) : core_(core) {}
    SceneEditing& scene() override;
    void changeSelection(const ObjectIdTable& removed, const ObjectIdTable& added) override;
    void resetAccumulation(uint32_t reasons, bool refreshGizmos, bool resetLightCache) override;

   private:
    TirselCore& core_;
  };
  Editing editingRole{*this};
  // The active camera object's own base resolution; -1 when it has none.
  int32_t getCameraBaseResolutionWidth();
  int32_t getCameraBaseResolutionHeight();
  // The camera objects connected in the scene's node graph.
  int32_t getCameraCount();
  // The render camera as the camera helpers read it; a default one without
  // a scene camera.
  CameraFrameInput renderCameraFrame();

  // Review sessions.
  // Queues a task that creates a session from the loaded scene (`create`)
  // or joins one; the task manager's id of the task.
  int32_t startDalmoSessionTask(const DalmoCreateSessionRequest& request, SessionProgress& progress, bool create);
  // Adds a participant's point of interest of an accepted type; nothing
  // before a session made the list.
  void addDalmoPointOfInterest(uint32_t id, uint32_t type, const std::array<float, 3>& position);
  std::unique_ptr<DalmoPointsOfInterest> dalmoPointsOfInterest;
  // The pin icon atlas, an encoded image (`format`: "png") of icons of
  // `iconSize` side by side, one per pin type of `kinds`: makes the list
  // with those types when there is none yet (taking them), loads the atlas
  // in place of the previous one and projects the pins anew. False when the
  // image could not be loaded.
  bool setDalmoPinAtlas(std::span<const uint8_t> encoded, const char* format, std::array<int32_t, 2> iconSize,
                        std::vector<int32_t>& kinds);
  // The wind's noise texture, from an image file's bytes (`format` its
  // extension), in place of the one before; the core holds it until it goes
  // or the next one comes (tirsel_core_wind.cpp). False when the image
  // could not be read, which leaves the one before.
  bool setWindNoiseTexture(std::span<const uint8_t> encoded, const char* format);
  // The wind's state at `seconds` after its start on every device.
  void setWindTime(float seconds);
  // Each frame: hands a new atlas to post-processing once it is on the
  // first device, and projects the points into the view when they or the
  // view changed.
  void updateDalmoPointsOfInterest();
  // The atlas not handed to post-processing yet; -1: none.
  int32_t dalmoMarkerTexture = -1;

  // Output copy.
  // Fills `job` for the active output set: with `interactive` the outputs
  // the view and the denoiser need, else every output of `outputMask`.
  void prepareCopyJob(CopyOutputsJob& job, bool interactive) const;
  CopyOutputsThread copyThread;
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
  // Loads an image through the texture store, as low dynamic range when
  // `lowRange` says so, finding a relative path through the scene's
  // resolver; -1 when it cannot be loaded.
  int32_t loadTextureWithColorSpace(const char* path, bool lowRange, int32_t colorSpace);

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

  // Frame driver: one progressive frame on every device, post-processed and
  // presented.
  enum RenderFrameResult : int32_t {
    Rendered = 0,
    SkippedAtLimit = 1,
    OverlaysAtLimit = 2,
    NotReady = 3,
    NoDescriptorHeap = 4,
  };
  // A `sampleLimit` of 0 or less means no limit. The targets may be null.
  RenderFrameResult renderFrame(int32_t sampleLimit, ComPtr<ID3D12Resource> target, ComPtr<ID3D12Resource> second);
  // Dispatches the rays of the frame by the debug mode; at the limit only
  // the overlays.
  void traceFrame(bool atLimit);
  // Advances the scene, collects the reasons to restart accumulation and
  // sets and uploads the frame's constants.
  void prepareFrame();
  // The texture manager's residency pass given the reasons collected so
  // far; true when finer texture levels became resident (the image must
  // restart).
  bool updateTextureResidency(uint32_t reasons);
  // Waits for the textures queued mid-session, and after the first sample
  // of an image hands every device's mip feedback to the texture manager.
  void gatherTextureFeedback();
  // The output hand-over around the copy thread with several devices.
  void releaseOutputsForCopy(bool includeMattes);
  void acquireOutputsAfterCopy(bool includeMattes);
  // Gives every device the first device's auto-exposure value.
  void shareAutoExposure();
  // Feeds the devices' GPU times of the frame to the load balancer.
  void recordGpuFrameTimes();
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
  // Post-processes the first device's active output set into the final
  // image, as a still.
  void postProcessStill();
  // The frame rate motion blur and exposure run at: a sequence's, an
  // offline render's animation rate (24 frames a second without one), else
  // the rate frames are measured to run at.
  double postProcessFrameRate() const;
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

 private:
  void createCrossDeviceFences();
  // Frees a broken scene; the frame then reports not ready.
  void releaseBrokenScene();
  void reportRemovedDevices();
  void updateFrameRate();
  void applyOptionChanges();
  // Runs the per-device job on every device: with several on the thread
  // manager, one worker per device.
  void runDeviceJobs(class ComputePassesSubmitMT& job);
  // Sets the copy thread's fences up on its first use; true when it did,
  // which leaves every device's copy fence to be signalled instead of
  // waited on.
  bool setUpCopyThread(const CopyOutputsJob& job, bool firstFrame);
  // Lets every device's direct queue signal its copy fence with the copy
  // thread's current value.
  void signalCopyFences();
  // The 26 outputs of `set` of the first device, for post-processing.
  std::array<ID3D12Resource*, kOutputTypeCount> firstDeviceOutputs(int32_t set) const;
  PostProcessParams postProcessParams() const;
  // The output mask of the current denoiser mode and frame state.
  uint32_t currentOutputMask(uint32_t elementBits, bool offline) const;
  // Replaces the alpha of `destination` by the beauty output's, which the
  // denoisers without alpha of their own leave untouched.
  bool copyBeautyAlpha(ID3D12Resource* readback, std::span<uint8_t> destination, bool hdr);
  bool backEndsAvailable(int32_t mode) const;
  // A fresh post-processing chain at the least size, after a failure.
  void replacePostProcess();
  void loadBackgroundImage();
  void releaseBackgroundImage();
  void releaseEnvironment();
  void releaseImportanceMap();
  void setEnvironmentError(const char* text);

  CoreServices services_;
  // When the memory figures were last refreshed; none yet.
  std::optional<std::chrono::steady_clock::time_point> memoryStatsTime_;
  // Gives a finished load's free heap memory back beside the frames that
  // follow it.
  BackgroundHeapTrim heapTrim_;
  // Given back when a load fails, taken again as the next one starts.
  MemoryReserve loadFailureReserve_{size_t{64} << 20};
};

}  // namespace kldx
