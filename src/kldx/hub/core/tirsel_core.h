#pragma once
// The render core: the one object through which the application, live link
// and the command server drive rendering. The hub builds it on its data; it
// owns the GPU scene, post-processing, the two option sets, the background
// task manager, the per-frame constant records and, with several devices,
// the fences the devices share. Option changes become dirty flags that the
// next frame acts on.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kldx/core_editing.h"
#include "kldx/hub/background_heap_trim.h"
#include "kldx/hub/camera_helpers.h"
#include "kldx/hub/core/pick_result.h"
#include "kldx/hub/core/tirsel_core_state.h"
#include "kldx/hub/core_services.h"
#include "kldx/hub/frames/image_saving.h"
#include "kldx/hub/memory_reserve.h"
#include "kldx/hub/tirsel_hub.h"
#include "kutils/pixels/region_data.h"

namespace kldx {

// Low dynamic range unless the extension is "exr" or "hdr", in any case.
bool isLowRangeImage(std::string_view path);

class TirselCore final : public CoreRendering, public PropertyObserver, public TirselCoreState {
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

  TirselHub::Data& hubData;
  const DeviceTable& devices;
  const int32_t postProcessFlag;
  int32_t renderWidth;
  int32_t renderHeight;
  int32_t outputWidth;
  int32_t outputHeight;

  // Render outputs.
  // Releases and rebuilds every output of every device for the current
  // sizes and `outputMask`; the caller has waited for the GPU.
  bool createOutputResources();
  // Recomputes `outputMask` from the denoiser mode, the guide switch, the
  // headset depth reprojection, the interactive state and `elementBits`.
  void updateOutputMask(uint32_t elementBits, bool offline);
  bool isOutputUnused(uint32_t kind, uint32_t mask) const { return kldx::isOutputUnused(kind, mask); }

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

  // Output copy.
  // Fills `job` for the active output set: with `interactive` the outputs
  // the view and the denoiser need, else every output of `outputMask`.
  void prepareCopyJob(CopyOutputsJob& job, bool interactive) const;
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
  // Post-processes the first device's active output set into the final
  // image, as a still.
  void postProcessStill();
  // The frame rate motion blur and exposure run at: a sequence's, an
  // offline render's animation rate (24 frames a second without one), else
  // the rate frames are measured to run at.
  double postProcessFrameRate() const;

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
