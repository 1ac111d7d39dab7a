/*
 * Builds and tears down the render core and turns option changes and animation steps into restarts
 * of the image. The constructor sets up options, post-processing, scene, gizmos and outputs in
 * that order, and the destructor idles the devices before letting them go. Option changes arrive
 * through onPropertyChanged, which writes settings and constants at once, raises flags for later
 * work or calls resetAccumulation. That method is the shared restart: it gathers reason bits,
 * zeroes the sample count and picks the sample-sequence offset. Scene and services may be absent,
 * so code using them tests first.
 */
#include "tirsel_core.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string_view>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/tables/digit_permutations.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/hub/frames/frame_setup.h"
#include "kldx/options/renderer_options.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kutils/threads/thread_manager.h"
#include "vendor/nvapi.h"
#include "win32/handle.h"
#include "kldx/tasks/scope_timer.h"

namespace kldx {
namespace {

using Clock = std::chrono::steady_clock;

// The comparison goes through string_view and so compares text, not addresses; the property's key
// must not be null.
bool isKey(const Property& property, std::string_view key) { return property.desc().key.ptr() == key; }

bool isAnyKey(const Property& property, std::initializer_list<std::string_view> keys) {
  return std::any_of(keys.begin(), keys.end(), [&](std::string_view key) { return isKey(property, key); });
}

// High word of the IEEE double of sin(x), as a signed number.
int64_t sineHighWord(int64_t x) { return static_cast<int32_t>(upperWordOfSine(x)); }

// Signed 64-bit arithmetic that wraps, as the seed mixing expects.
int64_t mixStep(int64_t x) {
  constexpr uint64_t kMultiplier = 0x5DEECE66DULL;
  // The product is formed unsigned because signed overflow is undefined. An input of 1 gives
  // 0x5DEECE66D + 11 = 0x5DEECE678.
  return static_cast<int64_t>(static_cast<uint64_t>(x) * kMultiplier + 11);
}

// The sample-sequence offset of frame `n`, in [0, 1).
float seedOffset(int32_t n) {
  // The sine is taken of the value without its low 16 bits and added back to the whole value,
  // again unsigned so that a negative sine word wraps.
  const auto addSine = [](int64_t x) {
    return static_cast<int64_t>(static_cast<uint64_t>(sineHighWord(x >> 16)) + static_cast<uint64_t>(x));
  };
  int64_t x = mixStep(n);
  // The second round starts from the low 48 bits only, which also makes its input non-negative.
  x = mixStep(addSine(x) & 0xFFFFFFFFFFFF);
  // Bits 18 to 47 become a 30-bit integer, and the mask drops any sign bits the shift brought in.
  // A v of 0x20000000 is 2^29, which scales to 0.5.
  const int64_t v = (addSine(x) >> 18) & 0x3FFFFFFF;
  return static_cast<float>(static_cast<double>(v) * 0x1p-30);
}

// Indices into the render constants: the first word is 1 for a low-range image, the second holds
// the texture index, or -1 when no path is set.
constexpr size_t kBackgroundLowRangeWord = 65;
constexpr size_t kBackgroundTextureWord = 66;

}  // namespace

// Judges by the extension alone, ignoring case: "sky.EXR" gives false, "photo.png" and a name
// without a dot give true. The file is not opened.
bool isLowRangeImage(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return true;
  std::string extension(path.substr(dot + 1));
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF, which plain char can produce for non-ASCII bytes.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension != "exr" && extension != "hdr";
}

// Needs at least one device, since the first supplies the default device, the graphics wrapper and
// the command wrapper that post-processing and the gizmos are initialised with.
TirselCore::TirselCore(int32_t width, int32_t height, TirselHub::Data& hubData_, int32_t postProcessFlag_,
                       CoreServices services)
    : hubData(hubData_),
      devices(hubData_.devices),
      postProcessFlag(postProcessFlag_),
      renderWidth(width),
      renderHeight(height),
      outputWidth(width),
      outputHeight(height),
      services_(std::move(services)) {
  // Both option sets are observed before they are reset, so the defaults
  // reach onPropertyChanged like any later change.
  renderOptions = std::make_unique<RendererOptions>(*hubData.registry);
  renderOptions->owner().addObserver(this);
  // The scene and the post-processing options do not exist yet, so the handlers this can reach
  // must test both before use.
  renderOptions->resetToDefaults();
  postProcessOptions = std::make_unique<PostProcessOptions>(*hubData.registry);
  postProcessOptions->owner().addObserver(this);
  postProcessOptions->resetToDefaults();
  const Clock::time_point totalStart = Clock::now();

  loadBalancer = std::make_unique<GPULoadBalancer>(static_cast<int>(devices.size()));
  asyncTasks = std::make_unique<AsyncTaskManager>(hubData.threadManager.get(), KUtils::getNumProcessors(false) - 2);

  RenderDevice& first = *devices.front();
  defaultDevice = first.device.get();

  const Clock::time_point postStart = Clock::now();
  graphicsWrapper = std::make_unique<D3D12GraphicsWrapper>(first);
  if (services_.makePostProcess) {
    postProcess = services_.makePostProcess(postProcessFlag);
    postProcess->init(*first.directWrapper, *graphicsWrapper, renderWidth, renderHeight, descriptorSlot);
  }
  logInfo("Initializing denoiser and post-processing took %d ms.", static_cast<int>(millisecondsSince(postStart)));
  // The flag is set only when the query succeeds and the version is strictly above 53000: 53001
  // passes, 53000 does not.
  if (first.vendorId == kNvidiaVendorId) {
    NvU32 driverVersion = 0;
    NvAPI_ShortString branch{};
    newNvidiaDriver = NvAPI_SYS_GetDriverAndBranchVersion(&driverVersion, branch) == NVAPI_OK &&
                      driverVersion > 53000;
  }

  const Clock::time_point sceneStart = Clock::now();
  if (services_.makeScene) scene = services_.makeScene(hubData);
  logDev("new Scene time : %.2f seconds", secondsSince(sceneStart));
  if (scene) {
    scene->setResolution(renderWidth, renderHeight, outputWidth, outputHeight);
    // The manipulator is sized in the output until the viewport is known.
    scene->setGizmoViewportSize(outputWidth, outputHeight);
    // The scene receives a pointer into renderOptions, so the options must outlive it; the
    // destructor resets the scene first for that reason.
    scene->setRendererOptions(&renderOptions->properties());
  }
  if (hubData.materialManager) hubData.materialManager->setRendererOptions(&renderOptions->properties());

  resetFrameState(true);
  primaryDeviceMemory = first.memorySize;

  // The gizmos' descriptors follow post-processing's.
  if (services_.makeGizmos) {
    gizmoRenderer = services_.makeGizmos();
    gizmoRenderer->init(*first.directWrapper, *graphicsWrapper, outputWidth, outputHeight, descriptorSlot);
    handGizmoIdTexture();
  }

  const Clock::time_point outputsStart = Clock::now();
  updateOutputMask(0, false);
  createOutputResources();
  logDev("Creating output resources took %d ms.", static_cast<int>(millisecondsSince(outputsStart)));

  if (devices.size() > 1) createCrossDeviceFences();

  // Runs last, when the outputs, gizmos and any cross-device fences have been set up.
  loadScene(nullptr, -1, {});

  logInfo("Tirsel core initialized in %.2f seconds", secondsSince(totalStart));
}

TirselCore::~TirselCore() {
  // Observers go first, so nothing during teardown can call back into a half-destroyed core.
  renderOptions->owner().removeObserver(this);
  postProcessOptions->owner().removeObserver(this);
  frameDownloader.reset();
  // Recorded work is submitted and then waited for, so the devices are done with the textures and
  // outputs before they are released below.
  for (RenderDevice* device : devices) device->directWrapper->execute();
  waitAllDevicesIdle();
  scene.reset();
  renderOptions.reset();
  postProcessOptions.reset();
  releaseBackgroundImage();
  releaseEnvironment();
  if (dalmoMarkerTexture >= 0 && services_.textures) services_.textures->release(dalmoMarkerTexture);
  if (windTexture >= 0 && services_.textures) services_.textures->release(windTexture);
  asyncTasks.reset();
  postProcess.reset();
  gizmoRenderer.reset();
  gizmoSettings.reset();
  outputs = RenderOutputs{};
  crossDeviceFenceValues.clear();
  crossDeviceFences.clear();
  // Post-processing and the gizmos were initialised with this wrapper, so it goes after both.
  graphicsWrapper.reset();
}

// Fills an n by n table in which row i is device i's fence and column j is that fence as opened on
// device j; the diagonal holds the originals. With three devices, entry 1 * 3 + 2 = 5 is device
// 1's fence as seen by device 2. A failed step leaves its entry null and the loop goes on.
void TirselCore::createCrossDeviceFences() {
  const size_t n = devices.size();
  crossDeviceFences.assign(n * n, {});
  crossDeviceFenceValues.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    ID3D12Device* owner = devices[i]->device.get();
    ComPtr<ID3D12Fence>& own = crossDeviceFences[i * n + i];
    own.reset();
    // The starting value 0 matches the zeroed crossDeviceFenceValues. Both sharing flags are
    // needed for the fence to be opened by a device on another adapter.
    HRESULT hr = owner->CreateFence(0, D3D12_FENCE_FLAG_SHARED | D3D12_FENCE_FLAG_SHARED_CROSS_ADAPTER,
                                    IID_PPV_ARGS(own.put()));
    if (FAILED(hr)) {
      reportD3DError(hr, "kldx::TirselCore::TirselCore", __LINE__);
      continue;
    }
    for (size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      // An unnamed handle, closed once opened: nothing outside this process
      // can find the fence.
      HANDLE handle = nullptr;
      hr = owner->CreateSharedHandle(own.get(), nullptr, GENERIC_ALL, nullptr, &handle);
      if (FAILED(hr)) {
        reportD3DError(hr, "kldx::TirselCore::TirselCore", __LINE__);
        continue;
      }
      hr = devices[j]->device->OpenSharedHandle(handle, IID_PPV_ARGS(crossDeviceFences[i * n + j].put()));
      if (FAILED(hr)) reportD3DError(hr, "kldx::TirselCore::TirselCore", __LINE__);
      // Reached whether or not the open succeeded, so the handle is not leaked; an opened fence
      // stays valid without it.
      CloseHandle(handle);
    }
  }
}

