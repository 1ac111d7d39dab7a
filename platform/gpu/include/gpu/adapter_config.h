#pragma once
// The adapters the software GPU shows. They come from the JSON file named by
// the environment variable PELLORN_GPU_CONFIG, else one discrete adapter with
// 8 GiB on one node, ray-tracing tier 1.1 and vendor 0x10DE. Tests set them in
// code (gpu/testing.h).
//
// The file holds {"adapters": [ ... ]}, each adapter an object whose keys are
// all optional (defaults in brackets): "description" ["Pellorn Software
// GPU"], "vendorId" [0x10DE], "deviceId", "subSysId", "revision", "luid" (the
// low part) [0x1000 + position], "dedicatedSystemMemory" [0],
// "sharedSystemMemory" [16 GiB], "raytracingTier" ("none", "1.0" or "1.1")
// ["1.1"], "uma" [false], "software" [false] and "nodes" (1 to 4 of
// {"memory", "budget"}) [one node, 8 GiB], "rootSignature" ("1.0" or "1.1")
// ["1.1"], the highest root-signature version the device takes, and
// "outputs" (0 to 8 of {"name", "width", "height", "bitsPerColor",
// "colorSpace", "minLuminance", "maxLuminance", "maxFullFrameLuminance"},
// colour spaces as DXGI numbers, 12 for HDR10) [none]. Numbers may be given as JSON
// numbers or as strings in decimal or 0x-hexadecimal.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/d3d12.h"

namespace gpu {

struct NodeConfig {
  UINT64 memory = 8ull << 30;
  // What the process may use before the system asks it to trim; the memory
  // itself is the hard limit.
  UINT64 budget = 8ull << 30;
};

struct OutputConfig {
  std::wstring name = L"\\\\.\\DISPLAY1";
  UINT width = 1920;
  UINT height = 1080;
  UINT bitsPerColor = 8;
  DXGI_COLOR_SPACE_TYPE colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
  FLOAT minLuminance = 0.5f;
  FLOAT maxLuminance = 270.0f;
  FLOAT maxFullFrameLuminance = 270.0f;
};

struct AdapterConfig {
  std::wstring description = L"Pellorn Software GPU";
  UINT vendorId = 0x10DE;
  UINT deviceId = 0x2684;
  UINT subSysId = 0;
  UINT revision = 0;
  LUID luid{0, 0};
  UINT64 dedicatedSystemMemory = 0;
  UINT64 sharedSystemMemory = 16ull << 30;
  D3D12_RAYTRACING_TIER raytracingTier = D3D12_RAYTRACING_TIER_1_1;
  bool uma = false;
  bool software = false;
  std::vector<NodeConfig> nodes{NodeConfig{}};
  D3D_ROOT_SIGNATURE_VERSION rootSignatureVersion = D3D_ROOT_SIGNATURE_VERSION_1_1;
  std::vector<OutputConfig> outputs;
};

// The adapters of a configuration text, or the reason it was refused.
struct ParsedAdapters {
  std::vector<AdapterConfig> adapters;
  std::string error;
};
ParsedAdapters parseAdapterConfig(std::string_view json);

// The adapters as the process sees them now: set by a test, else from
// PELLORN_GPU_CONFIG, else the default adapter. A configuration file that
// cannot be read or is refused is reported on stderr and the default is used.
std::vector<AdapterConfig> configuredAdapters();

}  // namespace gpu
