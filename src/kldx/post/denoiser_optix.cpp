/*
 * Runs the OptiX denoiser on CUDA memory shared with Direct3D 12. The calls build on each other:
 * init loads the library and creates a device context, setMode creates a denoiser for the chosen
 * model kind, resize allocates its memory and sets it up, setInputs selects one of two input sets,
 * and denoise queues the work on the CUDA stream between two fence values. The entry points sit in
 * one table shared by the process, while context, denoiser and buffers belong to each object.
 * Temporal use is fixed at init, but offline and upscale can change with resize.
 */
#include "kldx/post/denoiser_optix.h"

#include <atomic>
#include <cstdint>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/render_log.h"
#include "vendor/nvapi.h"

namespace kldx {
namespace {

// Logged once for the process however many denoisers try.
std::atomic<bool> cudaWarningLogged{false};

// The library's entry points, filled by each successful load for the
// process, as the library's own loader does.
OptixFunctionTable& optixTable() {
  static OptixFunctionTable table{};
  return table;
}

// What a device context reserves on the GPU.
constexpr uint64_t kOptixContextBytes = 22020096;
// The level up to which the library's messages reach the log callback.
constexpr int kOptixLogLevel = 2;

bool isTemporalKind(int32_t kind) {
  return kind == OPTIX_DENOISER_MODEL_KIND_TEMPORAL || kind == OPTIX_DENOISER_MODEL_KIND_TEMPORAL_AOV ||
         kind == OPTIX_DENOISER_MODEL_KIND_TEMPORAL_UPSCALE2X;
}

// The driver version divided by 100 (53598 gives 535); 0 without NvAPI.
uint32_t nvidiaDriverMajor() {
  if (NvAPI_Initialize() != NVAPI_OK) return 0;
  NvU32 version = 0;
  NvAPI_ShortString branch{};
  // The outcome is kept in a variable so that the unload below runs on success and failure alike.
  const bool read = NvAPI_SYS_GetDriverAndBranchVersion(&version, branch) == NVAPI_OK;
  NvAPI_Unload();
  return read ? version / 100 : 0;
}

// The constant false lets a caller log and fail in a single return statement.
bool optixFailed(OptixResult result, const char* step) {
  logError("Optix Denoiser Error #%d (%s)", static_cast<int>(result), step);
  return false;
}

}  // namespace

// Tears down in reverse order of creation: buffers, denoiser, device context, then the library,
// because the destroy calls go through entry points that lie inside it.
DenoiserOptix::~DenoiserOptix() {
  releaseBuffers();
  destroyDenoiser();
  if (deviceContext) optixTable().optixDeviceContextDestroy(deviceContext);
  deviceContext = nullptr;
  userModels.clear();
  if (optixLibrary) FreeLibrary(optixLibrary);
}

// Upscaling is decided first, so legacy and offline have no effect on it. Among the rest, offline
// matters only for a legacy temporal denoiser: TEMPORAL when offline, TEMPORAL_AOV when
// interactive.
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
    // The exchange returns the old value, so only the first caller sees false and logs, even when
    // several threads arrive together.
    if (!cudaWarningLogged.exchange(true)) {
      logWarning("Failed to load CUDA dll. NVIDIA OptiX AI denoiser will not be available.");
    }
    return false;
  }
  // Kept for setUserModel, which accepts models only for a range of driver versions.
  driverMajor = nvidiaDriverMajor();
  if (!pushContext()) return false;
  const bool loaded = loadOptix();
  // Popped before the result is looked at, so a failed load leaves the context stack balanced too.
  popContext();
  return loaded && importFence() && setMode(false, false);
}

