/*
 * Declares the part of the CUDA driver interface needed to find the device behind a DXGI adapter
 * and to share Direct3D 12 memory and fences with it. Calls follow a fixed order: cuInit comes
 * before any other, a device is matched by LUID, and its primary context is retained and made
 * current before streams, allocations or imports are made. Imported memory is then mapped to a
 * device pointer, and fence waits and signals are queued on a stream around the work. Each retain,
 * push, create and import has a counterpart that must be called to balance it.
 */
#pragma once
// The CUDA driver calls used to pair DXGI adapters with CUDA devices. Code
// reaches them through GetProcAddress on the "nvcuda.dll" module.

enum CUresult : int {
  // Success is zero. The underlying type is fixed as int, so a driver code that is not listed here
  // can still be held and compared.
  CUDA_SUCCESS = 0,
  CUDA_ERROR_INVALID_VALUE = 1,
  CUDA_ERROR_NOT_INITIALIZED = 3,
  CUDA_ERROR_NO_DEVICE = 100,
  CUDA_ERROR_INVALID_DEVICE = 101,
};

using CUdevice = int;

// Raw bytes, not text: there is no terminator, so compare all sixteen.
struct CUuuid {
  char bytes[16];
};

using PFN_cuInit = CUresult (*)(unsigned int flags);
using PFN_cuDeviceGetCount = CUresult (*)(int* count);
using PFN_cuDeviceGet = CUresult (*)(CUdevice* device, int ordinal);
// Eight bytes of LUID (low part, then high part) and the device's node mask.
using PFN_cuDeviceGetLuid = CUresult (*)(char* luid, unsigned int* deviceNodeMask, CUdevice device);
using PFN_cuDeviceGetUuid = CUresult (*)(CUuuid* uuid, CUdevice device);

// The driver calls the denoisers use to share Direct3D 12 memory and fences
// with a CUDA stream.
using CUcontext = struct CUctx_st*;
using CUstream = struct CUstream_st*;
using CUexternalMemory = struct CUextMemory_st*;
using CUexternalSemaphore = struct CUextSemaphore_st*;
using CUdeviceptr = unsigned long long;

// Memory and semaphore handle types are numbered separately, so each constant fits only the type
// field of its own descriptor.
inline constexpr unsigned int CU_EXTERNAL_MEMORY_HANDLE_TYPE_D3D12_RESOURCE = 5;
inline constexpr unsigned int CU_EXTERNAL_SEMAPHORE_HANDLE_TYPE_D3D12_FENCE = 4;
inline constexpr unsigned int CUDA_EXTERNAL_MEMORY_DEDICATED = 0x1;

// Importing a shared NT handle does not take ownership of it; the caller still has to close it.
struct CUDA_EXTERNAL_MEMORY_HANDLE_DESC {
  unsigned int type;
  void* win32Handle;
  unsigned long long size;
  unsigned int flags;
};
// Selects a range of the imported memory, in bytes, that must lie within the imported size: with
// 4096 bytes imported and an offset of 1024, at most 3072 can be mapped.
struct CUDA_EXTERNAL_MEMORY_BUFFER_DESC {
  unsigned long long offset;
  unsigned long long size;
  unsigned int flags;
};
struct CUDA_EXTERNAL_SEMAPHORE_HANDLE_DESC {
  unsigned int type;
  void* win32Handle;
  unsigned int flags;
};
// The fence value to signal or wait for.
struct CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS {
  // Fence values should rise from one signal to the next, since waiters compare against them.
  unsigned long long fenceValue;
  unsigned int flags;
};
// One entry goes with each semaphore in the array passed beside it. A wait for 7 is over once the
// fence reaches 7 or more, and it holds back the stream, not the calling thread.
struct CUDA_EXTERNAL_SEMAPHORE_WAIT_PARAMS {
  unsigned long long fenceValue;
  unsigned int flags;
};

using PFN_cuDevicePrimaryCtxRetain = CUresult (*)(CUcontext* context, CUdevice device);
using PFN_cuDevicePrimaryCtxRelease = CUresult (*)(CUdevice device);
using PFN_cuCtxPushCurrent = CUresult (*)(CUcontext context);
using PFN_cuCtxPopCurrent = CUresult (*)(CUcontext* context);
using PFN_cuCtxSynchronize = CUresult (*)();
using PFN_cuStreamCreate = CUresult (*)(CUstream* stream, unsigned int flags);
using PFN_cuStreamDestroy = CUresult (*)(CUstream stream);
using PFN_cuMemAlloc = CUresult (*)(CUdeviceptr* pointer, size_t bytes);
using PFN_cuMemFree = CUresult (*)(CUdeviceptr pointer);
using PFN_cuImportExternalMemory = CUresult (*)(CUexternalMemory* memory,
                                                const CUDA_EXTERNAL_MEMORY_HANDLE_DESC* description);
using PFN_cuExternalMemoryGetMappedBuffer = CUresult (*)(CUdeviceptr* pointer, CUexternalMemory memory,
                                                         const CUDA_EXTERNAL_MEMORY_BUFFER_DESC* description);
using PFN_cuDestroyExternalMemory = CUresult (*)(CUexternalMemory memory);
using PFN_cuImportExternalSemaphore = CUresult (*)(CUexternalSemaphore* semaphore,
                                                   const CUDA_EXTERNAL_SEMAPHORE_HANDLE_DESC* description);
using PFN_cuDestroyExternalSemaphore = CUresult (*)(CUexternalSemaphore semaphore);
using PFN_cuSignalExternalSemaphoresAsync = CUresult (*)(const CUexternalSemaphore* semaphores,
                                                         const CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS* parameters,
                                                         unsigned int count, CUstream stream);
using PFN_cuWaitExternalSemaphoresAsync = CUresult (*)(const CUexternalSemaphore* semaphores,
                                                       const CUDA_EXTERNAL_SEMAPHORE_WAIT_PARAMS* parameters,
                                                       unsigned int count, CUstream stream);
