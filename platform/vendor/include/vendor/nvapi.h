#pragma once
// NvAPI: initialisation, the driver version, physical GPUs (TCC ones too),
// their names, LUIDs and core counts, reached by name or by interface id.

#include "win32/types.h"

using NvU32 = UINT32;
using NvAPI_Status = int;
using NvAPI_ShortString = char[64];
using NvPhysicalGpuHandle = struct NvPhysicalGpuHandle__*;

inline constexpr NvAPI_Status NVAPI_OK = 0;
inline constexpr NvAPI_Status NVAPI_ERROR = -1;
inline constexpr NvAPI_Status NVAPI_LIBRARY_NOT_FOUND = -2;
inline constexpr NvAPI_Status NVAPI_NO_IMPLEMENTATION = -3;
inline constexpr NvAPI_Status NVAPI_API_NOT_INITIALIZED = -4;
inline constexpr NvAPI_Status NVAPI_INVALID_ARGUMENT = -5;
inline constexpr NvAPI_Status NVAPI_NVIDIA_DEVICE_NOT_FOUND = -6;
inline constexpr NvAPI_Status NVAPI_EXPECTED_PHYSICAL_GPU_HANDLE = -101;

inline constexpr NvU32 NVAPI_MAX_PHYSICAL_GPUS = 64;

// Interface ids answered by NvAPI_QueryInterface.
inline constexpr NvU32 kNvapiInitializeId = 0x0150E828;
inline constexpr NvU32 kNvapiUnloadId = 0xD22BDD7E;
inline constexpr NvU32 kNvapiEnumPhysicalGpusId = 0xE5AC921F;
inline constexpr NvU32 kNvapiGetAdapterLuidId = 0x0FF07FDE;
inline constexpr NvU32 kNvapiGetGpuCoreCountId = 0x0BE17923;

// Counted per process: each successful Initialize needs its own Unload.
NvAPI_Status NvAPI_Initialize();
NvAPI_Status NvAPI_Unload();
NvAPI_Status NvAPI_SYS_GetDriverAndBranchVersion(NvU32* driverVersion, NvAPI_ShortString branch);
// The GPUs in WDDM mode, and those in TCC mode.
NvAPI_Status NvAPI_EnumPhysicalGPUs(NvPhysicalGpuHandle handles[NVAPI_MAX_PHYSICAL_GPUS], NvU32* count);
NvAPI_Status NvAPI_EnumTCCPhysicalGPUs(NvPhysicalGpuHandle handles[NVAPI_MAX_PHYSICAL_GPUS], NvU32* count);
NvAPI_Status NvAPI_GPU_GetFullName(NvPhysicalGpuHandle gpu, NvAPI_ShortString name);
// The eight bytes of the adapter LUID.
NvAPI_Status NvAPI_GPU_GetAdapterIdFromPhysicalGpu(NvPhysicalGpuHandle gpu, void* luid);
NvAPI_Status NvAPI_GPU_GetGpuCoreCount(NvPhysicalGpuHandle gpu, NvU32* count);

// The function behind an interface id, null for an unknown id or while the
// kit is absent. Callers cast it to the entry's own signature.
void* NvAPI_QueryInterface(NvU32 id);
