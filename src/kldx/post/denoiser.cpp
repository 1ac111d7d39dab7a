/*
 * Lets CUDA work directly on Direct3D 12 resources. The driver is loaded at run time, the CUDA
 * device that matches the Direct3D adapter is chosen, and resources and the command fence are
 * imported through shared handles. loadCuda has to succeed first, as it fills the driver table,
 * retains the context and creates the stream. Buffer and memory calls need that context current,
 * between pushContext and popContext. importFence comes before streamWaitsFor and signalFence,
 * which both use the imported semaphore.
 */
#include "kldx/post/denoiser.h"

#include <cstring>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/render_log.h"
#include "win32/handle.h"

namespace kldx {
namespace {

// The driver entry points, one slot each for the process, shared by every
// denoiser and overwritten by each successful load.
struct DenoiserCudaDriver {
  PFN_cuInit init = nullptr;
  PFN_cuDeviceGetCount deviceGetCount = nullptr;
  PFN_cuDeviceGet deviceGet = nullptr;
  PFN_cuDeviceGetLuid deviceGetLuid = nullptr;
  PFN_cuDevicePrimaryCtxRetain primaryCtxRetain = nullptr;
  PFN_cuDevicePrimaryCtxRelease primaryCtxRelease = nullptr;
  PFN_cuCtxPushCurrent ctxPushCurrent = nullptr;
  PFN_cuCtxPopCurrent ctxPopCurrent = nullptr;
  PFN_cuCtxSynchronize ctxSynchronize = nullptr;
  PFN_cuStreamCreate streamCreate = nullptr;
  PFN_cuStreamDestroy streamDestroy = nullptr;
  PFN_cuMemAlloc memAlloc = nullptr;
  PFN_cuMemFree memFree = nullptr;
  PFN_cuImportExternalMemory importExternalMemory = nullptr;
  PFN_cuExternalMemoryGetMappedBuffer externalMemoryGetMappedBuffer = nullptr;
  PFN_cuDestroyExternalMemory destroyExternalMemory = nullptr;
  PFN_cuImportExternalSemaphore importExternalSemaphore = nullptr;
  PFN_cuDestroyExternalSemaphore destroyExternalSemaphore = nullptr;
  PFN_cuSignalExternalSemaphoresAsync signalExternalSemaphoresAsync = nullptr;
  PFN_cuWaitExternalSemaphoresAsync waitExternalSemaphoresAsync = nullptr;
};

// The slots stay null until the first successful load, so nothing may be called through them
// before loadCuda.
DenoiserCudaDriver& driver() {
  static DenoiserCudaDriver d;
  return d;
}

// A missing export leaves null in the slot and gives false, which stops the chain in resolveAll at
// the first gap.
template <class F>
bool resolveEntry(HMODULE module, const char* name, F& slot) {
  slot = reinterpret_cast<F>(GetProcAddress(module, name));
  return slot != nullptr;
}

// All or nothing. The "_v2" names are needed because cuda.h redirects the plain function names to
// them by macro, and a lookup by string bypasses that.
bool resolveAll(HMODULE m, DenoiserCudaDriver& d) {
  return resolveEntry(m, "cuInit", d.init) && resolveEntry(m, "cuDeviceGetCount", d.deviceGetCount) &&
         resolveEntry(m, "cuDeviceGet", d.deviceGet) && resolveEntry(m, "cuDeviceGetLuid", d.deviceGetLuid) &&
         resolveEntry(m, "cuDevicePrimaryCtxRetain", d.primaryCtxRetain) &&
         resolveEntry(m, "cuDevicePrimaryCtxRelease", d.primaryCtxRelease) &&
         resolveEntry(m, "cuCtxPushCurrent_v2", d.ctxPushCurrent) && resolveEntry(m, "cuCtxPopCurrent_v2", d.ctxPopCurrent) &&
         resolveEntry(m, "cuCtxSynchronize", d.ctxSynchronize) && resolveEntry(m, "cuStreamCreate", d.streamCreate) &&
         resolveEntry(m, "cuStreamDestroy_v2", d.streamDestroy) && resolveEntry(m, "cuMemAlloc_v2", d.memAlloc) &&
         resolveEntry(m, "cuMemFree_v2", d.memFree) && resolveEntry(m, "cuImportExternalMemory", d.importExternalMemory) &&
         resolveEntry(m, "cuExternalMemoryGetMappedBuffer", d.externalMemoryGetMappedBuffer) &&
         resolveEntry(m, "cuDestroyExternalMemory", d.destroyExternalMemory) &&
         resolveEntry(m, "cuImportExternalSemaphore", d.importExternalSemaphore) &&
         resolveEntry(m, "cuDestroyExternalSemaphore", d.destroyExternalSemaphore) &&
         resolveEntry(m, "cuSignalExternalSemaphoresAsync", d.signalExternalSemaphoresAsync) &&
         resolveEntry(m, "cuWaitExternalSemaphoresAsync", d.waitExternalSemaphoresAsync);
}

// Bytes per texel, channels times channel size: four 16-bit channels give 8. A format not listed
// gives 0.
int32_t formatBytes(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R32G32B32A32_UINT:
    case DXGI_FORMAT_R32G32B32A32_SINT:
      return 16;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_UINT:
    case DXGI_FORMAT_R16G16B16A16_SINT:
    case DXGI_FORMAT_R32G32_FLOAT:
    case DXGI_FORMAT_R32G32_UINT:
    case DXGI_FORMAT_R32G32_SINT:
      return 8;
    case DXGI_FORMAT_R16G16_FLOAT:
    case DXGI_FORMAT_R16G16_UINT:
    case DXGI_FORMAT_R16G16_SINT:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R32_UINT:
    case DXGI_FORMAT_R32_SINT:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      return 4;
    case DXGI_FORMAT_R16_FLOAT:
    case DXGI_FORMAT_R16_UINT:
    case DXGI_FORMAT_R16_SINT:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

DenoiserTexture describeTexture(const D3D12Texture& texture) {
  // For a buffer, `channels` is taken as the element size in bytes; the format is not consulted.
  const int32_t bytes = texture.kind == D3D12Texture::kBuffer ? texture.channels : formatBytes(texture.format);
  return {texture.resource, texture.width, texture.height, bytes};
}

CudaDenoiser::~CudaDenoiser() {
  DenoiserCudaDriver& d = driver();
  // Each handle is tested because loading may have stopped at any step. The semaphore and stream
  // go before the context they belong to, and the library goes last because the calls above run
  // inside it.
  if (cudaModule) {
    if (semaphore) d.destroyExternalSemaphore(semaphore);
    if (stream) d.streamDestroy(stream);
    if (cudaDevice >= 0) d.primaryCtxRelease(cudaDevice);
    FreeLibrary(cudaModule);
  }
}

uint64_t CudaDenoiser::computeMemoryResources(bool, int32_t, int32_t, bool) { return 0; }

void CudaDenoiser::getSharedBuffers(CUdeviceptr& pointer, uint64_t& size) {
  pointer = 0;
  size = 0;
}

uint64_t CudaDenoiser::getMemoryUsage() { return 0; }

uint64_t CudaDenoiser::getSharedBufferMemory() {
  uint64_t total = 0;
  // These are allocation sizes as Direct3D reports them, alignment included, so the total can
  // exceed width x height x texel bytes.
  for (const auto& [resource, buffer] : sharedBuffers) total += buffer.size;
  return total;
}

void CudaDenoiser::getInputResolution(int32_t outputWidth, int32_t outputHeight, int32_t& inputWidth,
                                      int32_t& inputHeight) {
  inputWidth = outputWidth;
  inputHeight = outputHeight;
}

// Always returns false, so a failing step can log and return in one statement.
bool CudaDenoiser::cudaFailed(CUresult result, const char* step) {
  logError("Denoiser CUDA Error #%d (%s)", static_cast<int>(result), step);
  return false;
}

bool CudaDenoiser::loadCuda() {
  // The driver is a system component: it is looked up in the system folder
  // only, never beside the program or in the current folder.
  if (!cudaModule) cudaModule = LoadLibraryExA(kCudaDriverModule, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!cudaModule) return false;
  // Resolved into a local table first, so a driver lacking an entry leaves the shared table as it
  // was.
  DenoiserCudaDriver loaded;
  if (!resolveAll(cudaModule, loaded)) return false;
  driver() = loaded;
  DenoiserCudaDriver& d = driver();

  // cuInit must precede every other driver call made here.
  if (const CUresult r = d.init(0); r != CUDA_SUCCESS) return cudaFailed(r, "cuInit");
  const LUID adapter = commands->d3dDevice()->GetAdapterLuid();
  int count = 0;
  if (const CUresult r = d.deviceGetCount(&count); r != CUDA_SUCCESS) return cudaFailed(r, "cuDeviceGetCount");
  CUdevice found = -1;
  // Shared handles can only be imported on the same physical GPU, so devices are compared by
  // adapter LUID; ordinals need not agree with the Direct3D order. The first match ends the loop.
  for (int ordinal = 0; ordinal < count && found < 0; ++ordinal) {
    CUdevice device = 0;
    if (const CUresult r = d.deviceGet(&device, ordinal); r != CUDA_SUCCESS) return cudaFailed(r, "cuDeviceGet");
    char luid[8];
    unsigned int nodeMask = 0;
    if (const CUresult r = d.deviceGetLuid(luid, &nodeMask, device); r != CUDA_SUCCESS) {
      return cudaFailed(r, "cuDeviceGetLuid");
    }
    DWORD low = 0;
    LONG high = 0;
    // The eight bytes hold the low part and then the high part, as in the Windows LUID. Copying
    // avoids reading a char array through a wider type.
    std::memcpy(&low, luid, 4);
    std::memcpy(&high, luid + 4, 4);
    if (low == adapter.LowPart && high == adapter.HighPart) found = device;
  }
  // -1 still means no device matched. This is reported by the result alone, without a log entry.
  if (found < 0) return false;
  if (const CUresult r = d.primaryCtxRetain(&context, found); r != CUDA_SUCCESS) {
    return cudaFailed(r, "cuDevicePrimaryCtxRetain");
  }
  // Set only after the retain succeeded: the destructor reads a value of 0 or more as a release
  // that is still owed.
  cudaDevice = found;
  d.ctxPushCurrent(context);
  const CUresult created = d.streamCreate(&stream, 0);
  CUcontext popped = nullptr;
  // Popped before the result is examined, so the thread's context stack is balanced on failure
  // too.
  d.ctxPopCurrent(&popped);
  if (created != CUDA_SUCCESS) return cudaFailed(created, "fcuStreamCreate");
  return true;
}

bool CudaDenoiser::pushContext() {
  // The null test comes first, so before a context is retained this gives false without touching
  // the driver table. Each true result needs one popContext.
  return context && driver().ctxPushCurrent(context) == CUDA_SUCCESS;
}

void CudaDenoiser::popContext() {
  CUcontext popped = nullptr;
  driver().ctxPopCurrent(&popped);
}

// The caller owns the returned handle and must close it. `size` is the full allocation size, which
// the import needs, and it is written even when null is returned.
HANDLE CudaDenoiser::shareResource(ID3D12Resource* resource, uint64_t& size, const char* where) const {
  ID3D12Device* device = commands->d3dDevice().get();
  const D3D12_RESOURCE_DESC description = resource->GetDesc();
  size = device->GetResourceAllocationInfo(0, 1, &description).SizeInBytes;
  HANDLE handle = nullptr;
  if (const HRESULT hr = device->CreateSharedHandle(resource, nullptr, GENERIC_ALL, nullptr, &handle); FAILED(hr)) {
    reportD3DError(hr, where, __LINE__);
    return nullptr;
  }
  return handle;
}

bool CudaDenoiser::getSharedBuffer(const Texture& texture, SharedBuffer& out) {
  ID3D12Resource* resource = texture.resource.get();
  if (!resource) return false;
  // One import per resource: later requests get the same pointer and size from the map until
  // releaseSharedBuffers clears it.
  if (const auto it = sharedBuffers.find(resource); it != sharedBuffers.end()) {
    out = it->second;
    return true;
  }
  SharedBuffer record{describeTexture(texture), nullptr, 0, 0};
  HANDLE handle = shareResource(resource, record.size, "kldx::CudaDenoiser::getSharedBuffer");
  if (!handle) return false;
  DenoiserCudaDriver& d = driver();
  // CUDA requires the dedicated flag when the handle is a Direct3D 12 resource.
  const CUDA_EXTERNAL_MEMORY_HANDLE_DESC memory{CU_EXTERNAL_MEMORY_HANDLE_TYPE_D3D12_RESOURCE, handle, record.size,
                                               CUDA_EXTERNAL_MEMORY_DEDICATED};
  CUresult r = d.importExternalMemory(&record.memory, &memory);
  if (r == CUDA_SUCCESS) {
    const CUDA_EXTERNAL_MEMORY_BUFFER_DESC mapping{0, record.size, 0};
    r = d.externalMemoryGetMappedBuffer(&record.pointer, record.memory, &mapping);
    // Undoes the import when only the mapping failed, since the record is then dropped and nothing
    // else would release it.
    if (r != CUDA_SUCCESS) d.destroyExternalMemory(record.memory);
  }
  // CUDA does not take over a Windows handle, so it is closed on success and on failure alike.
  CloseHandle(handle);
  if (r != CUDA_SUCCESS) return cudaFailed(r, "cuImportExternalMemory");
  // Only a fully mapped record enters the map, so each entry found there has both a pointer and a
  // memory object to release.
  out = sharedBuffers.emplace(resource, std::move(record)).first->second;
  return true;
}

void CudaDenoiser::releaseSharedBuffers() {
  DenoiserCudaDriver& d = driver();
  // Nothing on the stream may still use what is freed.
  d.ctxSynchronize();
  for (auto& [resource, buffer] : sharedBuffers) {
    // The mapped pointer is freed before the external memory object it was obtained from.
    d.memFree(buffer.pointer);
    d.destroyExternalMemory(buffer.memory);
  }
  sharedBuffers.clear();
}

bool CudaDenoiser::allocateDeviceMemory(CUdeviceptr& pointer, uint64_t bytes, const char* step) {
  const CUresult r = driver().memAlloc(&pointer, bytes);
  if (r == CUDA_SUCCESS) return true;
  // Zeroed on failure, so a later freeDeviceMemory on the same variable does nothing.
  pointer = 0;
  return cudaFailed(r, step);
}

void CudaDenoiser::freeDeviceMemory(CUdeviceptr& pointer) {
  if (pointer) driver().memFree(pointer);
  // Clearing the caller's variable makes a second call a no-op instead of a double free.
  pointer = 0;
}

// Queues the wait on the stream and returns without blocking the CPU: work queued afterwards
// starts once the fence has reached `value`.
void CudaDenoiser::streamWaitsFor(uint64_t value) {
  const CUDA_EXTERNAL_SEMAPHORE_WAIT_PARAMS wait{value, 0};
  driver().waitExternalSemaphoresAsync(&semaphore, &wait, 1, stream);
}

void CudaDenoiser::signalFence(uint64_t value) {
  const CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS signal{value, 0};
  // Queued behind the stream's earlier work, so the fence reaches `value` only when that work is
  // done. The command wrapper is told the value right away, without waiting for it.
  driver().signalExternalSemaphoresAsync(&semaphore, &signal, 1, stream);
  commands->followExternalSignal(value);
}

bool CudaDenoiser::importFence() {
  HANDLE handle = commands->getSharedFenceHandle();
  if (!handle) return false;
  const CUDA_EXTERNAL_SEMAPHORE_HANDLE_DESC description{CU_EXTERNAL_SEMAPHORE_HANDLE_TYPE_D3D12_FENCE, handle, 0};
  const CUresult r = driver().importExternalSemaphore(&semaphore, &description);
  // The import holds its own reference to the fence.
  CloseHandle(handle);
  // On failure the right-hand side logs and supplies the false.
  return r == CUDA_SUCCESS || cudaFailed(r, "cuImportExternalSemaphore");
}

}  // namespace kldx
