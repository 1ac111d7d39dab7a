// The CUDA driver's contexts, streams, memory and external resources. Device
// memory is host memory; an imported resource is a fresh allocation of its
// size (it shares no bytes with the Direct3D 12 resource); semaphores only
// stand for the Direct3D 12 fence they were imported from. A stream runs its
// work at once: waiting blocks until the fence reaches the value, signalling
// sets it.
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cuda_exports.h"
#include "gpu/d3d12.h"
#include "kit_state.h"
#include "vendor/cuda.h"
#include "vendor/cuda_testing.h"

struct CUctx_st {
  CUdevice device;
};
struct CUstream_st {};
struct CUextMemory_st {
  unsigned long long size;
};
struct CUextSemaphore_st {
  // The fence opened on a device of our own, over the same value.
  ComPtr<ID3D12Device> device;
  ComPtr<ID3D12Fence> fence;
};

namespace vendor {
// Nested so that the names stay apart from the other kits' in unity builds.
namespace {
namespace interop {

// State shared by the whole process behind one mutex. The functions below take this mutex while
// already inside withRecord, so the order is the kits' lock first and this one second; taking them
// the other way round could deadlock. Setting the kits clears the session's record but not these
// containers.
struct Driver {
  std::mutex mutex;
  // Owns the contexts. Callers hold raw pointers to them, which stay valid because no entry is
  // erased.
  std::map<CUdevice, std::unique_ptr<CUctx_st>> contexts;
  // A stack whose last element is the current context, kept once for the process and not per
  // thread.
  std::vector<CUcontext> current;
  std::map<CUdeviceptr, std::vector<unsigned char>> memory;
};

Driver& driver() {
  static Driver d;
  return d;
}

// Runs `f` on the record when the driver was initialised since the kits
// were set; otherwise the call fails as before cuInit.
template <class F>
CUresult withRecord(F f) {
  CUresult result = CUDA_ERROR_NOT_INITIALIZED;
  // `f` runs with the kits' lock held, so it must not call withKits or currentKits itself, nor
  // wait for another thread that needs them.
  withKits([&](const Kits&, KitSession& session) {
    if (session.cudaInitialised) result = f(session.cuda);
  });
  return result;
}

CUdeviceptr allocate(size_t bytes) {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  // A request for zero bytes still gets one, so that data() is a real address and can serve as a
  // distinct key.
  std::vector<unsigned char> block(bytes ? bytes : 1);
  const auto pointer = reinterpret_cast<CUdeviceptr>(block.data());
  // Moving a vector hands over its buffer, so the address taken before the move still names the
  // bytes now owned by the map.
  d.memory.emplace(pointer, std::move(block));
  return pointer;
}

bool release(CUdeviceptr pointer) {
  Driver& d = driver();
  std::lock_guard lock(d.mutex);
  // erase returns the number of entries removed: 1 for a live block, 0 for a pointer that is
  // unknown or already freed.
  return d.memory.erase(pointer) == 1;
}

CUresult primaryCtxRetain(CUcontext* context, CUdevice device) {
  if (!context) return CUDA_ERROR_INVALID_VALUE;
  return withRecord([&](CudaRecord& r) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    // The first retain of a device creates an empty slot and fills it; later retains find it
    // filled and hand out the same context.
    auto& slot = d.contexts[device];
    if (!slot) slot = std::make_unique<CUctx_st>(CUctx_st{device});
    *context = slot.get();
    ++r.retains;
    return CUDA_SUCCESS;
  });
}

// Only counts the call. The context stays in the driver's map, so a handle from an earlier retain
// can still be pushed.
CUresult primaryCtxRelease(CUdevice) {
  return withRecord([](CudaRecord& r) {
    ++r.releases;
    return CUDA_SUCCESS;
  });
}

CUresult ctxPushCurrent(CUcontext context) {
  if (!context) return CUDA_ERROR_INVALID_VALUE;
  return withRecord([&](CudaRecord& r) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    d.current.push_back(context);
    ++r.pushes;
    return CUDA_SUCCESS;
  });
}

CUresult ctxPopCurrent(CUcontext* context) {
  return withRecord([&](CudaRecord& r) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    // Popping an empty stack fails before anything is counted, so pops never counts more than was
    // taken off.
    if (d.current.empty()) return CUDA_ERROR_INVALID_VALUE;
    if (context) *context = d.current.back();
    d.current.pop_back();
    ++r.pops;
    return CUDA_SUCCESS;
  });
}

