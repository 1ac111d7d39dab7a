/*
 * Answers NVAPI calls from a configured kit instead of a driver. Every call first depends on the
 * kit being present, and the queries also need an initialisation count above zero, which
 * NvAPI_Initialize raises and NvAPI_Unload lowers. Enumeration hands out handles that encode a
 * position in the GPU list, and the per-GPU queries decode them again through withGpu. Callers can
 * also reach some of the functions by numeric id through NvAPI_QueryInterface.
 */
#include "vendor/nvapi.h"

#include <cstdint>
#include <cstring>

#include "kit_state.h"

namespace vendor {
namespace {

// Handles are the GPU's position in the configured list, offset so that a
// null or stray value is never one.
constexpr std::uintptr_t kHandleBase = 0x4E560000;

NvPhysicalGpuHandle handleOf(size_t index) {
  return reinterpret_cast<NvPhysicalGpuHandle>(kHandleBase + index);
}

// Runs `f` with the initialised kit's GPU list; the status otherwise.
NvAPI_Status withNvapi(const std::function<NvAPI_Status(const NvapiKit&)>& f) {
  // This value survives when the callback returns early because the kit is absent.
  NvAPI_Status status = NVAPI_LIBRARY_NOT_FOUND;
  withKits([&](const Kits& kits, KitSession& session) {
    if (!kits.nvapi.present) return;
    status = session.nvapiInitialisations > 0 ? f(kits.nvapi) : NVAPI_API_NOT_INITIALIZED;
  });
  return status;
}

// Adds handle checking to withNvapi, so a missing library or initialisation is reported before a
// bad handle. With two GPUs only kHandleBase and kHandleBase + 1 are accepted.
NvAPI_Status withGpu(NvPhysicalGpuHandle gpu, const std::function<NvAPI_Status(const NvidiaGpu&)>& f) {
  return withNvapi([&](const NvapiKit& kit) {
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(gpu);
    if (value < kHandleBase || value - kHandleBase >= kit.gpus.size()) return NVAPI_EXPECTED_PHYSICAL_GPU_HANDLE;
    return f(kit.gpus[value - kHandleBase]);
  });
}

// Lists the GPUs whose driver model matches `tcc`. An empty TCC list is a success with a count of
// 0.
NvAPI_Status enumerate(NvPhysicalGpuHandle handles[NVAPI_MAX_PHYSICAL_GPUS], NvU32* count, bool tcc) {
  if (!handles || !count) return NVAPI_INVALID_ARGUMENT;
  return withNvapi([&](const NvapiKit& kit) {
    *count = 0;
    for (size_t i = 0; i < kit.gpus.size() && *count < NVAPI_MAX_PHYSICAL_GPUS; ++i) {
      // The handle carries the index in the whole list, not in the filtered one: if only the
      // middle GPU of three is TCC, the WDDM handles are base + 0 and base + 2.
      if (kit.gpus[i].tcc == tcc) handles[(*count)++] = handleOf(i);
    }
    // WDDM enumeration without any GPU fails, as the platform's does.
    return *count == 0 && !tcc ? NVAPI_NVIDIA_DEVICE_NOT_FOUND : NVAPI_OK;
  });
}

}  // namespace
}  // namespace vendor

NvAPI_Status NvAPI_Initialize() {
  NvAPI_Status status = NVAPI_LIBRARY_NOT_FOUND;
  vendor::withKits([&](const vendor::Kits& kits, vendor::KitSession& session) {
    if (!kits.nvapi.present) return;
    // Initialisations are counted, so each one needs its own NvAPI_Unload before the queries stop
    // working.
    ++session.nvapiInitialisations;
    status = NVAPI_OK;
  });
  return status;
}

