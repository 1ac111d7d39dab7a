#pragma once
// The Intel Direct3D 12 extensions: the library load and a device extension
// context reporting the driver version and execution units.

#include "gpu/d3d12.h"

struct INTCExtensionVersion {
  UINT HWFeatureLevel;
  UINT APIVersion;
  UINT Revision;
};

struct INTCDeviceInfo {
  UINT GPUMaxFreq;
  UINT GPUMinFreq;
  UINT GTGeneration;
  UINT EUCount;
  UINT PackageTDP;
  UINT MaxFillRate;
  WCHAR GTGenerationName[64];
};

struct INTCExtensionInfo {
  INTCExtensionVersion RequestedExtensionVersion;
  INTCDeviceInfo IntelDeviceInfo;
  const WCHAR* pDeviceDriverDesc;
  const WCHAR* pDeviceDriverVersion;
  UINT DeviceDriverBuildNumber;
};

struct INTCExtensionAppInfo;
struct INTCExtensionContext;

// Loads nothing from disk: S_OK when the kit is present, whatever folder the
// flag would have searched.
HRESULT INTC_LoadExtensionsLibrary(bool useCurrentProcessDir);
// A context for a device on an Intel adapter supporting version 3.4.1 or
// lower; the texts stay valid until the context is destroyed.
HRESULT INTC_D3D12_CreateDeviceExtensionContext(ID3D12Device* device, INTCExtensionContext** context,
                                                INTCExtensionVersion* version, INTCExtensionInfo* info,
                                                INTCExtensionAppInfo* appInfo);
HRESULT INTC_DestroyDeviceExtensionContext(INTCExtensionContext** context);
