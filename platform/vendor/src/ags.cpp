/*
 * Answers the AMD GPU queries from the configured kit. A successful initialise allocates a context
 * that owns the version texts and the device list, and the GPU information it returns only points
 * into that context. The information is therefore valid until the context goes to the deinitialise
 * call, which frees it.
 */
#include "vendor/ags.h"

#include <string>
#include <vector>

#include "kit_state.h"

// What a caller's context holds: the texts and devices its GPU information
// points at.
struct AGSContext {
  std::string driverVersion;
  std::string radeonSoftwareVersion;
  std::vector<AGSDeviceInfo> devices;
  bool failDeInitialize = false;
};

AGSReturnCode agsInitialize(int agsVersion, const AGSConfiguration*, AGSContext** context, AGSGPUInfo* gpuInfo) {
  if (!context || !gpuInfo) return AGS_INVALID_ARGS;
  *context = nullptr;
  const vendor::AgsKit kit = vendor::currentKits().ags;
  if (!kit.present) return AGS_NO_AMD_DRIVER_INSTALLED;
  if (agsVersion != AGS_MAKE_VERSION(6, 2, 0)) return AGS_FAILURE;
  auto* c = new AGSContext{kit.driverVersion, kit.radeonSoftwareVersion, {}, kit.failDeInitialize};
  for (const vendor::AgsDevice& device : kit.devices)
    c->devices.push_back(AGSDeviceInfo{device.deviceId, device.revisionId, device.computeUnits});
  *gpuInfo = AGSGPUInfo{c->driverVersion.c_str(), c->radeonSoftwareVersion.c_str(), static_cast<int>(c->devices.size()),
                        c->devices.empty() ? nullptr : c->devices.data()};
  *context = c;
  return AGS_SUCCESS;
}

AGSReturnCode agsDeInitialize(AGSContext* context) {
  if (!context) return AGS_INVALID_ARGS;
  // Read before the delete because the flag lives in the context, which is freed even when the
  // configured answer is a failure.
  const bool fail = context->failDeInitialize;
  delete context;
  return fail ? AGS_FAILURE : AGS_SUCCESS;
}
