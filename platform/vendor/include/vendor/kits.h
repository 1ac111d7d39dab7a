#pragma once
// What the vendor kits answer. By default they answer as the machine the
// software GPU's adapters make (machineKits below): NvAPI is there for the
// NVIDIA adapters, with a driver at or above what the renderer asks for;
// every other kit but the video encoder is absent, as without that
// vendor's driver. Tests set the kits they need instead, from a `Kits` whose
// kits are absent unless made present. A setting holds for the whole
// process until reset.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "win32/types.h"

namespace vendor {

struct NvidiaGpu {
  std::string fullName = "NVIDIA GeForce RTX 4090";
  LUID luid{0x1000, 0};
  // What the core-count interface reports.
  UINT coreCount = 128;
  bool tcc = false;
};

struct NvapiKit {
  bool present = false;
  // Driver version times 100, e.g. 53699 for 536.99; the machine's kits
  // report this one.
  UINT driverVersion = 53699;
  std::string branch = "r535_00";
  std::vector<NvidiaGpu> gpus;
};

struct AgsDevice {
  int deviceId = 0;
  int revisionId = 0;
  int computeUnits = 0;
};

struct AgsKit {
  bool present = false;
  std::string driverVersion = "31.0.21001.45002";
  std::string radeonSoftwareVersion = "23.12.1";
  std::vector<AgsDevice> devices;
  // agsDeInitialize fails (a driver that cannot clean up).
  bool failDeInitialize = false;
};

struct IntelKit {
  bool present = false;
  std::wstring driverVersion = L"31.0.101.5186";
  UINT euCount = 512;
};

struct CudaDevice {
  LUID luid{0x1000, 0};
  std::array<BYTE, 16> uuid{};
};

struct CudaKit {
  bool present = false;
  std::vector<CudaDevice> devices;
};

// An Open Image Denoise physical device; type as OIDNDeviceType.
struct OidnPhysicalDevice {
  int type = 3;
  std::string name = "NVIDIA GeForce RTX 4090";
  LUID luid{0x1000, 0};
};

// The library itself is always there; by default it lists no device.
struct OidnKit {
  std::vector<OidnPhysicalDevice> devices;
};

// The render size the NGX optimal-settings query answers for a preset.
struct NgxRenderSize {
  int width = 0;
  int height = 0;
};

// NVIDIA NGX with DLSS ray reconstruction. Absent, Init fails with the
// platform error.
struct NgxKit {
  bool present = false;
  bool available = true;
  bool needsUpdatedDriver = false;
  // Whether the capability block carries the minimum driver version.
  bool reportsMinDriver = true;
  unsigned minDriverMajor = 535;
  unsigned minDriverMinor = 21;
  // Whether the block carries the optimal-settings callback.
  bool optimalSettings = true;
  // Indexed by the performance-quality value.
  std::array<NgxRenderSize, 6> optimalSizes{};
};

// NVIDIA RTXDI, the many-light sampler.
struct RtxdiKit {
  bool present = false;
};

// The OptiX library beside the display driver. Its denoisers report sizes
// per output pixel; the temporal AOV and temporal upscaling models keep
// internal guide layers.
struct OptixKit {
  bool present = false;
  size_t stateBytesPerPixel = 16;
  size_t scratchBytesPerPixel = 8;
  size_t guideLayerPixelSize = 64;
  // Messages every new device context sends its log callback: level, tag,
  // text. Those above the callback's level are not sent.
  struct Message {
    unsigned int level = 4;
    std::string tag;
    std::string text;
  };
  std::vector<Message> contextMessages;
  // The name of one table entry that answers OPTIX_ERROR_INVALID_VALUE.
  std::string failingCall;
};

// The hardware video encoder. Unlike the other kits it is present in a plain
// `Kits`, beside the software GPU's default NVIDIA adapter, so a capture
// writes a real video; it encodes with the system's software codecs.
struct NvencKit {
  bool present = true;
  // What NvEncodeAPIGetMaxSupportedVersion answers: (major << 4) | minor.
  uint32_t maxSupportedVersion = (12u << 4) | 0u;
  // Whether AV1 encoding is offered (it also needs a software AV1 codec).
  bool av1 = true;
};

struct Kits {
  NvencKit nvenc;
  NvapiKit nvapi;
  AgsKit ags;
  IntelKit intel;
  CudaKit cuda;
  RtxdiKit rtxdi;
  OidnKit oidn;
  NgxKit ngx;
  OptixKit optix;
};

// The default kits for the adapters configured now: NvAPI present with one
// GPU per NVIDIA hardware adapter (its description and LUID) when there is
// one, the rest as a plain `Kits`.
Kits machineKits();

void setKits(Kits kits);
// Back to the machine's kits, which follow the adapters from then on.
void resetKits();
Kits currentKits();

}  // namespace vendor
