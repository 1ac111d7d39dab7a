/*
 * Turns a Direct3D device into render devices, one per node, each with a named direct and a named
 * copy queue and an identity read from the adapter that carries the device's LUID. The unit count
 * in that identity comes from a vendor-specific query, and -1 stands for unknown until the append
 * step puts a default in its place. NVIDIA adapters are matched by LUID against a GPU list that
 * has to be built beforehand. Nodes are appended in order, so those of one device are neighbours;
 * pipeline borrowing depends on this, as it looks only at the entry directly before.
 */
#include "kldx/hub/hub_devices.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "gpu/dxgi.h"
#include "kldx/device/amd_compute_units.h"
#include "kldx/d3d/com/com_helpers.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/render_log.h"
#include "kldx/d3d/com/wide_text.h"
#include "vendor/intel_extensions.h"

namespace kldx {

namespace {

constexpr int32_t kDefaultUnitCount = 128;
// Counts the terminator, so at most 127 bytes of text remain.
constexpr int kMaxNameBytes = 128;
constexpr const char* kIntelArcName = "Intel(R) Arc(TM) Graphics";

// The description as the renderer shows it: UTF-8, cut on a character
// boundary to leave room for the terminator.
KUtils::CharString adapterName(const wchar_t* description) {
  std::string name = utf8FromWide(description);
  if (name.size() >= kMaxNameBytes) {
    // name[cut] is the first byte to be dropped. If it is a continuation byte, the cut moves back
    // to the lead byte, so the whole character goes: with a two-byte character at bytes 126 and
    // 127, cut steps from 127 to 126 and 126 bytes stay.
    size_t cut = kMaxNameBytes - 1;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return KUtils::CharString(name.c_str());
}

// Finds the GPU by LUID and returns twice its core count, or -1 when no GPU matches, the query
// fails or the doubled count does not fit an int32_t. The handle is written as soon as the LUID
// matches, so it is valid even when the count comes back as -1; without a match it is left
// untouched.
int32_t nvidiaUnits(const LUID& luid, const NvidiaGpuList& gpus, uint64_t& handle) {
  for (const NvidiaGpuList::Gpu& gpu : gpus.gpus) {
    if (!(gpu.luid == luid)) continue;
    handle = reinterpret_cast<uint64_t>(gpu.handle);
    NvU32 cores = 0;
    if (NvAPI_GPU_GetGpuCoreCount(gpu.handle, &cores) != NVAPI_OK) return -1;
    const int64_t units = 2 * static_cast<int64_t>(cores);
    return units < 0 || units > INT32_MAX ? -1 : static_cast<int32_t>(units);
  }
  return -1;
}

bool loadIntelExtensions() {
  // The library stays loaded once it loaded; a failed load is tried again
  // for the next adapter.
  static std::atomic<bool> loaded{false};
  if (!loaded) loaded = SUCCEEDED(INTC_LoadExtensionsLibrary(false));
  return loaded;
}

// Asks Intel's extension library first and falls back to the adapter name when loading, context
// creation or the count itself (0) gives nothing usable. It never returns -1, so an Intel adapter
// does not reach the general default. The two fallback values become 5 (from 128) and 20 (from
// 512) once converted for the device.
int32_t intelExecutionUnits(ID3D12Device* device, const KUtils::CharString& name) {
  if (loadIntelExtensions()) {
    INTCExtensionContext* context = nullptr;
    INTCExtensionVersion version{3, 4, 1};
    INTCExtensionInfo info{};
    if (SUCCEEDED(INTC_D3D12_CreateDeviceExtensionContext(device, &context, &version, &info, nullptr))) {
      const UINT units = info.IntelDeviceInfo.EUCount;
      INTC_DestroyDeviceExtensionContext(&context);
      if (units > 0 && units <= INT32_MAX) return static_cast<int32_t>(units);
    }
  }
  logWarning("Failed to initialize Intel extensions library, falling back to heuristic");
  return std::strcmp(name.ptr() ? name.ptr() : "", kIntelArcName) == 0 ? 128 : 512;
}

// Both formats must take two ints and a pointer, in that order. The LUID is packed into a pointer
// value only so that %p can print it: HighPart 1 and LowPart 0x2A give 0x10000002A. It must never
// be dereferenced.
void nameQueue(CommandWrapper& wrapper, const char* queueFormat, const char* listFormat, int32_t index,
               int32_t node, const LUID& luid) {
  const void* luidValue =
      reinterpret_cast<const void*>((static_cast<uint64_t>(static_cast<uint32_t>(luid.HighPart)) << 32) |
                                    luid.LowPart);
  char text[160];
  std::snprintf(text, sizeof text, queueFormat, index, node, luidValue);
  wrapper.commandQueue()->SetName(wideFromUtf8(text).c_str());
  std::snprintf(text, sizeof text, listFormat, index, node, luidValue);
  wrapper.list()->SetName(wideFromUtf8(text).c_str());
}

}  // namespace

// A GPU whose LUID cannot be read is left out, and a failed enumeration gives an empty list.
// Neither is an error here: the adapter later finds no match and its unit count stays unknown.
NvidiaGpuList NvidiaGpuList::enumerate() {
  NvidiaGpuList list;
  NvPhysicalGpuHandle handles[NVAPI_MAX_PHYSICAL_GPUS] = {};
  NvU32 count = 0;
  if (NvAPI_EnumPhysicalGPUs(handles, &count) != NVAPI_OK) return list;
  for (NvU32 i = 0; i < count && i < NVAPI_MAX_PHYSICAL_GPUS; ++i) {
    LUID luid{};
    if (NvAPI_GPU_GetAdapterIdFromPhysicalGpu(handles[i], &luid) == NVAPI_OK) list.gpus.push_back({handles[i], luid});
  }
  return list;
}

const char* unitLabel(uint32_t vendorId) {
  switch (vendorId) {
    case kAmdVendorId: return "CU";
    case kIntelVendorId: return "EU";
    default: return "SM";
  }
}

int32_t intelUnitsForDevice(int32_t executionUnits) {
  // The integer division comes first and drops the remainder, then the cast truncates again: 96
  // gives 3 × 1.25 = 3.75, so 3, and anything below 32 gives 0.
  return static_cast<int32_t>(static_cast<float>(executionUnits / 32) * 1.25f);
}

DeviceIdentity describeAdapter(ID3D12Device* device, IDXGIAdapter3* adapter, const NvidiaGpuList& nvidiaGpus,
                               bool& nvidiaSeen) {
  DeviceIdentity identity;
  DXGI_ADAPTER_DESC1 desc{};
  if (adapter) {
    const HRESULT hr = adapter->GetDesc1(&desc);
    if (FAILED(hr)) {
      // What a failed call leaves in the description means nothing: the
      // device counts as having no adapter.
      reportD3DError(hr, "kldx::TirselHub::TirselHub", __LINE__);
      adapter = nullptr;
    }
  }
  if (!adapter) {
    identity.name = "Unknown device";
    return identity;
  }
  // Set before the vendor switch, because the Intel fallback compares this name.
  identity.name = adapterName(desc.Description);
  identity.memorySize = desc.DedicatedVideoMemory + desc.DedicatedSystemMemory;
  D3D12_FEATURE_DATA_ARCHITECTURE1 architecture{};
  // Shared system memory counts only on a unified-memory adapter; if the feature query fails, the
  // adapter is treated as not unified.
  if (SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE1, &architecture, sizeof architecture)) &&
      architecture.UMA) {
    identity.memorySize += desc.SharedSystemMemory;
  }
  identity.vendorId = desc.VendorId;
  switch (desc.VendorId) {
    case kNvidiaVendorId:
      // Only ever set, never cleared, so one flag can gather the answer over several adapters; the
      // caller has to start it at false.
      nvidiaSeen = true;
      identity.unitCount = nvidiaUnits(desc.AdapterLuid, nvidiaGpus, identity.vendorGpuHandle);
      break;
    case kAmdVendorId: identity.unitCount = getAMDComputeUnitCount(desc); break;
    case kIntelVendorId: identity.unitCount = intelExecutionUnits(device, identity.name); break;
    default: break;
  }
  return identity;
}

