/*
 * Drives NGX ray reconstruction from start-up to shutdown. init comes first: it takes the device,
 * starts NGX if it is not running and asks whether the hardware supports the feature.
 * createFeature then fills one slot of the render-size tables and, when NGX suggests a size,
 * creates that preset's feature. evaluate reads the slot picked by presetIndex and records the
 * frame's work. These calls share one parameter block, and teardown runs backwards: wait for the
 * GPU, release the features, destroy the block if it is owned, shut NGX down.
 */
#include "kldx/post/dlss_ray_reconstruction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/post/halton_jitter.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"

namespace kldx {
namespace {

// The application's own NGX id.
constexpr unsigned long long kNgxApplicationId = 0x5045'4C4CULL;
// Counted in wide characters: a path of 260 still passes, while one of 261 yields an empty path
// and NGX is not started.
constexpr size_t kMaxPath = 260;
// The message the feature creation provokes on the information queue.
constexpr D3D12_MESSAGE_ID kCreationMessage = static_cast<D3D12_MESSAGE_ID>(1328);

// NGX keeps its logs and caches here: a folder of this user's only, never a
// path other users of the machine could plant files in.
std::wstring applicationDataPath() {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path folder;
  // A variable that is set but empty counts as unset.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    folder = runtime;
  } else {
    // The error code is not read, because the check that follows judges the folder by its actual
    // state, whether it was just made, existed before or could not be made.
    folder = fs::temp_directory_path(error) / ("pellorn-ngx-" + std::to_string(getuid()));
    fs::create_directory(folder, error);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    // Another user may have made the name first, or left a link there: only
    // a real folder of ours that no one else can open is used.
    struct stat info {};
    // lstat looks at a link itself, so a link fails S_ISDIR even when it points to a folder. The
    // mask 077 keeps the group and other bits: mode 0700 gives 0 and passes, 0750 gives 050 and is
    // refused.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0) {
      return {};
    }
  }
  std::wstring path = folder.wstring();
  // A shortened path would name another folder.
  if (path.size() > kMaxPath) return {};
  return path;
}

}  // namespace

// Clearing ngxInitialized before reset makes the releaseFeature inside it return at once, so
// nothing reaches NGX after its shutdown. If graphics is still set, the wrapper must be alive
// here, because releaseFeature waits on its command wrapper.
DlssRayReconstruction::~DlssRayReconstruction() {
  if (ngxInitialized) {
    releaseFeature();
    if (ownsParameters) NVSDK_NGX_D3D12_DestroyParameters(parameters);
    NVSDK_NGX_D3D12_Shutdown1(device.get());
    ngxInitialized = false;
  }
  parameters = nullptr;
  reset();
  device.reset();
}

// Does nothing without a wrapper, so features have to be released before graphics is cleared, as
// reset does.
void DlssRayReconstruction::waitIdle() {
  if (graphics) graphics->device.directWrapper->waitIdle();
}

// May be called again for a new size: the old features go, while a running NGX and its parameter
// block are kept. The size, wrapper and device are stored after reset because reset clears them.
void DlssRayReconstruction::init(int32_t width, int32_t height, D3D12GraphicsWrapper* graphicsWrapper) {
  reset();
  outputWidth = width;
  outputHeight = height;
  graphics = graphicsWrapper;
  device = graphics->device.directWrapper->d3dDevice();
  initNgx();
  if (!ngxInitialized) return;
  int value = 0;
  const NVSDK_NGX_Result result = NVSDK_NGX_Parameter_GetI(parameters, "SuperSamplingDenoising.Available", &value);
  // A failed query and a reported 0 both count as unsupported, and NGX is then shut down again.
  available = !NVSDK_NGX_FAILED(result) && value != 0;
  if (!available) {
    logWarning("NVIDIA DLSS-RR not available on this hardware/platform., result = 0x%08x, info: %ls", result,
               GetNGXResultAsString(result));
    shutdownNgx();
  }
}

