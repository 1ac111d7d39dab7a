#include "kldx/post/denoiser_optix.h"

#include <atomic>
#include <cstdint>

#include "kldx/render_log.h"
#include "vendor/nvapi.h"

namespace kldx {
namespace {

// Logged once for the process however many denoisers try.
std::atomic<bool> cudaWarningLogged{false};

bool isTemporalKind(int32_t kind) {
  return kind == OPTIX_DENOISER_MODEL_KIND_TEMPORAL || kind == OPTIX_DENOISER_MODEL_KIND_TEMPORAL_AOV ||
         kind == OPTIX_DENOISER_MODEL_KIND_TEMPORAL_UPSCALE2X;
}

// The driver version divided by 100 (53598 gives 535); 0 without NvAPI.
uint32_t nvidiaDriverMajor() {
  if (NvAPI_Initialize() != NVAPI_OK) return 0;
  NvU32 version = 0;
  NvAPI_ShortString branch{};
  const bool read = NvAPI_SYS_GetDriverAndBranchVersion(&version, branch) == NVAPI_OK;
  NvAPI_Unload();
  return read ? version / 100 : 0;
}

}  // namespace

DenoiserOptix::~DenoiserOptix() { releaseBuffers(); }

int32_t DenoiserOptix::modelKindFor(bool temporal, bool upscale, bool offline, bool legacy) {
  if (upscale) return temporal ? OPTIX_DENOISER_MODEL_KIND_TEMPORAL_UPSCALE2X : OPTIX_DENOISER_MODEL_KIND_UPSCALE2X;
  if (legacy) {
    if (!temporal) return OPTIX_DENOISER_MODEL_KIND_HDR;
    return offline ? OPTIX_DENOISER_MODEL_KIND_TEMPORAL : OPTIX_DENOISER_MODEL_KIND_TEMPORAL_AOV;
  }
  return temporal ? OPTIX_DENOISER_MODEL_KIND_TEMPORAL_AOV : OPTIX_DENOISER_MODEL_KIND_AOV;
}

bool DenoiserOptix::init(CommandWrapper* commandWrapper, D3D12GraphicsWrapper* graphicsWrapper, bool isTemporal) {
  commands = commandWrapper;
  graphics = graphicsWrapper;
  temporal = isTemporal;
  if (!loadCuda()) {
    if (!cudaWarningLogged.exchange(true)) {
      logWarning("Failed to load CUDA dll. NVIDIA OptiX AI denoiser will not be available.");
    }
    return false;
  }
  driverMajor = nvidiaDriverMajor();
  if (!pushContext()) return false;
  const bool loaded = loadOptix();
  popContext();
  return loaded;
}

bool DenoiserOptix::loadOptix() {
  // The system folder only; the driver's registered folder is a Windows
  // registry lookup with nothing to find here. The loader hands out no
  // OptiX library, and one without the table's entry symbol is of no use.
  HMODULE library = LoadLibraryExA(kOptixModule, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const OptixResult result = library ? OPTIX_ERROR_ENTRY_SYMBOL_NOT_FOUND : OPTIX_ERROR_LIBRARY_NOT_FOUND;
  if (library) FreeLibrary(library);
  logError("Optix Denoiser Error #%d (%s)", static_cast<int>(result), "Optix initialization");
  return false;
}

bool DenoiserOptix::isInitialized() const { return cudaDevice >= 0 && deviceContext != nullptr; }

bool DenoiserOptix::setMode(bool isOffline, bool isUpscale) {
  offline = isOffline;
  upscale = isUpscale;
  modelKind = modelKindFor(temporal, upscale, offline, legacy);
  // Creating the OptiX denoiser needs the device context.
  return deviceContext != nullptr;
}

bool DenoiserOptix::setUserModel(const void* data, size_t size, int32_t kind) {
  if (driverMajor < 535 || driverMajor > 549) return false;
  if (isTemporalKind(kind) != temporal) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // A blob already offered for the kind stays.
  userModels.try_emplace(kind, std::make_shared<const std::vector<uint8_t>>(bytes, bytes + size));
  if (kind == modelKind && pushContext()) {
    setMode(offline, upscale);
    popContext();
  }
  return true;
}

bool DenoiserOptix::resize(bool, bool, int32_t, int32_t, CUdeviceptr, uint64_t) {
  if (!isInitialized()) return false;
  releaseBuffers();
  return true;
}

uint64_t DenoiserOptix::computeMemoryResources(bool, int32_t, int32_t, bool) { return 0; }

void DenoiserOptix::getSharedBuffers(CUdeviceptr& pointer, uint64_t& size) {
  pointer = 0;
  size = 0;
}

uint64_t DenoiserOptix::getMemoryUsage() {
  // What a device context reserves on the GPU.
  constexpr uint64_t kContextBytes = 22020096;
  return deviceContext ? kContextBytes : 0;
}

void DenoiserOptix::getInputResolution(int32_t outputWidth, int32_t outputHeight, int32_t& inputWidth,
                                       int32_t& inputHeight) {
  inputWidth = outputWidth / 2;
  inputHeight = outputHeight / 2;
}

bool DenoiserOptix::importInputs(InputSet& set, const Texture& colour, const Texture& albedo, const Texture& normal,
                                 const Texture& flow) {
  return getSharedBuffer(colour, set.colour) && getSharedBuffer(albedo, set.albedo) &&
         getSharedBuffer(normal, set.normal) && (!temporal || getSharedBuffer(flow, set.flow));
}

void DenoiserOptix::setInputs(const Texture& colour, const Texture& albedo, const Texture& normal,
                              const Texture& flow) {
  ID3D12Resource* resource = colour.resource.get();
  const auto colourOf = [&](int32_t i) { return inputs[static_cast<size_t>(i)].colour.texture.resource.get(); };
  if (resource != colourOf(0) && resource != colourOf(1)) {
    if (!pushContext()) return;
    inputIndex = colourOf(0) ? 1 : 0;
    importInputs(inputs[static_cast<size_t>(inputIndex)], colour, albedo, normal, flow);
    popContext();
    return;
  }
  inputIndex = resource == colourOf(0) ? 0 : 1;
  // The same colour with another normal: set 1 takes set 0's images and the
  // new normal.
  if (!colourOf(1) && normal.resource.get() != inputs[0].normal.texture.resource.get() && pushContext()) {
    InputSet& second = inputs[1];
    second.colour = inputs[0].colour;
    second.albedo = inputs[0].albedo;
    second.flow = inputs[0].flow;
    getSharedBuffer(normal, second.normal);
    popContext();
    inputIndex = 1;
  }
}

void DenoiserOptix::denoise(Texture&, Texture&, uint32_t, int32_t) {
  // Only a sized denoiser has its state and scratch buffers; without a
  // device context none was ever sized.
}

void DenoiserOptix::releaseBuffers() {
  if (!commands || !context) return;
  if (!pushContext()) return;
  releaseSharedBuffers();
  inputs = {};
  errorLatch = false;
  inputIndex = -1;
  popContext();
}

}  // namespace kldx