// May run several times in one frame: reason bits add up, and a light-cache request once made is
// not withdrawn by a later call that passes false.
void TirselCore::resetAccumulation(uint32_t reasons, bool refreshGizmos, bool resetLightCache) {
  resetReasons |= reasons;
  samplesAccumulated = 0;
  denoiserBlendFrames = 0;
  renderTimerStart = Clock::now();
  const Property* animated = renderOptions->properties().find("animated_noise_pattern");
  // Without a scene or the animated option the offset is 0, so a restart repeats the same pattern;
  // otherwise it depends on the scene's frame counter. The property is read only when a scene
  // exists.
  randomSeedOffset = scene && animated->value().asBool() ? seedOffset(scene->frameCounter()) : 0.0f;
  if (refreshGizmos && scene) scene->refreshGizmos();
  if (resetLightCache) clearLightCache = true;
}

void TirselCore::setAnimationTime(double seconds, uint32_t mask) {
  // Restarts only if the scene reports that the new time changed something; setting a time without
  // effect keeps the samples.
  if (scene && scene->setAnimationTime(seconds, mask)) resetAccumulation(8, true, true);
}

void TirselCore::waitAllDevicesIdle() {
  for (RenderDevice* device : devices) device->directWrapper->waitIdle();
}

void TirselCore::resetFrameState(bool full) {
  gizmoSettings = std::make_unique<GizmoSettings>();
  // A partial reset leaves the previous set alone, so later comparisons are still made with what
  // was last kept.
  if (full) resetConstantSet(frameConstantsPrev);
  resetConstantSet(frameConstants);
  // These two words have nonzero defaults, so they must be written after the set is cleared.
  setConstantFloat(frameConstants.render, 44, 0.8f);
  setConstantFloat(frameConstants.render, 45, 0.9f);
  // The HDR switch follows the display, not the scene.
  const uint8_t hdr = postProcessSettings.hdrOutput;
  postProcessSettings = PostProcessSettings{};
  postProcessSettings.hdrOutput = hdr;
}