// Ends either with NGX running and a parameter block in place, or with ngxInitialized false, which
// is what init tests.
void DlssRayReconstruction::initNgx() {
  if (ngxInitialized) return;
  const std::wstring path = applicationDataPath();
  if (path.empty()) {
    logWarning("NVIDIA NGX not used: no private folder for its data.");
    return;
  }
  NVSDK_NGX_Result result =
      NVSDK_NGX_D3D12_Init(kNgxApplicationId, path.c_str(), device.get(), nullptr, NVSDK_NGX_Version_API);
  ngxInitialized = !NVSDK_NGX_FAILED(result);
  if (!ngxInitialized) {
    if (result == NVSDK_NGX_Result_FAIL_FeatureNotSupported || result == NVSDK_NGX_Result_FAIL_PlatformError) {
      logWarning("NVIDIA NGX not available on this hardware/platform., code = 0x%08x, info: %ls", result,
                 GetNGXResultAsString(result));
    } else {
      logError("Failed to initialize NGX, error code = 0x%08x, info: %ls", result, GetNGXResultAsString(result));
    }
    return;
  }
  result = NVSDK_NGX_D3D12_GetCapabilityParameters(&parameters);
  // Ownership is noted before the fallback overwrites result. A block from GetParameters belongs
  // to NGX, so ownsParameters stays false for it and it is not destroyed here.
  ownsParameters = !NVSDK_NGX_FAILED(result);
  if (result == NVSDK_NGX_Result_FAIL_OutOfDate) result = NVSDK_NGX_D3D12_GetParameters(&parameters);
  if (NVSDK_NGX_FAILED(result)) {
    logError("NVSDK_NGX_D3D12_GetParameters failed, code = 0x%08x, info: %ls", result, GetNGXResultAsString(result));
    shutdownNgx();
    return;
  }
  int needsUpdate = 0;
  unsigned major = 0, minor = 0;
  // One missing value is enough to count as not reported. That is not fatal: NGX stays up and the
  // availability query in init decides. Only a reported non-zero needsUpdate shuts NGX down.
  const bool reported =
      !NVSDK_NGX_FAILED(NVSDK_NGX_Parameter_GetI(parameters, "SuperSamplingDenoising.NeedsUpdatedDriver",
                                                 &needsUpdate)) &&
      !NVSDK_NGX_FAILED(NVSDK_NGX_Parameter_GetUI(parameters, "SuperSamplingDenoising.MinDriverVersionMajor", &major)) &&
      !NVSDK_NGX_FAILED(NVSDK_NGX_Parameter_GetUI(parameters, "SuperSamplingDenoising.MinDriverVersionMinor", &minor));
  if (!reported) {
    logDev("NVIDIA DLSS-RR Minimum driver version was not reported.");
  } else if (needsUpdate) {
    logWarning("NVIDIA DLSS-RR cannot be loaded due to outdated driver. Minimum Driver Version required : %u.%u",
               major, minor);
    shutdownNgx();
  } else {
    logDev("NVIDIA DLSS-RR Minimum driver version was reported as : %u.%u", major, minor);
  }
}

// Must run while device and graphics are still set. Clearing the pointer and flags lets a later
// init start NGX afresh.
void DlssRayReconstruction::shutdownNgx() {
  waitIdle();
  releaseFeature();
  if (ownsParameters && parameters) NVSDK_NGX_D3D12_DestroyParameters(parameters);
  parameters = nullptr;
  ownsParameters = false;
  NVSDK_NGX_D3D12_Shutdown1(device.get());
  ngxInitialized = false;
  available = false;
}

// Leaves ngxInitialized and the parameter block alone. The preset goes back to 100, outside the
// range 0 to 5, so evaluate returns early until a new preset is stored.
void DlssRayReconstruction::reset() {
  releaseFeature();
  outputWidth = 0;
  outputHeight = 0;
  renderWidth = {};
  renderHeight = {};
  device.reset();
  graphics = nullptr;
  presetIndex = kNoPreset;
}

// Does not check the index; createFeature has already limited it to the tables. An output of 1920
// by 1080 is then rendered at 1920 by 1080, without upscaling.
void DlssRayReconstruction::useOutputSize(int32_t preset) {
  renderWidth[static_cast<size_t>(preset)] = outputWidth;
  renderHeight[static_cast<size_t>(preset)] = outputHeight;
}