bool DenoiserOptix::loadOptix() {
  // The system folder only; the driver's registered folder is a Windows
  // registry lookup with nothing to find here.
  optixLibrary = LoadLibraryExA(kOptixModule, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!optixLibrary) return optixFailed(OPTIX_ERROR_LIBRARY_NOT_FOUND, "Optix initialization");
  const auto query = reinterpret_cast<PFN_optixQueryFunctionTable>(GetProcAddress(optixLibrary, kOptixEntrySymbol));
  if (!query) {
    // Freed and nulled at once, which keeps the destructor from freeing the module again. After
    // the failures further down the handle stays set and the destructor releases it.
    FreeLibrary(optixLibrary);
    optixLibrary = nullptr;
    return optixFailed(OPTIX_ERROR_ENTRY_SYMBOL_NOT_FOUND, "Optix initialization");
  }
  // The library fills the table only if it supports the ABI version this code was built against;
  // the table size lets it check that both sides agree on the layout.
  if (const OptixResult r = query(OPTIX_ABI_VERSION, 0, nullptr, nullptr, &optixTable(), sizeof(OptixFunctionTable));
      r != OPTIX_SUCCESS) {
    return optixFailed(r, "Optix initialization");
  }
  OptixDeviceContextOptions options;
  options.logCallbackFunction = &DenoiserOptix::logOptix;
  options.logCallbackData = this;
  options.logCallbackLevel = kOptixLogLevel;
  if (const OptixResult r = optixTable().optixDeviceContextCreate(context, &options, &deviceContext);
      r != OPTIX_SUCCESS) {
    // A null context is what setMode, isInitialized and the destructor test, so a failed creation
    // must not leave another value here.
    deviceContext = nullptr;
    return optixFailed(r, "optixDeviceContextCreate");
  }
  return true;
}

// Lower levels are more severe. With kOptixLogLevel at 2, the context delivers just the fatal and
// error messages.
void DenoiserOptix::logOptix(unsigned int level, const char* tag, const char* message, void*) {
  switch (level) {
    case 1: logError("Optix FATAL [%s]: %s", tag, message); break;
    case 2: logError("Optix [%s]: %s", tag, message); break;
    case 3: logWarning("Optix [%s]: %s", tag, message); break;
    default: logDev("Optix [%s]: %s", tag, message); break;
  }
}

bool DenoiserOptix::isInitialized() const { return cudaDevice >= 0 && deviceContext && denoiser; }

void DenoiserOptix::destroyDenoiser() {
  if (denoiser) optixTable().optixDenoiserDestroy(denoiser);
  denoiser = nullptr;
}

// Replaces the denoiser with one for the new flags. The old one is destroyed first, so after a
// failure there is none and isInitialized answers false. A new denoiser has no state yet:
// optixDenoiserSetup, which resize calls, has to run before it can be invoked.
bool DenoiserOptix::setMode(bool isOffline, bool isUpscale) {
  offline = isOffline;
  upscale = isUpscale;
  destroyDenoiser();
  modelKind = modelKindFor(temporal, upscale, offline, legacy);
  if (!deviceContext) return false;
  const OptixFunctionTable& optix = optixTable();
  // Legacy kinds use the built-in models unless upscaling. In the other cases a model offered
  // through setUserModel for exactly this kind takes precedence, and without one the built-in
  // model is created below.
  if (upscale || !legacy) {
    if (const auto model = userModels.find(modelKind); model != userModels.end()) {
      const std::vector<uint8_t>& blob = *model->second;
      if (optix.optixDenoiserCreateWithUserModel(deviceContext, blob.data(), blob.size(), &denoiser) !=
          OPTIX_SUCCESS) {
        denoiser = nullptr;
        return false;
      }
      if (denoiser) return true;
    }
  }
  OptixDenoiserOptions options;
  options.guideAlbedo = 1;
  options.guideNormal = 1;
  if (optix.optixDenoiserCreate(deviceContext, static_cast<OptixDenoiserModelKind>(modelKind), &options, &denoiser) !=
      OPTIX_SUCCESS) {
    denoiser = nullptr;
    return false;
  }
  return true;
}