NvAPI_Status NvAPI_Unload() {
  NvAPI_Status status = NVAPI_LIBRARY_NOT_FOUND;
  vendor::withKits([&](const vendor::Kits& kits, vendor::KitSession& session) {
    if (!kits.nvapi.present) return;
    // Refusing at zero keeps the count from dropping below it.
    if (session.nvapiInitialisations == 0) {
      status = NVAPI_API_NOT_INITIALIZED;
      return;
    }
    --session.nvapiInitialisations;
    status = NVAPI_OK;
  });
  return status;
}

NvAPI_Status NvAPI_SYS_GetDriverAndBranchVersion(NvU32* driverVersion, NvAPI_ShortString branch) {
  if (!driverVersion || !branch) return NVAPI_INVALID_ARGUMENT;
  return vendor::withNvapi([&](const vendor::NvapiKit& kit) {
    *driverVersion = kit.driverVersion;
    // As a parameter the string has decayed to a pointer; the cast restores the 64-character array
    // type that copyText is given.
    vendor::copyText(*reinterpret_cast<char(*)[64]>(branch), kit.branch);
    return NVAPI_OK;
  });
}

NvAPI_Status NvAPI_EnumPhysicalGPUs(NvPhysicalGpuHandle handles[NVAPI_MAX_PHYSICAL_GPUS], NvU32* count) {
  return vendor::enumerate(handles, count, false);
}

NvAPI_Status NvAPI_EnumTCCPhysicalGPUs(NvPhysicalGpuHandle handles[NVAPI_MAX_PHYSICAL_GPUS], NvU32* count) {
  return vendor::enumerate(handles, count, true);
}

NvAPI_Status NvAPI_GPU_GetFullName(NvPhysicalGpuHandle gpu, NvAPI_ShortString name) {
  if (!name) return NVAPI_INVALID_ARGUMENT;
  return vendor::withGpu(gpu, [&](const vendor::NvidiaGpu& g) {
    vendor::copyText(*reinterpret_cast<char(*)[64]>(name), g.fullName);
    return NVAPI_OK;
  });
}

// Writes eight bytes to `luid`, the low part first and the high part at offset 4. Copying bytewise
// puts no alignment demand on the caller's buffer.
NvAPI_Status NvAPI_GPU_GetAdapterIdFromPhysicalGpu(NvPhysicalGpuHandle gpu, void* luid) {
  if (!luid) return NVAPI_INVALID_ARGUMENT;
  return vendor::withGpu(gpu, [&](const vendor::NvidiaGpu& g) {
    std::memcpy(luid, &g.luid.LowPart, 4);
    std::memcpy(static_cast<char*>(luid) + 4, &g.luid.HighPart, 4);
    return NVAPI_OK;
  });
}

NvAPI_Status NvAPI_GPU_GetGpuCoreCount(NvPhysicalGpuHandle gpu, NvU32* count) {
  if (!count) return NVAPI_INVALID_ARGUMENT;
  return vendor::withGpu(gpu, [&](const vendor::NvidiaGpu& g) {
    *count = g.coreCount;
    return NVAPI_OK;
  });
}

// Needs the kit but no initialisation, since NvAPI_Initialize itself is obtained here. Other ids
// give null, so the result must be tested before it is called.
void* NvAPI_QueryInterface(NvU32 id) {
  if (!vendor::currentKits().nvapi.present) return nullptr;
  switch (id) {
    case kNvapiInitializeId:
      return reinterpret_cast<void*>(&NvAPI_Initialize);
    case kNvapiUnloadId:
      return reinterpret_cast<void*>(&NvAPI_Unload);
    case kNvapiEnumPhysicalGpusId:
      return reinterpret_cast<void*>(&NvAPI_EnumPhysicalGPUs);
    case kNvapiGetAdapterLuidId:
      return reinterpret_cast<void*>(&NvAPI_GPU_GetAdapterIdFromPhysicalGpu);
    case kNvapiGetGpuCoreCountId:
      return reinterpret_cast<void*>(&NvAPI_GPU_GetGpuCoreCount);
    default:
      return nullptr;
  }
}