// Asks NGX for the preset's render size and creates the feature for that size. If the callback is
// missing, fails or reports 0 by 0, the table gets the output size and this call creates no
// feature.
bool DlssRayReconstruction::createFeature(int32_t preset) {
  if (!ngxInitialized) {
    logError("Attempt to InitializeDLSSFeature without NGX being initialized.");
    return false;
  }
  if (preset < 0 || preset >= kPresetCount || !graphics) return false;
  const auto slot = static_cast<size_t>(preset);
  void* callback = nullptr;
  NVSDK_NGX_Result result = NVSDK_NGX_Parameter_GetVoidPointer(parameters, "DLSSDOptimalSettingsCallback", &callback);
  if (NVSDK_NGX_FAILED(result) || !callback) {
    logError("Querying Optimal Settings failed! code = 0x%08x, info: %ls", NVSDK_NGX_Result_FAIL_OutOfDate,
             GetNGXResultAsString(NVSDK_NGX_Result_FAIL_OutOfDate));
    useOutputSize(preset);
  } else {
    // For this query Width and Height carry the output size, and the answer comes back in OutWidth
    // and OutHeight. Before creation the same keys change roles: Width and Height take the render
    // size, the Out pair the output size.
    NVSDK_NGX_Parameter_SetUI(parameters, "Width", static_cast<unsigned>(outputWidth));
    NVSDK_NGX_Parameter_SetUI(parameters, "Height", static_cast<unsigned>(outputHeight));
    NVSDK_NGX_Parameter_SetI(parameters, "PerfQualityValue", preset);
    NVSDK_NGX_Parameter_SetI(parameters, "RTXValue", 0);
    result = reinterpret_cast<PFN_NVSDK_NGX_DLSS_GetOptimalSettingsCallback>(callback)(parameters);
    unsigned width = 0, height = 0;
    if (NVSDK_NGX_FAILED(result)) {
      logError("Querying Optimal Settings failed! code = 0x%08x, info: %ls", result, GetNGXResultAsString(result));
      useOutputSize(preset);
    } else if (NVSDK_NGX_Parameter_GetUI(parameters, "OutWidth", &width),
               NVSDK_NGX_Parameter_GetUI(parameters, "OutHeight", &height), width == 0 && height == 0) {
      // The comma operators run both reads for their effect and only the last test decides, so the
      // size counts as missing when both values are 0.
      useOutputSize(preset);
    } else {
      renderWidth[slot] = static_cast<int32_t>(width);
      renderHeight[slot] = static_cast<int32_t>(height);
      CommandWrapper& commands = *graphics->device.directWrapper;
      ComPtr<ID3D12InfoQueue> infoQueue = device.as<ID3D12InfoQueue>();
      // The queue is there only when the debug layer is on. The pushed filter must be matched by
      // the pop below, which is also reached when creation fails.
      if (infoQueue) {
        D3D12_MESSAGE_ID denied[] = {kCreationMessage};
        D3D12_INFO_QUEUE_FILTER filter{};
        filter.DenyList.NumIDs = 1;
        filter.DenyList.pIDList = denied;
        infoQueue->PushStorageFilter(&filter);
      }
      NVSDK_NGX_Parameter_SetUI(parameters, "CreationNodeMask", 1);
      NVSDK_NGX_Parameter_SetUI(parameters, "VisibilityNodeMask", 1);
      NVSDK_NGX_Parameter_SetUI(parameters, "Width", width);
      NVSDK_NGX_Parameter_SetUI(parameters, "Height", height);
      NVSDK_NGX_Parameter_SetUI(parameters, "OutWidth", static_cast<unsigned>(outputWidth));
      NVSDK_NGX_Parameter_SetUI(parameters, "OutHeight", static_cast<unsigned>(outputHeight));
      NVSDK_NGX_Parameter_SetI(parameters, "PerfQualityValue", preset);
      NVSDK_NGX_Parameter_SetI(parameters, "DLSS.Feature.Create.Flags", 67);
      NVSDK_NGX_Parameter_SetI(parameters, "DLSS.Enable.Output.Subrects", 0);
      NVSDK_NGX_Parameter_SetI(parameters, "DLSS.Denoise.Mode", 1);
      NVSDK_NGX_Parameter_SetI(parameters, "DLSS.Roughness.Mode", 1);
      NVSDK_NGX_Parameter_SetI(parameters, "DLSS.Use.HW.Depth", 0);
      result = NVSDK_NGX_D3D12_CreateFeature(commands.list(), NVSDK_NGX_Feature_RayReconstruction, parameters,
                                             &features[slot]);
      if (NVSDK_NGX_FAILED(result)) {
        features[slot] = nullptr;
        logError("Failed to create DLSS Features = 0x%08x, info: %ls", result, GetNGXResultAsString(result));
      }
      if (infoQueue) infoQueue->PopStorageFilter();
    }
  }
  // From here on the flag means that at least one slot holds a feature, so it can stay true
  // through another preset when this one got none.
  available = false;
  for (const NVSDK_NGX_Handle* handle : features) available = available || handle != nullptr;
  return available;
}

