#include "vendor/ags.h"

#include <string>

#include "kit_state.h"

// What a caller's context holds: the texts its GPU information points at.
struct AGSContext {
  std::string driverVersion;
  std::string radeonSoftwareVersion;
};

AGSReturnCode agsInitialize(int agsVersion, const AGSConfiguration*, AGSContext** context, AGSGPUInfo* gpuInfo) {
  if (!context || !gpuInfo) return AGS_INVALID_ARGS;
  *context = nullptr;
  const vendor::AgsKit kit = vendor::currentKits().ags;
  if (!kit.present) return AGS_NO_AMD_DRIVER_INSTALLED;
  if (agsVersion != AGS_MAKE_VERSION(6, 2, 0)) return AGS_FAILURE;
  auto* c = new AGSContext{kit.driverVersion, kit.radeonSoftwareVersion};
  *gpuInfo = AGSGPUInfo{c->driverVersion.c_str(), c->radeonSoftwareVersion.c_str(), 0, nullptr};
  *context = c;
  return AGS_SUCCESS;
}

AGSReturnCode agsDeInitialize(AGSContext* context) {
  if (!context) return AGS_INVALID_ARGS;
  delete context;
  return AGS_SUCCESS;
}