void appendNodeDevices(std::vector<RenderDevice*>& devices, ComPtr<ID3D12Device> device, int32_t index,
                       ComPtr<ID3D12CommandQueue> queue, const NvidiaGpuList& nvidiaGpus, bool& nvidiaSeen) {
  const UINT nodeCount = device->GetNodeCount();
  const LUID luid = device->GetAdapterLuid();
  for (UINT node = 0; node < nodeCount; ++node) {
    const uint32_t mask = 1u << node;
    // The caller's queue goes to the very first node alone; the other nodes pass null here, as the
    // copy wrapper below does for each node.
    auto direct = std::make_unique<CommandWrapper>(device, mask, index == 0 && node == 0 ? queue : ComPtr<ID3D12CommandQueue>(), 2,
                                                   D3D12_COMMAND_LIST_TYPE_DIRECT);
    nameQueue(*direct, "TirselCore Command Queue for device %d[%d] (%p)",
              "TirselCore Command List for device %d[%d] (%p)", index, static_cast<int32_t>(node), luid);
    auto copy = std::make_unique<CommandWrapper>(device, mask, nullptr, 2, D3D12_COMMAND_LIST_TYPE_COPY);
    nameQueue(*copy, "TirselCore COPY Command Queue for device %d[%d] (%p)",
              "TirselCore COPY Command List for device %d[%d] (%p)", index, static_cast<int32_t>(node), luid);

    ComPtr<IDXGIFactory4> factory;
    const HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(factory.put()));
    if (FAILED(hr)) reportD3DError(hr, "kldx::TirselHub::TirselHub", __LINE__);
    ComPtr<IDXGIAdapter3> adapter;
    // Only whether an adapter came back counts, not the lookup's result.
    factory->EnumAdapterByLuid(luid, IID_PPV_ARGS(adapter.put()));

    DeviceIdentity identity = describeAdapter(device.get(), adapter.get(), nvidiaGpus, nvidiaSeen);
    const char* label = unitLabel(identity.vendorId);
    const char* name = identity.name.ptr() ? identity.name.ptr() : "";
    // The default replaces -1 on each node, while the log line appears for the first node only, so
    // a linked device is reported once.
    if (identity.unitCount == -1) {
      identity.unitCount = kDefaultUnitCount;
      if (node == 0) logInfo("Defaulting to %d %ss for device '%s'.", identity.unitCount, label, name);
    } else if (node == 0) {
      logInfo("Detected %d %ss for device '%s'.", identity.unitCount, label, name);
    }
    // The log shows execution units; the device works with the converted count.
    if (identity.vendorId == kIntelVendorId) identity.unitCount = intelUnitsForDevice(identity.unitCount);

    auto record = std::make_unique<RenderDevice>(device, mask, adapter, direct.release(), copy.release(), identity);
    // The record stays owned by the unique_ptr until the vector has taken the pointer, so a
    // throwing push_back does not leak it. After the release the vector's raw pointer is the one
    // left, and it does not delete the record.
    devices.push_back(record.get());
    record.release();
  }
}