// Takes a copy of the model, so the caller may free its data afterwards. The kind in use is
// rebuilt at once; another kind waits until setMode selects it.
bool DenoiserOptix::setUserModel(const void* data, size_t size, int32_t kind) {
  // A version of 53598 gives 535 and passes, 55012 gives 550 and does not. The 0 that stands for
  // an unreadable version is refused as well.
  if (driverMajor < 535 || driverMajor > 549) return false;
  // The object's temporal flag does not change after init, so a model of the other sort could
  // never be selected.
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

bool DenoiserOptix::resize(bool isOffline, bool isUpscale, int32_t width, int32_t height, CUdeviceptr sharedScratch,
                           uint64_t) {
  if (!isInitialized()) return false;
  // All memory goes before the new size is looked at, which is how a zero size serves as a plain
  // release.
  releaseBuffers();
  if (int64_t{width} * height < 1) return true;
  if (!pushContext()) return false;
  // The work sits in a lambda so that each early return still passes the popContext below.
  const auto sized = [&] {
    // A changed mode needs its denoiser first, because the memory sizes that follow are asked of
    // that denoiser.
    if ((isUpscale != upscale || isOffline != offline) && !setMode(isOffline, isUpscale)) return false;
    const OptixFunctionTable& optix = optixTable();
    const auto w = static_cast<unsigned int>(width), h = static_cast<unsigned int>(height);
    OptixDenoiserSizes sizes;
    if (const OptixResult r = optix.optixDenoiserComputeMemoryResources(denoiser, w, h, &sizes); r != OPTIX_SUCCESS) {
      return optixFailed(r, "optixDenoiserComputeMemoryResources");
    }
    // Kept as members because denoise must pass the sizes used at setup again with every call.
    stateSize = sizes.stateSizeInBytes;
    scratchSize = sizes.withoutOverlapScratchSizeInBytes;
    guideLayerPixelSize = sizes.internalGuideLayerPixelSizeInBytes;
    if (!allocateDeviceMemory(intensity, sizeof(float), "CUDA allocate intensity") ||
        !allocateDeviceMemory(state, stateSize, "CUDA allocate state buffer")) {
      return false;
    }
    // Borrowed scratch belongs to the lender. The flag keeps releaseBuffers from freeing it and
    // getMemoryUsage from counting it.
    if (sharedScratch) {
      scratch = sharedScratch;
      scratchBorrowed = true;
    } else if (!allocateDeviceMemory(scratch, scratchSize, "CUDA allocate scratch buffer")) {
      return false;
    }
    // A pixel size of 0 means that the model uses no internal guide layers; the pointers then stay
    // zero and denoise leaves the layers out.
    if (guideLayerPixelSize != 0) {
      // The layers have output resolution. Upscaling 960x540 doubles both sides, so each layer
      // holds 4 * 960 * 540 = 2073600 pixels. The 64-bit operand comes in early enough to keep the
      // product from overflowing.
      const uint64_t bytes = (upscale ? 4u : 1u) * uint64_t{w} * h * guideLayerPixelSize;
      for (CUdeviceptr& layer : guideLayers) {
        if (!allocateDeviceMemory(layer, bytes, "CUDA allocate internal guide buffer")) return false;
      }
    }
    // Setup is queued on the same stream as later denoise calls, so it finishes before them
    // without a wait here.
    if (const OptixResult r = optix.optixDenoiserSetup(denoiser, stream, w, h, state, stateSize, scratch, scratchSize);
        r != OPTIX_SUCCESS) {
      return optixFailed(r, "optixDenoiserSetup");
    }
    return true;
  }();
  popContext();
  return sized;
}

// Only asks for sizes and allocates nothing. A missing denoiser, a negative size or a library
// error all give 0.
uint64_t DenoiserOptix::computeMemoryResources(bool isUpscale, int32_t width, int32_t height, bool scratchShared) {
  if (!isInitialized() || width < 0 || height < 0) return 0;
  OptixDenoiserSizes sizes;
  const auto w = static_cast<unsigned int>(width), h = static_cast<unsigned int>(height);
  if (const OptixResult r = optixTable().optixDenoiserComputeMemoryResources(denoiser, w, h, &sizes);
      r != OPTIX_SUCCESS) {
    optixFailed(r, "optixDenoiserComputeMemoryResources");
    return 0;
  }
  // The final factor of 2 stands for the pair of guide layers, the current and the previous one.
  const uint64_t guides = (isUpscale ? 4u : 1u) * uint64_t{w} * h * sizes.internalGuideLayerPixelSizeInBytes * 2;
  return sizes.stateSizeInBytes + (scratchShared ? 0 : sizes.withoutOverlapScratchSizeInBytes) + guides;
}

// Lends the scratch memory, in the form another denoiser's resize accepts. This object still owns
// what it allocated, so the pointer is good only until its next releaseBuffers. Before a
// successful resize it is zero.
void DenoiserOptix::getSharedBuffers(CUdeviceptr& pointer, uint64_t& size) {
  pointer = scratch;
  size = scratchSize;
}

uint64_t DenoiserOptix::getMemoryUsage() {
  return stateSize + (scratchBorrowed ? 0 : scratchSize) + (deviceContext ? kOptixContextBytes : 0);
}

void DenoiserOptix::getInputResolution(int32_t outputWidth, int32_t outputHeight, int32_t& inputWidth,
                                       int32_t& inputHeight) {
  // The model doubles each side, so a 1920x1080 output needs a 960x540 input. Odd sizes round
  // down.
  inputWidth = outputWidth / 2;
  inputHeight = outputHeight / 2;
}

// Stops at the first import that fails. Flow is read only by temporal models, so otherwise its
// texture is not touched.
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
    // The first colour goes to set 0 and a different one to set 1; any further new colour replaces
    // set 1. Coming back to a known colour skips the import and only moves the index.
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

// Describes an imported buffer as a tightly packed image: at 8 bytes per pixel, 1920 pixels make a
// row of 15360 bytes.
OptixImage2D DenoiserOptix::imageOf(const SharedBuffer& buffer, bool flow) {
  const DenoiserTexture& t = buffer.texture;
  OptixImage2D image;
  // Only a buffer resource has the rows the strides describe.
  const bool isBuffer = t.resource && t.resource->GetDesc().Format == DXGI_FORMAT_UNKNOWN;
  image.data = isBuffer ? buffer.pointer : 0;
  image.width = static_cast<unsigned int>(t.width);
  image.height = static_cast<unsigned int>(t.height);
  image.pixelStrideInBytes = static_cast<unsigned int>(t.bytesPerPixel);
  image.rowStrideInBytes = static_cast<unsigned int>(t.bytesPerPixel * t.width);
  // Flow needs its own flag because two floats and four halves both take 8 bytes, so the pixel
  // size cannot tell them apart.
  image.format = flow                     ? OPTIX_PIXEL_FORMAT_FLOAT2
                 : t.bytesPerPixel == 8 ? OPTIX_PIXEL_FORMAT_HALF4
                                        : OPTIX_PIXEL_FORMAT_FLOAT4;
  return image;
}

// Submits the recorded Direct3D 12 work, queues the denoiser behind it on the CUDA stream and
// makes the queue wait for the result. The CPU does not wait for the denoiser.
void DenoiserOptix::denoise(Texture& previousOutput, Texture& output, uint32_t, int32_t mode) {
  // Without an input set bound there is nothing to read.
  if (!state || !scratch || inputIndex < 0) return;
  if (output.resource && output.state != D3D12_RESOURCE_STATE_COMMON) {
    commands->transition(output.resource, output.state, D3D12_RESOURCE_STATE_COMMON);
    output.state = D3D12_RESOURCE_STATE_COMMON;
  }
  const uint64_t submitted = commands->execute();
  // If the submitted value is 41, the stream starts after 41 and the signal at the end raises the
  // fence to 42.
  streamWaitsFor(submitted);
  if (!pushContext()) return;
  SharedBuffer out, previous;
  getSharedBuffer(output, out);
  if (temporal) getSharedBuffer(previousOutput, previous);
  const InputSet& set = inputs[static_cast<size_t>(inputIndex)];

  OptixDenoiserParams params;
  params.denoiseAlpha = OPTIX_DENOISER_ALPHA_MODE_COPY;
  // This is a device address, read when the stream gets to the invoke. The float behind it is
  // written by optixDenoiserComputeIntensity, queued just before.
  params.hdrIntensity = intensity;
  params.blendFactor = 0.0f;
  params.hdrAverageColor = 0;
  params.temporalModeUsePreviousLayers = mode != 0 ? 1 : 0;

  OptixDenoiserGuideLayer guide;
  guide.albedo = imageOf(set.albedo);
  guide.normal = imageOf(set.normal);
  if (temporal) {
    guide.flow = imageOf(set.flow, true);
    if (guideLayers[0] && guideLayers[1]) {
      // With index 0, mode 1 flips it to 1: this frame writes layer 1 and reads layer 0, which the
      // frame before wrote. Modes above 1 keep the index, so a repeated pass reads the same
      // previous layer and overwrites the same output.
      if (mode == 1) guideIndex ^= 1;
      const unsigned int scale = upscale ? 2 : 1;
      const auto guideImage = [&](CUdeviceptr data) {
        OptixImage2D image;
        image.data = data;
        // The size is that of the input times the scale, matching the factor of 4 in the
        // allocation made by resize.
        image.width = static_cast<unsigned int>(set.colour.texture.width) * scale;
        image.height = static_cast<unsigned int>(set.colour.texture.height) * scale;
        image.pixelStrideInBytes = static_cast<unsigned int>(guideLayerPixelSize);
        image.rowStrideInBytes = static_cast<unsigned int>(guideLayerPixelSize) * image.width;
        image.format = OPTIX_PIXEL_FORMAT_INTERNAL_GUIDE_LAYER;
        return image;
      };
      guide.outputInternalGuideLayer = guideImage(guideLayers[static_cast<size_t>(guideIndex)]);
      guide.previousOutputInternalGuideLayer = guideImage(guideLayers[static_cast<size_t>(guideIndex ^ 1)]);
    }
  }

  OptixDenoiserLayer layer;
  layer.input = imageOf(set.colour);
  if (temporal) layer.previousOutput = imageOf(previous);
  layer.output = imageOf(out);

  const OptixFunctionTable& optix = optixTable();
  // Intensity, invoke and signal share one stream and therefore run in this order.
  optix.optixDenoiserComputeIntensity(denoiser, stream, &layer.input, intensity, scratch, scratchSize);
  const OptixResult invoked = optix.optixDenoiserInvoke(denoiser, stream, &params, state, stateSize, &guide, &layer,
                                                        1, 0, 0, scratch, scratchSize);
  signalFence(submitted + 1);
  // A failure would tend to recur every frame, so just the first is logged until releaseBuffers
  // clears the latch.
  if (invoked != OPTIX_SUCCESS && !errorLatch) {
    optixFailed(invoked, "optixDenoiserInvoke");
    errorLatch = true;
  }
  popContext();
}

void DenoiserOptix::releaseBuffers() {
  // Also reached from the destructor after a failed init; without a context nothing has been
  // imported or allocated.
  if (!commands || !context) return;
  // Direct3D 12 work that uses the shared resources has to be finished before their imports go.
  commands->execute();
  commands->waitIdle();
  if (!pushContext()) return;
  // This waits for the context's work too, so the device memory freed below is no longer in use by
  // the stream. It must stay ahead of those calls.
  releaseSharedBuffers();
  inputs = {};
  freeDeviceMemory(intensity);
  freeDeviceMemory(state);
  // Borrowed scratch is only forgotten, since freeing it would take it from its owner.
  if (scratchBorrowed) {
    scratch = 0;
  } else {
    freeDeviceMemory(scratch);
  }
  scratchBorrowed = false;
  for (CUdeviceptr& layer : guideLayers) freeDeviceMemory(layer);
  stateSize = scratchSize = guideLayerPixelSize = 0;
  errorLatch = false;
  // Together with the zeroed state pointer, this makes denoise return early until resize and
  // setInputs have run again.
  inputIndex = -1;
  popContext();
}

}  // namespace kldx
