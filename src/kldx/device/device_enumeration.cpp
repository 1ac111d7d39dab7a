// Adapter enumeration and the choice of GPUs.
#include <algorithm>
#include <string>
#include <vector>

#include "kldx/device/app_renderer.h"
#include "kldx/device/debug_layer.h"
#include "kldx/device/device_ranking.h"
#include "kldx/device/device_text.h"
#include "kldx/render_log.h"
#include "win32/system_info.h"

namespace {

constexpr uint64_t kGiB = 1ull << 30;
// Compared with DeviceInfo::memoryGB: 3072 MB gives 3.0 and counts as low end, 3900 MB gives about
// 3.81 and does not.
constexpr float kLowEndMemoryGB = 3.7f;
// The limit on nodes summed over all used devices, not per device.
constexpr uint32_t kMaxNodes = 2;

// An adapter that passed the checks, with its sort keys. `selection` is its position in the
// caller's list, or -1 when it is not listed. `infoIndex` is an index rather than a pointer
// because the info table still grows while candidates are collected.
struct DeviceCandidate {
  ComPtr<ID3D12Device> device;
  int adapterIndex = 0;
  uint64_t memory = 0;
  int selection = -1;
  int infoIndex = 0;
  bool integrated = false;

  bool operator<(const DeviceCandidate& other) const {
    return kldx::deviceRanksBefore(selection, memory, other.selection, other.memory);
  }
};

bool startsWith(const char* text, const char* prefix) {
  return std::string_view(text).substr(0, std::string_view(prefix).size()) == prefix;
}

bool remoteSession() {
  // Read once per process, so a session that turns remote later is not noticed.
  static const bool remote = GetSystemMetrics(SM_REMOTESESSION) != 0;
  return remote;
}

bool isLaptop() {
  // A failed query means no laptop, but an unknown battery status (255) differs from the
  // no-battery flag and counts as one.
  SYSTEM_POWER_STATUS power{};
  return GetSystemPowerStatus(&power) && power.BatteryFlag != BATTERY_FLAG_NO_BATTERY;
}

// Only ever sets `hdrDisplayFound`, so the result adds up over the adapters; the caller clears it
// first.
void logOutputs(IDXGIAdapter1* adapter, bool& hdrDisplayFound) {
  for (UINT o = 0;; ++o) {
    ComPtr<IDXGIOutput> output;
    if (adapter->EnumOutputs(o, output.put()) == DXGI_ERROR_NOT_FOUND) break;
    // Every Windows version the program accepts offers IDXGIOutput6.
    const ComPtr<IDXGIOutput6> output6 = output.as<IDXGIOutput6>();
    if (!output6) throw ComError(E_POINTER);
    DXGI_OUTPUT_DESC1 desc{};
    output6->GetDesc1(&desc);
    // This is the colour space in use now: an HDR-capable display with HDR switched off counts as
    // SDR.
    const bool hdr = desc.ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
    const KUtils::CharString name = kldx::narrowText(desc.DeviceName, 32);
    kldx::logInfo(
        "  Output device: %s, HDR=%d, BitsPerColor=%d, ColorSpace=%d, "
        "RedPrimary=(%.3f, %.3f), "
        "GreenPrimary=(%.3f, %.3f), BluePrimary=(%.3f, %.3f), "
        "WhitePoint=(%.3f, %.3f), MinLuminance=%.3f, "
        "MaxLuminance=%.1f, MaxFullFrameLuminance=%.1f",
        kldx::textOf(name), hdr ? 1 : 0, static_cast<int>(desc.BitsPerColor), static_cast<int>(desc.ColorSpace),
        desc.RedPrimary[0], desc.RedPrimary[1], desc.GreenPrimary[0], desc.GreenPrimary[1], desc.BluePrimary[0],
        desc.BluePrimary[1], desc.WhitePoint[0], desc.WhitePoint[1], desc.MinLuminance, desc.MaxLuminance,
        desc.MaxFullFrameLuminance);
    if (hdr) hdrDisplayFound = true;
  }
}

// One sign is enough. By name, "Intel(R) UHD Graphics 770" is integrated, as is exactly "Intel(R)
// Arc(TM) Graphics", while "Intel(R) Arc(TM) A770 Graphics" is not.
bool isIntegrated(bool uma, uint64_t dedicatedSystemMemory, const char* name) {
  return uma || dedicatedSystemMemory > 0 || std::string_view(name) == "Intel(R) Arc(TM) Graphics" ||
         (startsWith(name, "Intel(R)") && !startsWith(name, "Intel(R) Arc")) ||
         std::string_view(name) == "AMD Radeon(TM) Graphics";
}

}  // namespace