// A property without an owner or group name yields false before strcmp could be given a null
// pointer.
bool TirselCore::affectsMaterialThumbnails(const Property& property) {
  const PropertyOwner* owner = property.owner();
  const char* group = owner != nullptr ? owner->group().ptr() : nullptr;
  return group != nullptr && std::strcmp(group, RendererOptionsImpl::kGroupName) == 0 &&
         (property.desc().flags & RendererOptionsImpl::kAffectsMaterialThumbnails) != 0;
}

// Sorts changes by the owner of the property. The firefly switches belong to the render options
// but feed post-processing, so they return early, without marking the options changed or
// restarting samples.
void TirselCore::onPropertyChanged(Property& property) {
  if (renderOptions && property.owner() == &renderOptions->owner()) {
    if (isAnyKey(property, {"firefly_filter", "firefly_filter_large", "firefly_filter_weighted"})) {
      postProcessChanged = true;
      const uint8_t on = property.value().asBool() ? 1 : 0;
      if (isKey(property, "firefly_filter")) {
        postProcessSettings.fireflyOn = on;
      } else if (isKey(property, "firefly_filter_large")) {
        postProcessSettings.fireflyLarge = on;
      } else {
        postProcessSettings.fireflyWeighted = on;
      }
      return;
    }
    // The error texts are the core's own answers, not requests.
    if (isAnyKey(property, {"env_image_path_error", "bg_image_path_error"})) return;
    optionsChanged = true;
    // What an option changes is lighting the interactive denoisers'
    // history does not hold: the next frame starts it again, as after a
    // scene edit. An offline image starts its own at its first sample.
    if (!offlineRendering) denoiserHistoryStale = true;
    // Only the first matching branch runs. A background change is loaded on the spot, while
    // environment, importance map, light cache and RTXDI changes just raise flags; none of these
    // branches calls resetAccumulation here.
    if (isAnyKey(property, {"bg_image_path", "bg_rgb_color_space"})) {
      loadBackgroundImage();
    } else if (isAnyKey(property, {"env_use_texture", "env_image_path", "env_rgb_color_space"})) {
      environmentChanged = true;
      if (isKey(property, "env_use_texture") && scene) scene->refreshSunLightProperties();
    } else if (isAnyKey(property, {"env_tex_flip_hor", "env_use_importance_sampling"})) {
      importanceMapDirty = true;
    } else if (isKey(property, "lc_cell_size")) {
      lightCacheChanged = true;
    } else if (isKey(property, "use_rtxdi")) {
      rtxdiChanged = true;
    } else if (scene && (!isKeepOnResetRendererOption(property) || isKey(property, "debug_mode"))) {
      // What the traced image depends on restarts its samples; so does
      // entering or leaving a debug view, which writes the outputs itself.
      // The options kept on reset (the debug views' settings, load-time
      // switches) leave the samples alone.
      resetAccumulation(4, true, true);
    }
    return;
  }
  if (postProcessOptions && property.owner() == &postProcessOptions->owner()) {
    postProcessChanged = true;
    // The whole set is copied, whichever property changed, including the part kept in the frame
    // constants. No samples are restarted here.
    postProcessOptions->copyToSettings(postProcessSettings, frameConstants.frameBytes());
    if (isAnyKey(property, {"lut_path", "lut_colorspace"})) updateLUT();
  }
}