// Streams leave no work pending, so there is nothing to wait for and the call is just recorded.
CUresult ctxSynchronize() {
  return withRecord([](CudaRecord& r) {
    ++r.synchronisations;
    return CUDA_SUCCESS;
  });
}

// A stream has no state; its address is its identity. The caller owns it until streamDestroy
// deletes it.
CUresult streamCreate(CUstream* stream, unsigned int) {
  if (!stream) return CUDA_ERROR_INVALID_VALUE;
  return withRecord([&](CudaRecord& r) {
    *stream = new CUstream_st;
    ++r.streamsLive;
    return CUDA_SUCCESS;
  });
}

CUresult streamDestroy(CUstream stream) {
  if (!stream) return CUDA_ERROR_INVALID_VALUE;
  return withRecord([&](CudaRecord& r) {
    delete stream;
    --r.streamsLive;
    return CUDA_SUCCESS;
  });
}

CUresult memAlloc(CUdeviceptr* pointer, size_t bytes) {
  if (!pointer) return CUDA_ERROR_INVALID_VALUE;
  return withRecord([&](CudaRecord& r) {
    *pointer = allocate(bytes);
    ++r.allocationsLive;
    return CUDA_SUCCESS;
  });
}

// Frees plain allocations and mapped buffers alike, since both come from allocate and both count
// in allocationsLive. A refused pointer leaves the count as it was.
CUresult memFree(CUdeviceptr pointer) {
  return withRecord([&](CudaRecord& r) {
    if (!release(pointer)) return CUDA_ERROR_INVALID_VALUE;
    --r.allocationsLive;
    return CUDA_SUCCESS;
  });
}

// Of the description only the size is kept. The handle must be non-null but is neither opened nor
// closed here.
CUresult importExternalMemory(CUexternalMemory* memory, const CUDA_EXTERNAL_MEMORY_HANDLE_DESC* description) {
  if (!memory || !description || !description->win32Handle ||
      description->type != CU_EXTERNAL_MEMORY_HANDLE_TYPE_D3D12_RESOURCE) {
    return CUDA_ERROR_INVALID_VALUE;
  }
  return withRecord([&](CudaRecord& r) {
    *memory = new CUextMemory_st{description->size};
    ++r.importsLive;
    return CUDA_SUCCESS;
  });
}

// The mapped range may end exactly at the end of the memory: with 1024 bytes, offset 256 and size
// 768 pass because 1024 is not above 1024, while size 769 is refused. The offset serves only this
// check, as the buffer is a new block of the requested size.
CUresult externalMemoryGetMappedBuffer(CUdeviceptr* pointer, CUexternalMemory memory,
                                       const CUDA_EXTERNAL_MEMORY_BUFFER_DESC* description) {
  if (!pointer || !memory || !description || description->offset + description->size > memory->size) {
    return CUDA_ERROR_INVALID_VALUE;
  }
  return withRecord([&](CudaRecord& r) {
    *pointer = allocate(description->size);
    ++r.mappingsLive;
    ++r.allocationsLive;
    return CUDA_SUCCESS;
  });
}

// Buffers mapped from this memory are blocks of their own and outlive it; each still has to go
// through memFree.
CUresult destroyExternalMemory(CUexternalMemory memory) {
  if (!memory) return CUDA_ERROR_INVALID_VALUE;
  return withRecord([&](CudaRecord& r) {
    delete memory;
    --r.importsLive;
    return CUDA_SUCCESS;
  });
}

CUresult importExternalSemaphore(CUexternalSemaphore* semaphore,
                                 const CUDA_EXTERNAL_SEMAPHORE_HANDLE_DESC* description) {
  if (!semaphore || !description || description->type != CU_EXTERNAL_SEMAPHORE_HANDLE_TYPE_D3D12_FENCE) {
    return CUDA_ERROR_INVALID_VALUE;
  }
  // Owned here until the record accepts it, so a failed device, a failed open or a driver that is
  // not initialised frees the half-made semaphore on return.
  auto imported = std::make_unique<CUextSemaphore_st>();
  // The order matters: the shared handle is opened on the device that the first call creates, and
  // the short circuit skips the second call when there is none.
  if (FAILED(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(imported->device.put()))) ||
      FAILED(imported->device->OpenSharedHandle(description->win32Handle, IID_PPV_ARGS(imported->fence.put())))) {
    return CUDA_ERROR_INVALID_VALUE;
  }
  // Ownership passes to the caller inside the callback, which does not run before cuInit; the
  // unique_ptr then keeps the object and deletes it.
  return withRecord([&](CudaRecord& r) {
    *semaphore = imported.release();
    ++r.semaphoresLive;
    return CUDA_SUCCESS;
  });
}

