#pragma once
// AMD GPU Services: initialisation with the driver and Radeon Software
// versions.

enum AGSReturnCode : int {
  AGS_SUCCESS = 0,
  AGS_FAILURE = 1,
  AGS_INVALID_ARGS = 2,
  AGS_OUT_OF_MEMORY = 3,
  AGS_MISSING_D3D_DLL = 4,
  AGS_LEGACY_DRIVER = 5,
  AGS_NO_AMD_DRIVER_INSTALLED = 6,
  AGS_EXTENSION_NOT_SUPPORTED = 7,
  AGS_ADL_FAILURE = 8,
  AGS_DX_FAILURE = 9,
};

constexpr int AGS_MAKE_VERSION(int major, int minor, int patch) { return (major << 22) | (minor << 12) | patch; }

struct AGSContext;

struct AGSConfiguration {
  void* allocCallback;
  void* freeCallback;
};

// One GPU the driver knows, as far as the renderer asks.
struct AGSDeviceInfo {
  int deviceId;
  int revisionId;
  int numCUs;
};

struct AGSGPUInfo {
  const char* driverVersion;
  const char* radeonSoftwareVersion;
  int numDevices;
  AGSDeviceInfo* devices;
};

// Interface version 6.2.0 only; the texts and the device list stay valid
// until agsDeInitialize.
AGSReturnCode agsInitialize(int agsVersion, const AGSConfiguration* config, AGSContext** context, AGSGPUInfo* gpuInfo);
AGSReturnCode agsDeInitialize(AGSContext* context);
