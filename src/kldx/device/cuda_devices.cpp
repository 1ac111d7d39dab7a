/*
 * Finds the CUDA UUID of a graphics adapter by comparing the adapter's LUID with that of one CUDA
 * device after another. The driver module and its entry points live in one process-wide record: a
 * lookup fills it on first use and freeCudaDriver() empties it, so a later lookup loads the module
 * again.
 */
#include "kldx/device/cuda_devices.h"

#include <cstring>

#include "vendor/cuda.h"
#include "vendor/module.h"

namespace {

// The process-wide driver module and the entry points resolved from it.
struct CudaDriver {
  HMODULE module = nullptr;
  PFN_cuInit init = nullptr;
  PFN_cuDeviceGetCount getCount = nullptr;
  PFN_cuDeviceGet get = nullptr;
  PFN_cuDeviceGetLuid getLuid = nullptr;
  PFN_cuDeviceGetUuid getUuid = nullptr;
};

CudaDriver driver;

template <class F>
void resolve(F& entry, const char* name) {
  // An entry already found is kept; one that was missing stays null and is looked up again at the
  // next load.
  if (!entry) entry = reinterpret_cast<F>(GetProcAddress(driver.module, name));
}

}  // namespace

bool loadCudaDriver() {
  // Only the system's driver folder is searched: a module planted beside
  // the program or in the current folder is never loaded.
  if (!driver.module) driver.module = LoadLibraryExA(kCudaDriverModule, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!driver.module) return false;
  resolve(driver.init, "cuInit");
  resolve(driver.getCount, "cuDeviceGetCount");
  resolve(driver.get, "cuDeviceGet");
  resolve(driver.getLuid, "cuDeviceGetLuid");
  resolve(driver.getUuid, "cuDeviceGetUuid");
  return driver.init && driver.getCount && driver.get && driver.getLuid && driver.getUuid;
}

void freeCudaDriver() {
  if (driver.module) FreeLibrary(driver.module);
  // The entry points go with the module: left in place, they would point into unloaded code and
  // resolve() would keep them.
  driver = CudaDriver{};
}

bool getCudaDeviceUuidByLuid(const LUID& luid, CudaUuid& uuid) {
  uuid.fill(0);
  if (!loadCudaDriver()) return false;
  // The result can be ignored because the count below fails when the driver is not initialised.
  driver.init(0);
  int count = 0;
  if (driver.getCount(&count) != CUDA_SUCCESS) return false;
  // The LUID as eight bytes, low part first, the layout in which the driver reports it.
  char wanted[8];
  std::memcpy(wanted, &luid.LowPart, 4);
  std::memcpy(wanted + 4, &luid.HighPart, 4);
  for (int i = 0; i < count; ++i) {
    CUdevice device = 0;
    char found[8] = {};
    unsigned int nodeMask = 0;
    if (driver.get(&device, i) != CUDA_SUCCESS || driver.getLuid(found, &nodeMask, device) != CUDA_SUCCESS) continue;
    if (std::memcmp(found, wanted, sizeof(wanted)) != 0) continue;
    CUuuid id{};
    // A match without a readable UUID ends the search, leaving `uuid` zeroed.
    if (driver.getUuid(&id, device) != CUDA_SUCCESS) return false;
    std::memcpy(uuid.data(), id.bytes, uuid.size());
    return true;
  }
  return false;
}