void TirselCore::releaseBackgroundImage() {
  if (backgroundTexture >= 0 && services_.textures) services_.textures->release(backgroundTexture);
  // The negative index marks the texture as gone, so a repeated call releases nothing twice.
  backgroundTexture = -1;
}

void TirselCore::loadBackgroundImage() {
  // Frames still running on a device may be sampling the old texture, so they must finish before
  // it is released.
  waitAllDevicesIdle();
  PropertyList& options = renderOptions->properties();
  const char* path = options.find("bg_image_path")->value().asString().ptr();
  Property* error = options.find("bg_image_path_error");
  // Released before the path is tested, so clearing the path also drops the old image.
  releaseBackgroundImage();
  if (path == nullptr || *path == '\0') {
    setConstantInt(frameConstants.render, kBackgroundTextureWord, -1);
    // onPropertyChanged returns early for this key, so reporting an error does not count as an
    // option change.
    error->setValue(Variant(KUtils::CharString("")));
    return;
  }
  const bool lowRange = isLowRangeImage(path);
  setConstantInt(frameConstants.render, kBackgroundLowRangeWord, lowRange ? 1 : 0);
  backgroundTexture =
      loadTextureWithColorSpace(path, lowRange, options.find("bg_rgb_color_space")->value().asInt());
  // A failed load stores its negative index here and is reported as an error just below.
  setConstantInt(frameConstants.render, kBackgroundTextureWord, backgroundTexture);
  error->setValue(Variant(KUtils::CharString(backgroundTexture < 0 ? "Error loading background image !" : "")));
}

int32_t TirselCore::loadTextureWithColorSpace(const char* path, bool lowRange, int32_t colorSpace) {
  // Without a texture service the result is -1, which loadBackgroundImage treats like a failed
  // load.
  if (!services_.textures) return -1;
  return services_.textures->load(path, lowRange, colorSpace, scene ? &scene->pathResolver() : nullptr);
}

}  // namespace kldx