// Vendors outside these three become GpuVendorOther; enumerateDevices() lists such adapters but
// does not use them.
GpuVendor gpuVendorOf(uint32_t pciVendorId) {
  switch (pciVendorId) {
    case 0x8086:
      return GpuVendorIntel;
    case 0x1002:
      return GpuVendorAmd;
    case 0x10DE:
      return GpuVendorNvidia;
    default:
      return GpuVendorOther;
  }
}

// Works in two passes. The first gives each adapter a row in `deviceInfos`, whatever its fate, and
// collects the usable ones as candidates; a `continue` leaves the row with the flags set so far.
// The second sorts and thins the candidates, then appends the chosen devices to `devices`. With
// `listOnly` the second pass is left out.
void AppRenderer::enumerateDevices(bool listOnly, ComPtr<IDXGIFactory4> factory, DeviceTable& devices,
                                   const KUtils::Table<int>& deviceSelection, DeviceInfoTable& deviceInfos,
                                   bool& hdrDisplayFound, DriverChecks& checks) {
  if (!factory) throw ComError(E_POINTER);
  const bool debugLayer = debugLayerForced();
  if (debugLayer) enableDebugLayer();
  const bool laptop = isLaptop();
  hdrDisplayFound = false;

  std::vector<DeviceCandidate> candidates;
  for (int a = 0;; ++a) {
    ComPtr<IDXGIAdapter1> adapter;
    if (factory->EnumAdapters1(static_cast<UINT>(a), adapter.put()) == DXGI_ERROR_NOT_FOUND) break;
    DXGI_ADAPTER_DESC1 desc{};
    adapter->GetDesc1(&desc);
    uint64_t memory = uint64_t{desc.DedicatedVideoMemory} + desc.DedicatedSystemMemory;
    bool uma = false;
    // Integrated GPUs often report little memory of their own, so unified-memory adapters below 1
    // GiB also get the shared memory: 128 MB plus 16384 MB shared becomes 16512 MB, about 16.1 GB.
    // The probe device is released at the end of the block.
    if (memory > 0 && memory < kGiB) {
      ComPtr<ID3D12Device> probe;
      D3D12_FEATURE_DATA_ARCHITECTURE1 architecture{};
      if (SUCCEEDED(D3D12CreateDevice(adapter.get(), D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(probe.put()))) &&
          SUCCEEDED(probe->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE1, &architecture, sizeof(architecture))) &&
          architecture.UMA) {
        uma = true;
        memory += desc.SharedSystemMemory;
      }
    }
    const KUtils::CharString name = kldx::narrowText(desc.Description, 128);
    const char* nameText = kldx::textOf(name);
    kldx::logInfo("Device #%d: %s, %d MB (DevId=0x%X, SubSysId=0x%X)", a, nameText, static_cast<int>(memory >> 20),
                  desc.DeviceId, desc.SubSysId);
    logOutputs(adapter.get(), hdrDisplayFound);

    deviceInfos.append(DeviceInfo{});
    const int infoIndex = deviceInfos.count() - 1;
    DeviceInfo& info = deviceInfos[infoIndex];
    info.name = name;
    info.memoryGB = static_cast<float>(static_cast<double>(memory) / kGiB);
    info.deviceId = desc.DeviceId;
    info.subSysId = desc.SubSysId;
    // The result is not needed: without a matching CUDA device the UUID stays zero.
    getCudaDeviceUuidByLuid(desc.AdapterLuid, info.cudaUuid);
    info.vendor = gpuVendorOf(desc.VendorId);
    if (info.vendor == GpuVendorOther) continue;

    // In a remote session the CUDA driver may not list an adapter that DXGI shows. The driver is
    // checked first because without it the lookup fails for every adapter, and all of them would
    // pass for hidden.
    if (info.vendor == GpuVendorNvidia && remoteSession() && loadCudaDriver()) {
      CudaUuid unused;
      info.hiddenFromCuda = !getCudaDeviceUuidByLuid(desc.AdapterLuid, unused);
      if (info.hiddenFromCuda) continue;
    }
    info.integrated = isIntegrated(uma, desc.DedicatedSystemMemory, nameText);

    ComPtr<ID3D12Device> device;
    const HRESULT created = D3D12CreateDevice(adapter.get(), D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.put()));
    // Low-end adapters are refused, except integrated Intel ones that reach feature level 12_2. So
    // a discrete card with 3 GB is out, and so is an integrated AMD GPU with 16 GB. The 12_2
    // device is only a test; the 12_0 device is the one kept.
    const bool lowEnd = info.memoryGB < kLowEndMemoryGB || info.integrated;
    bool refused = FAILED(created);
    if (!refused && lowEnd) {
      ComPtr<ID3D12Device> level122;
      refused = !info.integrated || info.vendor != GpuVendorIntel ||
                FAILED(D3D12CreateDevice(adapter.get(), D3D_FEATURE_LEVEL_12_2, IID_PPV_ARGS(level122.put())));
    }
    if (refused) {
      // The code reads 0x0 when the low-end rule, not device creation, refused the adapter.
      kldx::logWarning("  Can't use device #%d (0x%X). Skipping.", a,
                       static_cast<unsigned>(FAILED(created) ? created : S_OK));
      continue;
    }

    info.nodeCount = device->GetNodeCount();
    D3D12_FEATURE_DATA_D3D12_OPTIONS5 options5{};
    const HRESULT features = device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options5, sizeof(options5));
    if (FAILED(features) || options5.RaytracingTier < D3D12_RAYTRACING_TIER_1_0) {
      kldx::logWarning("  Can't use device #%d - no raytracing support (0x%X). Skipping.", a,
                       static_cast<unsigned>(features));
      continue;
    }
    // Inline raytracing needs tier 1.1, so exactly 1.0 is turned away and higher tiers pass.
    if (options5.RaytracingTier == D3D12_RAYTRACING_TIER_1_0) {
      kldx::logWarning(
          "  Can't use device #%d - no INLINE raytracing support "
          "(0x%X). Skipping.",
          a, 0u);
      continue;
    }
    info.compatible = true;
    if (info.vendor == GpuVendorIntel) {
      KUtils::CharString ignored;
      checks.checkIntelDriver(ignored, device);
    }
    // With a selection of {2, 0}, adapter 2 gets 0, adapter 0 gets 1 and adapter 1 gets -1. For a
    // repeated number the first position counts.
    const int* position = std::find(deviceSelection.begin(), deviceSelection.end(), a);
    const int selection = position == deviceSelection.end() ? -1 : static_cast<int>(position - deviceSelection.begin());
    candidates.push_back({device, a, memory, selection, infoIndex, info.integrated});
  }
  // Leaving on an empty list also keeps the sort's inclusive last index from being -1.
  if (listOnly || candidates.empty()) return;

  kldx::sortDeviceCandidates(candidates, 0, static_cast<int>(candidates.size()) - 1);
  const auto selectedCount =
      std::count_if(candidates.begin(), candidates.end(), [](const DeviceCandidate& c) { return c.selection != -1; });
  // Cutting the tail relies on the sort having put the selected candidates first. When none is
  // selected, or no selected adapter was usable, all candidates stay and the choice is automatic.
  if (selectedCount > 0) candidates.resize(static_cast<size_t>(selectedCount));
  const bool anyIntegrated = std::any_of(candidates.begin(), candidates.end(), [](auto& c) { return c.integrated; });
  const bool anyDiscrete = std::any_of(candidates.begin(), candidates.end(), [](auto& c) { return !c.integrated; });
  // This runs after the cut, so an integrated device selected alone stays, but one selected
  // together with a discrete device is dropped.
  if (anyIntegrated && anyDiscrete) {
    std::erase_if(candidates, [&](const DeviceCandidate& c) {
      if (!c.integrated) return false;
      const KUtils::CharString& name = deviceInfos[c.infoIndex].name;
      kldx::logInfo(
          "Disabled integrated device #%d %s because a discrete "
          "device is present.",
          c.adapterIndex, kldx::textOf(name));
      return true;
    });
  }

  uint32_t nodesTaken = 0;
  // Candidates cannot have this vendor, so it can stand for "none chosen yet"; the first candidate
  // in sort order then fixes the vendor for the rest.
  uint32_t vendor = GpuVendorOther;
  for (const DeviceCandidate& c : candidates) {
    DeviceInfo& info = deviceInfos[c.infoIndex];
    if (vendor == GpuVendorOther) {
      vendor = info.vendor;
    } else if (info.vendor != vendor) {
      kldx::logWarning("Skipping device #%d because mixing vendors is not supported.", c.adapterIndex);
      continue;
    }
    info.used = true;
    info.selected = c.selection != -1;
    // The subtraction cannot wrap, since the loop ends once the limit is reached. After a one-node
    // device, a two-node device counts for one node, though the device itself is appended whole.
    const uint32_t nodes = std::min(info.nodeCount, kMaxNodes - nodesTaken);
    nodesTaken += nodes;
    devices.append(c.device);
    kldx::logInfo("Using device #%d [%d node%c].", c.adapterIndex, static_cast<int>(nodes), nodes > 1 ? 's' : ' ');
    // One callback or the other, not both, or errors would be logged twice.
    if (debugLayer) {
      setUpDebugMessages(c.device.get());
    } else {
      logDeviceErrors(c.device.get());
    }
    if (nodesTaken >= kMaxNodes) break;
    // A laptop uses just the first accepted device, even when several were selected.
    if (laptop) {
      if (candidates.size() > 1)
        kldx::logWarning(
            "Ignoring additional devices due to hardware issues "
            "with external + internal GPU on laptops.");
      break;
    }
  }
}