CUresult destroyExternalSemaphore(CUexternalSemaphore semaphore) {
  if (!semaphore) return CUDA_ERROR_INVALID_VALUE;
  return withRecord([&](CudaRecord& r) {
    delete semaphore;
    --r.semaphoresLive;
    return CUDA_SUCCESS;
  });
}

CUresult signalSemaphores(const CUexternalSemaphore* semaphores, const CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS* params,
                          unsigned int count, CUstream stream) {
  if (!semaphores || !params || !stream) return CUDA_ERROR_INVALID_VALUE;
  // The values are recorded first, and the fences are signalled only after the kits' lock is
  // released. Before cuInit no fence is touched.
  const CUresult result = withRecord([&](CudaRecord& r) {
    for (unsigned int i = 0; i < count; ++i) r.signals.push_back(params[i].fenceValue);
    return CUDA_SUCCESS;
  });
  if (result != CUDA_SUCCESS) return result;
  for (unsigned int i = 0; i < count; ++i) semaphores[i]->fence->Signal(params[i].fenceValue);
  return CUDA_SUCCESS;
}

CUresult waitSemaphores(const CUexternalSemaphore* semaphores, const CUDA_EXTERNAL_SEMAPHORE_WAIT_PARAMS* params,
                        unsigned int count, CUstream stream) {
  if (!semaphores || !params || !stream) return CUDA_ERROR_INVALID_VALUE;
  const CUresult result = withRecord([&](CudaRecord& r) {
    for (unsigned int i = 0; i < count; ++i) r.waits.push_back(params[i].fenceValue);
    return CUDA_SUCCESS;
  });
  if (result != CUDA_SUCCESS) return result;
  // With a null event this call blocks the thread until the fence reaches the value. It has to
  // stay outside withRecord: signalSemaphores needs the kits' lock too, so waiting with it held
  // would keep another thread from ever sending the signal.
  for (unsigned int i = 0; i < count; ++i) semaphores[i]->fence->SetEventOnCompletion(params[i].fenceValue, nullptr);
  return CUDA_SUCCESS;
}

// Drops the function's signature so that all exports fit one map; a caller must cast the pointer
// back to the exact type before calling it.
template <class F>
FARPROC exported(F f) {
  return reinterpret_cast<FARPROC>(f);
}

}  // namespace interop
}  // namespace

void addCudaInteropExports(std::map<std::string, FARPROC>& exports) {
  using namespace interop;
  // insert leaves a name that is already in the map unchanged, so the caller's own entries take
  // precedence over these.
  exports.insert({{"cuDevicePrimaryCtxRetain", exported(&primaryCtxRetain)},
                  {"cuDevicePrimaryCtxRelease", exported(&primaryCtxRelease)},
                  {"cuCtxPushCurrent_v2", exported(&ctxPushCurrent)},
                  {"cuCtxPopCurrent_v2", exported(&ctxPopCurrent)},
                  {"cuCtxSynchronize", exported(&ctxSynchronize)},
                  {"cuStreamCreate", exported(&streamCreate)},
                  {"cuStreamDestroy_v2", exported(&streamDestroy)},
                  {"cuMemAlloc_v2", exported(&memAlloc)},
                  {"cuMemFree_v2", exported(&memFree)},
                  {"cuImportExternalMemory", exported(&importExternalMemory)},
                  {"cuExternalMemoryGetMappedBuffer", exported(&externalMemoryGetMappedBuffer)},
                  {"cuDestroyExternalMemory", exported(&destroyExternalMemory)},
                  {"cuImportExternalSemaphore", exported(&importExternalSemaphore)},
                  {"cuDestroyExternalSemaphore", exported(&destroyExternalSemaphore)},
                  {"cuSignalExternalSemaphoresAsync", exported(&signalSemaphores)},
                  {"cuWaitExternalSemaphoresAsync", exported(&waitSemaphores)}});
}

// Returns a copy made under the lock, so later calls do not change what the reader holds.
CudaRecord cudaRecord() {
  CudaRecord record;
  withKits([&](const Kits&, KitSession& session) { record = session.cuda; });
  return record;
}

}  // namespace vendor
