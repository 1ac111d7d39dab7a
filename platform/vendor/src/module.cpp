/*
 * Serves the library-loading calls for three built-in modules, CUDA, NVENC and OptiX, without
 * opening a file. A handle is the address of a static object holding a load count and a map from
 * export names to functions. Loading requires the module's kit to be present, looking up an export
 * requires a count above zero, and freeing lowers the count. The CUDA device functions reached
 * this way refuse to answer until cuInit has marked the session.
 */
#include "vendor/module.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vendor/cuda.h"
#include "cuda_exports.h"
#include "nvenc_exports.h"
#include "optix_exports.h"
#include "vendor/optix.h"
#include "kit_state.h"

namespace vendor {
namespace {

// The CUDA driver's answers. cuInit must come first, as on the platform.
CUresult cudaInit(unsigned int flags) {
  if (flags != 0) return CUDA_ERROR_INVALID_VALUE;
  // Stays the answer unless the callback finds the kit present, since an early return in the
  // callback leaves it alone.
  CUresult result = CUDA_ERROR_NO_DEVICE;
  withKits([&](const Kits& kits, KitSession& session) {
    if (!kits.cuda.present) return;
    session.cudaInitialised = true;
    result = CUDA_SUCCESS;
  });
  return result;
}

// The configured devices once initialised, or why not.
CUresult cudaDevices(std::vector<CudaDevice>& out) {
  CUresult result = CUDA_ERROR_NOT_INITIALIZED;
  withKits([&](const Kits& kits, KitSession& session) {
    if (!session.cudaInitialised) return;
    // Copied out under the lock, so callers can index the list after the lock is released.
    out = kits.cuda.devices;
    result = CUDA_SUCCESS;
  });
  return result;
}

CUresult cudaDeviceGetCount(int* count) {
  if (!count) return CUDA_ERROR_INVALID_VALUE;
  std::vector<CudaDevice> devices;
  if (const CUresult r = cudaDevices(devices); r != CUDA_SUCCESS) return r;
  *count = static_cast<int>(devices.size());
  return CUDA_SUCCESS;
}

CUresult cudaDeviceGet(CUdevice* device, int ordinal) {
  if (!device) return CUDA_ERROR_INVALID_VALUE;
  std::vector<CudaDevice> devices;
  if (const CUresult r = cudaDevices(devices); r != CUDA_SUCCESS) return r;
  // With two devices the ordinals 0 and 1 pass and 2 fails; an empty list refuses every ordinal.
  // The handle given out is the ordinal itself, which is why the LUID and UUID queries check it
  // again before indexing.
  if (ordinal < 0 || ordinal >= static_cast<int>(devices.size())) return CUDA_ERROR_INVALID_DEVICE;
  *device = ordinal;
  return CUDA_SUCCESS;
}

CUresult cudaDeviceGetLuid(char* luid, unsigned int* nodeMask, CUdevice device) {
  if (!luid || !nodeMask) return CUDA_ERROR_INVALID_VALUE;
  std::vector<CudaDevice> devices;
  if (const CUresult r = cudaDevices(devices); r != CUDA_SUCCESS) return r;
  if (device < 0 || device >= static_cast<int>(devices.size())) return CUDA_ERROR_INVALID_DEVICE;
  const LUID& l = devices[device].luid;
  // The LUID fills eight raw bytes, LowPart in 0 to 3 and HighPart in 4 to 7. The buffer is not a
  // terminated text.
  std::memcpy(luid, &l.LowPart, 4);
  std::memcpy(luid + 4, &l.HighPart, 4);
  *nodeMask = 1;
  return CUDA_SUCCESS;
}

CUresult cudaDeviceGetUuid(CUuuid* uuid, CUdevice device) {
  if (!uuid) return CUDA_ERROR_INVALID_VALUE;
  std::vector<CudaDevice> devices;
  if (const CUresult r = cudaDevices(devices); r != CUDA_SUCCESS) return r;
  if (device < 0 || device >= static_cast<int>(devices.size())) return CUDA_ERROR_INVALID_DEVICE;
  std::memcpy(uuid->bytes, devices[device].uuid.data(), 16);
  return CUDA_SUCCESS;
}

// The object's address is the handle callers hold, so it must stay in place; the atomic member
// already rules out copying or moving it.
struct Module {
  const char* name;
  std::map<std::string, FARPROC> exports;
  std::atomic<int> loads{0};
};

template <class F>
FARPROC moduleExport(F f) {
  return reinterpret_cast<FARPROC>(f);
}

Module& cudaModule() {
  // C++ runs this initialiser once even when several threads arrive together. The map is not
  // changed afterwards, so lookups need no lock.
  static Module m{kCudaDriverModule,
                  [] {
                    std::map<std::string, FARPROC> exports{{"cuInit", moduleExport(&cudaInit)},
                                                           {"cuDeviceGetCount", moduleExport(&cudaDeviceGetCount)},
                                                           {"cuDeviceGet", moduleExport(&cudaDeviceGet)},
                                                           {"cuDeviceGetLuid", moduleExport(&cudaDeviceGetLuid)},
                                                           {"cuDeviceGetUuid", moduleExport(&cudaDeviceGetUuid)}};
                    addCudaInteropExports(exports);
                    return exports;
                  }(),
                  {}};
  return m;
}

Module& nvencModule() {
  static Module m{kNvencModule,
                  {{"NvEncodeAPIGetMaxSupportedVersion", moduleExport(&nvencGetMaxSupportedVersion)},
                   {"NvEncodeAPICreateInstance", moduleExport(&nvencCreateInstance)}},
                  {}};
  return m;
}

Module& optixModule() {
  static Module m{kOptixModule,
                  [] {
                    std::map<std::string, FARPROC> exports;
                    addOptixExports(exports);
                    return exports;
                  }(),
                  {}};
  return m;
}

std::string lower(const char* text) {
  std::string s(text);
  // The parameter is an unsigned char because tolower is undefined for negative values, which a
  // plain char above 127 may be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The module of that (lower-case) name when its kit is present now.
Module* presentModule(const std::string& name) {
  const Kits kits = currentKits();
  if (Module& cuda = cudaModule(); name == cuda.name) return kits.cuda.present ? &cuda : nullptr;
  // This constant is lowered before comparing; the other two are compared as they stand, so they
  // have to be lower case to match.
  if (Module& nvenc = nvencModule(); name == lower(nvenc.name)) return kits.nvenc.present ? &nvenc : nullptr;
  if (Module& optix = optixModule(); name == optix.name) return kits.optix.present ? &optix : nullptr;
  return nullptr;
}

Module* moduleOf(HMODULE handle) {
  // The handle is only compared with the known addresses and never read through, so a null or
  // foreign handle simply gives null.
  for (Module* m : {&cudaModule(), &nvencModule(), &optixModule()}) {
    if (reinterpret_cast<Module*>(handle) == m) return m;
  }
  return nullptr;
}

}  // namespace
}  // namespace vendor

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name) return nullptr;
  const std::string wanted = vendor::lower(name);
  // A path could name a planted file; only the bare module names of the
  // built-in kits answer.
  if (wanted.find_first_of("/\\:") != std::string::npos) return nullptr;
  vendor::Module* m = vendor::presentModule(wanted);
  if (!m) return nullptr;
  ++m->loads;
  return reinterpret_cast<HMODULE>(m);
}

HMODULE LoadLibraryExA(LPCSTR name, HANDLE, DWORD) { return LoadLibraryA(name); }

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  vendor::Module* m = vendor::moduleOf(module);
  // Presence is checked at load time only: a module that is already loaded keeps its exports even
  // if other kits are set later.
  if (!m || !name || m->loads.load() == 0) return nullptr;
  const auto it = m->exports.find(name);
  return it == m->exports.end() ? nullptr : it->second;
}

BOOL FreeLibrary(HMODULE module) {
  vendor::Module* m = vendor::moduleOf(module);
  if (!m) return FALSE;
  int loads = m->loads.load();
  do {
    if (loads == 0) return FALSE;
  } while (!m->loads.compare_exchange_weak(loads, loads - 1));
  return TRUE;
}
