#pragma once
// The CUDA driver calls used to pair DXGI adapters with CUDA devices. Code
// reaches them through GetProcAddress on the "nvcuda.dll" module.

enum CUresult : int {
  CUDA_SUCCESS = 0,
  CUDA_ERROR_INVALID_VALUE = 1,
  CUDA_ERROR_NOT_INITIALIZED = 3,
  CUDA_ERROR_NO_DEVICE = 100,
  CUDA_ERROR_INVALID_DEVICE = 101,
};

using CUdevice = int;

struct CUuuid {
  char bytes[16];
};

using PFN_cuInit = CUresult (*)(unsigned int flags);
using PFN_cuDeviceGetCount = CUresult (*)(int* count);
using PFN_cuDeviceGet = CUresult (*)(CUdevice* device, int ordinal);
// Eight bytes of LUID (low part, then high part) and the device's node mask.
using PFN_cuDeviceGetLuid = CUresult (*)(char* luid, unsigned int* deviceNodeMask, CUdevice device);
using PFN_cuDeviceGetUuid = CUresult (*)(CUuuid* uuid, CUdevice device);
