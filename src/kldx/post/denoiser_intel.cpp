/*
 * Runs the library's filter over Direct3D 12 buffers, on a device that init picks by adapter.
 * Inputs reach the filter in two stages: setInputs binds them into one of two sets and records its
 * index, then denoise hands that set and the output to the filter. Imports are cached by resource
 * until releaseBuffers, which resize and the destructor call. With CUDA, fence values order the
 * work on the GPU; otherwise the CPU waits for the queue and then for the filter.
 */
#include "kldx/post/denoiser_intel.h"

#include <cstring>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/render_log.h"
#include "win32/handle.h"

namespace kldx {
namespace {

// The first device of each GPU kind, and the one on the adapter if any.
int32_t chooseDevice(const LUID& adapter) {
  int32_t firstCuda = -1, firstHip = -1, firstSycl = -1;
  const int count = oidnGetNumPhysicalDevices();
  for (int i = 0; i < count; ++i) {
    const int type = oidnGetPhysicalDeviceInt(i, "type");
    oidnGetPhysicalDeviceString(i, "name");
    size_t bytes = 0;
    const void* data = oidnGetPhysicalDeviceData(i, "luid", &bytes);
    // Kinds other than these three, the CPU among them, get a null pointer and are skipped even
    // before the adapter comparison.
    int32_t* first = type == OIDN_DEVICE_TYPE_CUDA  ? &firstCuda
                     : type == OIDN_DEVICE_TYPE_HIP ? &firstHip
                     : type == OIDN_DEVICE_TYPE_SYCL ? &firstSycl
                                                     : nullptr;
    if (!first) continue;
    if (*first < 0) *first = i;
    // An adapter match wins at once over the first device of any kind. The eight bytes hold the
    // low part and then the high part, copied out because the library's pointer has no promised
    // alignment.
    if (data && bytes == 8) {
      DWORD low = 0;
      LONG high = 0;
      std::memcpy(&low, data, 4);
      std::memcpy(&high, static_cast<const char*>(data) + 4, 4);
      if (low == adapter.LowPart && high == adapter.HighPart) return i;
    }
  }
  // Without a match CUDA is preferred to HIP and HIP to SYCL; with none of them the answer is -1.
  return firstCuda >= 0 ? firstCuda : firstHip >= 0 ? firstHip : firstSycl;
}

}  // namespace

// The buffers go first because releaseBuffers still unsets images on the filter, and the filter
// goes before the device it was made on.
DenoiserIntel::~DenoiserIntel() {
  releaseBuffers();
  if (filter) oidnReleaseFilter(filter);
  if (device) oidnReleaseDevice(device);
}

void DenoiserIntel::onError(void*, OIDNError code, const char* message) {
  if (code != OIDN_ERROR_NONE) {
    logError("OIDN ERROR [%d]: %s", static_cast<int>(code), message ? message : "");
  } else {
    logDev("OIDN: %s", message ? message : "");
  }
}

// Asking for the error also clears it in the library, so the latch is what remembers it until
// releaseBuffers.
void DenoiserIntel::noteError() {
  if (oidnGetDeviceError(device, nullptr) != OIDN_ERROR_NONE) errorLatch = true;
}

bool DenoiserIntel::init(CommandWrapper* commandWrapper, D3D12GraphicsWrapper* graphicsWrapper, bool) {
  commands = commandWrapper;
  graphics = graphicsWrapper;
  chosenDevice = chooseDevice(commands->d3dDevice()->GetAdapterLuid());
  // Loading the driver here is also what makes usesCuda true, so every later branch follows from
  // this call.
  if (chosenDevice >= 0 && oidnGetPhysicalDeviceInt(chosenDevice, "type") == OIDN_DEVICE_TYPE_CUDA && !loadCuda()) {
    logWarning("Failed to load CUDA dll. OIDN AI denoiser will not be available.");
    return false;
  }
  const bool pushed = usesCuda() && pushContext();
  bool result = false;
  if (chosenDevice < 0) {
    // No GPU device: nothing is created, and nothing failed unless the
    // library says so.
    result = oidnGetDeviceError(nullptr, nullptr) == OIDN_ERROR_NONE;
  } else if ((device = oidnNewDeviceByID(chosenDevice))) {
    oidnSetDeviceErrorFunction(device, &DenoiserIntel::onError, this);
    oidnCommitDevice(device);
    if (oidnGetDeviceError(device, nullptr) == OIDN_ERROR_NONE) filter = oidnNewFilter(device, "RT");
    if (filter) {
      oidnSetFilterBool(filter, "hdr", true);
      result = oidnGetDeviceError(device, nullptr) == OIDN_ERROR_NONE && (!usesCuda() || importFence()) &&
               setMode(false, false);
    }
  }
  // Popping only after a successful push keeps the thread's context stack balanced on every path.
  if (pushed) popContext();
  return result;
}

bool DenoiserIntel::setMode(bool isOffline, bool isUpscale) {
  offline = isOffline;
  upscale = isUpscale;
  return true;
}

bool DenoiserIntel::resize(bool isOffline, bool isUpscale, int32_t width, int32_t height, CUdeviceptr, uint64_t) {
  // Upscaling is refused before anything is released, so the current buffers survive such a call.
  if (!isInitialized() || isUpscale) return false;
  releaseBuffers();
  // The product is taken in 64 bits so that large sizes cannot overflow. Nothing is allocated for
  // a valid size either, as imports are made when textures are first bound.
  if (static_cast<int64_t>(width) * height <= 0) return true;
  if (upscale || offline != isOffline) {
    const bool pushed = usesCuda() && pushContext();
    const bool set = setMode(isOffline, false);
    if (pushed) popContext();
    if (!set) return false;
  }
  return true;
}

bool DenoiserIntel::getOidnSharedBuffer(const Texture& texture, Image& out) {
  ID3D12Resource* resource = texture.resource.get();
  if (!resource) return false;
  // The cached image holds a reference to its resource, so the address used as key cannot pass to
  // another resource while the entry exists.
  if (const auto it = oidnBuffers.find(resource); it != oidnBuffers.end()) {
    out = it->second;
    return true;
  }
  Image image;
  image.cuda.texture = describeTexture(texture);
  HANDLE handle = shareResource(resource, image.cuda.size, "kldx::DenoiserIntel::getOidnSharedBuffer");
  if (!handle) return false;
  image.buffer = oidnNewSharedBufferFromWin32Handle(device, OIDN_EXTERNAL_MEMORY_TYPE_FLAG_OPAQUE_WIN32, handle,
                                                    nullptr, image.cuda.size);
  if (!image.buffer) noteError();
  // Closed whether or not the import worked, since shareResource leaves the handle to its caller.
  CloseHandle(handle);
  if (!image.buffer) return false;
  out = oidnBuffers.emplace(resource, std::move(image)).first->second;
  return true;
}

bool DenoiserIntel::bind(const Texture& texture, Image& out) {
  if (!usesCuda()) return getOidnSharedBuffer(texture, out);
  return getSharedBuffer(texture, out.cuda);
}

void DenoiserIntel::setInputs(const Texture& colour, const Texture& albedo, const Texture& normal, const Texture&) {
  const bool pushed = usesCuda() && pushContext();
  ID3D12Resource* resource = colour.resource.get();
  // The colour resource alone identifies a set. With colours A, B, A, the first fills set 0, the
  // second set 1, and the third only switches the index back to 0. A further new colour replaces
  // set 1.
  if (resource != inputs[0].colour.resource() && resource != inputs[1].colour.resource()) {
    inputIndex = inputs[0].colour.resource() ? 1 : 0;
    InputSet& set = inputs[static_cast<size_t>(inputIndex)];
    bind(colour, set.colour) && bind(albedo, set.albedo) && bind(normal, set.normal);
  } else {
    inputIndex = resource == inputs[0].colour.resource() ? 0 : 1;
    // The same colour with another normal: set 1 takes set 0's colour and
    // albedo with the new normal.
    if (!inputs[1].colour.resource() && normal.resource.get() != inputs[0].normal.resource()) {
      inputs[1].colour = inputs[0].colour;
      inputs[1].albedo = inputs[0].albedo;
      bind(normal, inputs[1].normal);
      inputIndex = 1;
    }
  }
  if (pushed) popContext();
}

void DenoiserIntel::setImage(const char* name, const Image& image) {
  const DenoiserTexture& t = image.cuda.texture;
  const auto width = static_cast<size_t>(t.width);
  const auto height = static_cast<size_t>(t.height);
  if (usesCuda()) {
    // Reading three halves at a stride of 8 bytes skips the fourth channel. The row stride of 0
    // means tightly packed rows, so 1920 pixels take 15360 bytes.
    oidnSetSharedFilterImage(filter, name, reinterpret_cast<void*>(image.cuda.pointer), OIDN_FORMAT_HALF3, width,
                             height, 0, kPixelStride, 0);
  } else {
    oidnSetFilterImage(filter, name, image.buffer, OIDN_FORMAT_HALF3, width, height, 0, kPixelStride, 0);
  }
}

void DenoiserIntel::denoise(Texture&, Texture& output, uint32_t sampleCount, int32_t) {
  if (inputIndex < 0 || !isInitialized()) return;
  if (output.resource && output.state != D3D12_RESOURCE_STATE_COMMON) {
    commands->transition(output.resource, output.state, D3D12_RESOURCE_STATE_COMMON);
    output.state = D3D12_RESOURCE_STATE_COMMON;
  }
  // The returned value is the one the fence reaches when this work is done. If it is 41, the CUDA
  // path waits for 41 and signals 42, which the queue then waits for.
  const uint64_t submitted = commands->execute();
  if (usesCuda()) {
    // The stream waits for the submitted work on the GPU.
    streamWaitsFor(submitted);
  } else {
    commands->waitIdle();
  }
  const bool pushed = usesCuda() && pushContext();
  Image out;
  if (bind(output, out)) {
    const InputSet& set = inputs[static_cast<size_t>(inputIndex)];
    setImage("color", set.colour);
    setImage("albedo", set.albedo);
    setImage("normal", set.normal);
    setImage("output", out);
    // At 19 samples the guides are still treated as noisy, from 20 on as clean.
    oidnSetFilterBool(filter, "cleanAux", sampleCount >= kCleanAuxSamples);
    oidnSetFilterInt(filter, "quality", offline ? 6 : 5);
    // Images and parameters set above take effect only with this commit, so it has to come after
    // them and before the run.
    oidnCommitFilter(filter);
    noteError();
    if (usesCuda()) {
      oidnExecuteFilterAsync(filter);
      signalFence(submitted + 1);
    } else {
      oidnExecuteFilter(filter);
    }
    noteError();
  }
  if (pushed) popContext();
}

// Brings the object back to its state before any input was bound, while device and filter stay
// usable.
void DenoiserIntel::releaseBuffers() {
  // Without a command wrapper, or with the driver loaded but no context, no buffer can have been
  // imported.
  if (!commands || (usesCuda() && !context)) return;
  // Recorded work may still use the shared resources, so it is submitted and finished before they
  // are let go.
  commands->execute();
  commands->waitIdle();
  const bool pushed = usesCuda() && pushContext();
  if (filter) {
    // The filter must drop its images before the memory behind them is released.
    for (const char* name : {"color", "albedo", "normal", "output"}) oidnUnsetFilterImage(filter, name);
  }
  // This map stays empty on a CUDA device, whose imports live in the base class's cache and are
  // freed below.
  for (auto& [resource, image] : oidnBuffers) oidnReleaseBuffer(image.buffer);
  oidnBuffers.clear();
  if (usesCuda()) releaseSharedBuffers();
  // The sets hold references to the resources too, and clearing them lets those go. The index of
  // -1 makes denoise return until setInputs is called again.
  inputs = {};
  errorLatch = false;
  inputIndex = -1;
  if (pushed) popContext();
}

}  // namespace kldx