// Only records work on the command list; the GPU runs it once the list is submitted. The render
// size comes from the slot that createFeature filled for presetIndex.
void DlssRayReconstruction::evaluate(Texture& colour, Texture& motionVectors, Texture& depth, Texture& output,
                                     Texture& diffuseAlbedo, Texture& specularAlbedo, Texture& normalsRoughness,
                                     int32_t frameIndex) {
  if (!graphics || presetIndex < 0 || presetIndex >= kPresetCount) return;
  for (Texture* input : {&colour, &motionVectors, &depth, &diffuseAlbedo, &specularAlbedo, &normalsRoughness}) {
    graphics->transitionTexture(*input, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  }
  graphics->transitionTexture(output, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  const auto preset = static_cast<size_t>(presetIndex);
  // The offset follows from the frame number, so frameIndex must be that of the frame rendered
  // into the inputs.
  const std::array<float, 2> jitter = getHaltonJitter(frameIndex, true);
  NVSDK_NGX_D3D12_DLSSD_Eval_Params e;
  e.pInColor = colour.resource.get();
  e.pInOutput = output.resource.get();
  e.pInDepth = depth.resource.get();
  e.pInMotionVectors = motionVectors.resource.get();
  e.pInDiffuseAlbedo = diffuseAlbedo.resource.get();
  e.pInSpecularAlbedo = specularAlbedo.resource.get();
  e.pInNormals = normalsRoughness.resource.get();
  e.InJitterOffsetX = jitter[0];
  e.InJitterOffsetY = jitter[1];
  e.InRenderSubrectWidth = renderWidth[preset];
  e.InRenderSubrectHeight = renderHeight[preset];
  // Frame 0 makes NGX drop its accumulated history, so a restarted image does not blend with the
  // previous one.
  e.InReset = frameIndex == 0 ? 1 : 0;
  const NVSDK_NGX_Result result =
      NGX_D3D12_EVALUATE_DLSSD_EXT(graphics->device.directWrapper->list(), features[preset], parameters, e);
  if (NVSDK_NGX_FAILED(result)) {
    logError("Failed to NVSDK_NGX_D3D12_EvaluateFeature for DLSS, code = 0x%08x, info: %ls", result,
             GetNGXResultAsString(result));
  }
}

// The wait comes first because submitted work may still use a feature. Each handle is cleared even
// when its release fails, so a second call does not release it again.
void DlssRayReconstruction::releaseFeature() {
  if (!ngxInitialized) return;
  waitIdle();
  for (NVSDK_NGX_Handle*& handle : features) {
    if (!handle) continue;
    if (const NVSDK_NGX_Result result = NVSDK_NGX_D3D12_ReleaseFeature(handle); NVSDK_NGX_FAILED(result)) {
      logError("Failed to NVSDK_NGX_D3D12_ReleaseFeature, code = 0x%08x, info: %ls", result,
               GetNGXResultAsString(result));
    }
    handle = nullptr;
  }
}

}  // namespace kldx