int32_t fastestLinkCandidate(const std::vector<float>& bandwidths) {
  int32_t best = 0;
  // Starting at 0 with a strict comparison keeps candidate 0 for an empty list or one without
  // positive values, and makes the earlier of two equals win: {0, 3, 3} gives 1.
  float bestBandwidth = 0;
  for (size_t i = 0; i < bandwidths.size(); ++i) {
    if (bandwidths[i] > bestBandwidth) {
      bestBandwidth = bandwidths[i];
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

}  // namespace kldx

namespace kldx {

void borrowLinkedPipelines(RayTracingPipelineTable& pipelines, const std::vector<RenderDevice*>& devices) {
  std::vector<RayTracingPipelineEntry>& entries = pipelines.entries;
  // Going upwards lets a pipeline pass along a chain of nodes: entry 1 borrows from entry 0, then
  // entry 2 finds it in entry 1. The entry index doubles as the device index, so both lists must
  // be in the same order.
  for (size_t i = 1; i < entries.size() && i < devices.size(); ++i) {
    if (entries[i].stateObject || !entries[i - 1].stateObject) continue;
    if (!isSameCOMObject(devices[i - 1]->device.get(), devices[i]->device.get())) continue;
    entries[i].stateObject = entries[i - 1].stateObject;
    entries[i].desc = entries[i - 1].desc;
    // Tells an entry that shares its neighbour's state object from one that was given its own.
    entries[i].borrowed = true;
  }
}

}  // namespace kldx
