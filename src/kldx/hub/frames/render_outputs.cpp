/*
 * Creates the GPU resources that hold the render outputs of every device, and answers questions
 * about the output kinds from one table. `createRenderOutputs` runs an `OutputBuilder`, which
 * gives each device its own outputs, mattes and exposure buffer. If devices of another adapter
 * take part, it then adds a heap on the first device that those adapters open too, as staging for
 * their bands. The output mask decides which kinds exist; sizing, creation and the copy thread all
 * ask `isOutputUnused`, so they agree on it. The first failure ends the build with false and
 * leaves what was made so far in `RenderOutputs`.
 */
#include "render_outputs.h"

#include <array>
#include <string>

#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/d3d/com/wide_text.h"
#include "win32/handle.h"

namespace kldx {
namespace {

// `pixelSize` counts the bytes of a whole pixel, not of a channel: Velocity has 8 bytes for 2
// channels.
struct OutputKind {
  const char* name;
  uint32_t pixelSize;
  uint32_t channels;
  // Bits of the output mask of which one makes the kind exist; 0: always.
  uint32_t maskBits;
};

// The unsigned 1 keeps `bit(31)`, which the table uses, well defined.
constexpr uint32_t bit(int n) { return 1u << n; }

// A row's position is its kind's number: the same index is cast to `OutputType` and used in
// `slot`, so rows must stay in the order of that enumeration. One set bit out of `maskBits` is
// enough, so bit 10 alone brings both Additional and Background.
constexpr std::array<OutputKind, kOutputTypeCount> kKinds{{
    {"Normal & Depth", 8, 4, bit(0) | bit(23)},
    {"SVGF ID", 4, 1, bit(27)},
    {"Velocity", 8, 2, bit(2) | bit(22)},
    {"Albedo", 8, 4, bit(26)},
    {"RGB (beauty)", 8, 4, 0},
    {"Additional", 16, 4, bit(8) | bit(10) | bit(21)},
    {"Overlay", 4, 4, bit(24)},
    {"Checker Normal & Depth", 8, 4, bit(27)},
    {"Checker SVGF ID", 4, 1, bit(27)},
    {"Checker Velocity", 8, 2, bit(27)},
    {"Checker RGB", 8, 4, bit(27)},
    {"Checker Reflected Albedo", 8, 4, bit(27)},
    {"Noise Level", 4, 1, bit(25)},
    {"Lighting", 12, 3, bit(3)},
    {"GI", 12, 3, bit(5)},
    {"Reflection", 12, 3, bit(6)},
    {"Specular", 12, 3, bit(4)},
    {"Refraction", 12, 3, bit(7)},
    {"Atmosphere", 12, 3, bit(9)},
    {"Diffuse Filter", 12, 3, bit(11)},
    {"Object Mask", 8, 4, bit(12)},
    {"Material Mask", 8, 4, bit(13)},
    {"World Position", 16, 4, bit(28)},
    {"Material Params", 12, 3, bit(29)},
    {"Single pass", 8, 4, bit(30)},
    {"KL Depth", 4, 1, bit(31)},
    // Self-Illumination is the Additional output less this one.
    {"Background", 12, 3, bit(8) | bit(10)},
}};

constexpr uint64_t kAutoExposureBytes = 1024;
// The largest pixel: the staging heap holds one kind at a time.
constexpr uint64_t kLargestPixelSize = 16;
constexpr const char* kCreateOutputsWhere = "kldx::TirselCore::createOutputResources";

// Direct3D demands these fixed values of a buffer: the width is the byte count, height, depth and
// mip count are 1, the format is unknown and the layout row-major.
D3D12_RESOURCE_DESC bufferDesc(uint64_t bytes, D3D12_RESOURCE_FLAGS flags) {
  return {D3D12_RESOURCE_DIMENSION_BUFFER, 0, bytes, 1, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0},
          D3D12_TEXTURE_LAYOUT_ROW_MAJOR, flags};
}

D3D12_RESOURCE_DESC overlayDesc(const OutputLayout& layout, D3D12_TEXTURE_LAYOUT textureLayout,
                                D3D12_RESOURCE_FLAGS flags) {
  return {D3D12_RESOURCE_DIMENSION_TEXTURE2D, 0, static_cast<UINT64>(layout.outputWidth),
          static_cast<UINT>(layout.outputHeight), 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, textureLayout, flags};
}

// The creation mask names the one node that holds the memory; the visible mask names the nodes
// that may access it and must include that node.
D3D12_HEAP_PROPERTIES defaultHeap(uint32_t creationMask, uint32_t visibleMask) {
  return {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, creationMask,
          visibleMask};
}

void name(ID3D12Object* object, const std::string& text) {
  // Direct3D keeps at most 127 wide characters of a name.
  std::wstring wide = wideFromUtf8(text.c_str());
  if (wide.size() > 127) wide.resize(127);
  object->SetName(wide.c_str());
}

// Lives for a single `build` call and keeps references to its arguments, so they must outlive it.
// The device table must not be empty, as the constructor reads its front entry.
class OutputBuilder {
 public:
  OutputBuilder(RenderOutputs& outputs, const DeviceTable& devices, const OutputLayout& layout)
      : o_(outputs),
        devices_(devices),
        layout_(layout),
        n_(devices.size()),
        m_(static_cast<size_t>(layout.matteCount)),
        pixels_(static_cast<uint64_t>(layout.renderWidth) * static_cast<uint64_t>(layout.renderHeight)),
        first_(*devices.front()) {}

  bool build() {
    // With one device the shared tables are not assigned again further down, so entries left from
    // an earlier build with several devices are cleared here.
    for (auto* table : {&o_.sharedOutputTextures, &o_.sharedMatteTextures, &o_.sharedSampleCountBuffers,
                        &o_.sharedAutoExposureBuffers}) {
      for (ComPtr<ID3D12Resource>& entry : *table) entry.reset();
    }
    // `assign` drops this table's old outputs before the budget is queried and new ones are made.
    // The exposure table is only resized, so its old buffers stay until `createAutoExposure`
    // replaces them.
    o_.outputTextures.assign(n_ * 2 * kOutputTypeCount, {});
    o_.matteTextures.assign(m_ * n_, {});
    o_.autoExposureBuffers.resize(n_);

    // These are allocation sizes, rounded up to 64 KB steps, and serve later as the distance
    // between mattes in the shared heap. At 1920 × 1080 a matte needs 8294400 bytes and takes
    // 8323072.
    const uint64_t matteBytes = allocationSize(bufferDesc(pixels_ * 4, D3D12_RESOURCE_FLAG_NONE));
    const uint64_t sampleCountBytes = m_ > 0 ? allocationSize(bufferDesc(pixels_, D3D12_RESOURCE_FLAG_NONE)) : 0;
    const uint64_t matteHeapBytes =
        m_ * matteBytes + sampleCountBytes + allocationSize(bufferDesc(kAutoExposureBytes, D3D12_RESOURCE_FLAG_NONE));
    const uint64_t perDevice = outputBytesPerDevice() + matteHeapBytes;

    // Each device is checked against its own budget just before its resources are made, so a
    // shortage on a later device shows only after the earlier ones are filled.
    for (size_t d = 0; d < n_; ++d) {
      if (!withinBudget(*devices_[d], perDevice, "ERROR: Not enough memory for output buffers (%lld available, %lld required)")) {
        return false;
      }
      if (!createDeviceOutputs(d) || !createMattes(d) || !createAutoExposure(d)) return false;
    }
    // Sized here, filled only by `createCrossAdapterOutputs`; without a second adapter the entries
    // stay null. The tables of 2n entries hold the first device's view at d and device d's own at
    // d + n.
    if (n_ > 1) {
      o_.sharedOutputHeaps.assign(n_, {});
      o_.sharedOutputTextures.assign(kOutputTypeCount * n_, {});
      o_.sharedMatteTextures.assign(m_ * n_, {});
      o_.sharedSampleCountBuffers.assign(m_ > 0 ? n_ : 0, {});
      o_.inverseSharedHeaps.assign(2 * n_, {});
      o_.sharedAutoExposureBuffers.assign(2 * n_, {});
    }
    // More devices than the first adapter has nodes means that another adapter takes part. Two
    // devices on a one-node adapter need staging; two nodes of one linked adapter do not.
    if (n_ > first_.device->GetNodeCount() && !createCrossAdapterOutputs(matteHeapBytes, matteBytes)) return false;
    return true;
  }

 private:
  // Another node of the first adapter: it reaches the first device's
  // outputs directly and needs no staging.
  bool isFurtherNodeOfFirst(size_t d) const { return d > 0 && devices_[d]->device.get() == first_.device.get(); }

  // The first device answers for all devices, so a size computed once is used for each of them.
  uint64_t allocationSize(const D3D12_RESOURCE_DESC& desc) const {
    return first_.device->GetResourceAllocationInfo(0, 1, &desc).SizeInBytes;
  }

  // Buffers follow the render size, the overlay the output size, so the two differ when the frame
  // is upscaled.
  D3D12_RESOURCE_DESC outputDesc(uint32_t kind) const {
    return kind == kOverlayOutput
               ? overlayDesc(layout_, D3D12_TEXTURE_LAYOUT_UNKNOWN, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS)
               : bufferDesc(pixels_ * kKinds[kind].pixelSize, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
  }

  // Must count copies as `createDeviceOutputs` makes them: a second set that merely points to the
  // first costs nothing.
  uint64_t outputBytesPerDevice() const {
    uint64_t total = 0;
    for (uint32_t k = 0; k < kOutputTypeCount; ++k) {
      if (isOutputUnused(k, layout_.mask)) continue;
      const uint64_t copies = RenderOutputs::ownsSecondSet(k, n_, layout_.reservoirResampling) ? 2 : 1;
      total += allocationSize(outputDesc(k)) * copies;
    }
    return total;
  }

  // Only checked when the first device asks for safe allocations.
  bool withinBudget(const RenderDevice& device, uint64_t required, const char* message) const {
    if (!first_.defaultMemory.safeAllocations()) return true;
    DXGI_QUERY_VIDEO_MEMORY_INFO info{};
    device.adapter->QueryVideoMemoryInfo(static_cast<UINT>(device.nodeIndex), DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info);
    // Usage may exceed the budget, so the unsigned values are added rather than subtracted. The
    // message subtracts them as signed numbers and can then show a negative amount available.
    if (info.Budget >= info.CurrentUsage + required) return true;
    logError(message, static_cast<long long>(info.Budget) - static_cast<long long>(info.CurrentUsage),
             static_cast<long long>(required));
    return false;
  }

  ComPtr<ID3D12Resource> committed(const RenderDevice& device, const D3D12_RESOURCE_DESC& desc,
                                   const D3D12_HEAP_PROPERTIES& heap, D3D12_HEAP_FLAGS flags,
                                   D3D12_RESOURCE_STATES state, int line) const {
    // Returns null on any failure. Running out of memory is not reported as a Direct3D error,
    // because the callers log it with the buffer's name and size.
    ComPtr<ID3D12Resource> made;
    const HRESULT hr =
        device.device->CreateCommittedResource(&heap, flags, &desc, state, nullptr, IID_PPV_ARGS(made.put()));
    if (FAILED(hr)) {
      made.reset();
      if (hr != E_OUTOFMEMORY) reportD3DError(hr, kCreateOutputsWhere, line);
    }
    return made;
  }

  bool createDeviceOutputs(size_t d) {
    const RenderDevice& device = *devices_[d];
    // The first device's outputs are visible to all nodes of its adapter, which lets further nodes
    // write their bands straight into them. The other devices' outputs are visible to their own
    // node only.
    const uint32_t visible = d == 0 ? device.allNodesMask : device.nodeMask;
    const D3D12_HEAP_PROPERTIES heap = defaultHeap(device.nodeMask, visible);
    for (int32_t set = 0; set < 2; ++set) {
      for (uint32_t k = 0; k < kOutputTypeCount; ++k) {
        ComPtr<ID3D12Resource>& entry = o_.slot(d, set, k);
        // A kind without a second copy puts the same resource into both sets, so readers can index
        // either set without asking. Set 0 must therefore be filled first. With one device and no
        // reservoir resampling only Normal & Depth gets two resources.
        if (set == 1 && !RenderOutputs::ownsSecondSet(k, n_, layout_.reservoirResampling)) {
          entry = o_.slot(d, 0, k);
          continue;
        }
        // The entry stays null, and set 1 takes over that null.
        if (isOutputUnused(k, layout_.mask)) continue;
        const auto kind = static_cast<OutputType>(k);
        // Only these four kinds get a heap from which a shared handle can be made.
        const bool shared = kind == OutputType::NormalDepth || kind == OutputType::Velocity ||
                            kind == OutputType::Albedo || kind == OutputType::Rgb;
        const D3D12_RESOURCE_DESC desc = outputDesc(k);
        // Direct3D promotes buffers from the common state on first use; the overlay is a texture
        // and starts in the state for unordered access.
        entry = committed(device, desc, heap, shared ? D3D12_HEAP_FLAG_SHARED : D3D12_HEAP_FLAG_NONE,
                          k == kOverlayOutput ? D3D12_RESOURCE_STATE_UNORDERED_ACCESS : D3D12_RESOURCE_STATE_COMMON,
                          __LINE__);
        if (!entry) {
          logError("Not enough memory for output buffer #%d, %d bytes requested", static_cast<int>(k),
                   static_cast<int>(allocationSize(desc)));
          return false;
        }
        name(entry.get(), std::string(kKinds[k].name) + (set == 0 ? " [0]" : " [1]"));
      }
    }
    return true;
  }

  bool createMattes(size_t d) {
    const RenderDevice& device = *devices_[d];
    const D3D12_HEAP_PROPERTIES heap = defaultHeap(device.nodeMask, d == 0 ? device.allNodesMask : device.nodeMask);
    // This table is grouped by device, the shared matte table by matte. With 3 mattes and 2
    // devices, matte 0 of device 1 is entry 3 here and entry 1 there.
    for (size_t m = d * m_; m < d * m_ + m_; ++m) {
      ComPtr<ID3D12Resource>& entry = o_.matteTextures[m];
      entry = committed(device, bufferDesc(pixels_ * 4, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS), heap,
                        D3D12_HEAP_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON, __LINE__);
      if (!entry) {
        logError("Not enough memory for matte output buffer %d, %d bytes requested", static_cast<int>(m),
                 static_cast<int>(pixels_ * 4));
        return false;
      }
      name(entry.get(), "MultiMatte");
    }
    return true;
  }

  bool createAutoExposure(size_t d) {
    const RenderDevice& device = *devices_[d];
    // Besides the first device, only nodes of its adapter with a higher node mask get a buffer
    // here. Devices of other adapters receive theirs at the end of `createCrossAdapterOutputs`.
    if (d != 0 && !(isFurtherNodeOfFirst(d) && device.nodeMask > first_.nodeMask)) return true;
    ComPtr<ID3D12Resource>& entry = o_.autoExposureBuffers[d];
    entry = committed(device, bufferDesc(kAutoExposureBytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                      defaultHeap(device.nodeMask, device.allNodesMask), D3D12_HEAP_FLAG_NONE,
                      D3D12_RESOURCE_STATE_COMMON, __LINE__);
    if (!entry) {
      logError("Not enough memory for auto-exposure buffer, %d bytes requested", static_cast<int>(kAutoExposureBytes));
      return false;
    }
    name(entry.get(), "Auto Exposure");
    return true;
  }

  ComPtr<ID3D12Heap> sharedHeap(const RenderDevice& device, uint64_t bytes, int line) const {
    // Both flags are needed: the first allows a shared handle, the second lets a device of another
    // adapter open it.
    const D3D12_HEAP_DESC desc{bytes, defaultHeap(device.nodeMask, device.nodeMask), 0,
                               D3D12_HEAP_FLAG_SHARED | D3D12_HEAP_FLAG_SHARED_CROSS_ADAPTER};
    ComPtr<ID3D12Heap> heap;
    const HRESULT hr = device.device->CreateHeap(&desc, IID_PPV_ARGS(heap.put()));
    if (FAILED(hr)) {
      heap.reset();
      if (hr != E_OUTOFMEMORY) reportD3DError(hr, kCreateOutputsWhere, line);
    }
    return heap;
  }

  // Opens `heap` of `owner` on `reader`. The handle has no name and is
  // closed at once, so nothing outside this process can reach the heap.
  ComPtr<ID3D12Heap> openOn(const RenderDevice& owner, ID3D12Heap* heap, const RenderDevice& reader) const {
    ComPtr<ID3D12Heap> opened;
    HANDLE handle = nullptr;
    HRESULT hr = owner.device->CreateSharedHandle(heap, nullptr, GENERIC_ALL, nullptr, &handle);
    if (FAILED(hr)) {
      reportD3DError(hr, kCreateOutputsWhere, __LINE__);
      return opened;
    }
    hr = reader.device->OpenSharedHandle(handle, IID_PPV_ARGS(opened.put()));
    if (FAILED(hr)) {
      opened.reset();
      reportD3DError(hr, kCreateOutputsWhere, __LINE__);
    }
    CloseHandle(handle);
    return opened;
  }

  // A placed resource that does not come back leaves the staging unusable.
  bool placed(ComPtr<ID3D12Resource>& out, const RenderDevice& device, ID3D12Heap* heap, uint64_t offset,
              const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES state, const char* label) const {
    out.reset();
    // The heap is null when `openOn` failed. That has been reported there already, so here only
    // the label is logged and the build fails.
    const HRESULT hr =
        heap ? device.device->CreatePlacedResource(heap, offset, &desc, state, nullptr, IID_PPV_ARGS(out.put()))
             : E_POINTER;
    if (FAILED(hr)) {
      out.reset();
      if (heap) reportD3DError(hr, kCreateOutputsWhere, __LINE__);
      logError("Could not place the shared resource \"%s\"", label);
      return false;
    }
    name(out.get(), label);
    return true;
  }

  bool createCrossAdapterOutputs(uint64_t matteHeapBytes, uint64_t matteBytes) {
    // The heap starts with room for one kind at the largest pixel size, followed by the mattes and
    // the sample counts. At 1920 × 1080 with two mattes the staging takes 33226752 bytes, the
    // mattes begin there and at 41549824, and the counts at 49872896. A kind with more than 16
    // bytes per pixel would run into the mattes unless `kLargestPixelSize` grows with it.
    const uint64_t staging = allocationSize(bufferDesc(pixels_ * kLargestPixelSize, D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER));
    if (!withinBudget(first_, matteHeapBytes + staging,
                      "ERROR: Not enough memory for shared output buffers (%lld available, %lld required)")) {
      return false;
    }
    ComPtr<ID3D12Heap> mainHeap = sharedHeap(first_, matteHeapBytes + staging, __LINE__);
    if (!mainHeap) {
      logError("Not enough memory for output shared heap, %d bytes requested",
               static_cast<int>(matteHeapBytes + staging));
      return false;
    }
    o_.sharedOutputHeaps[0] = mainHeap;
    const uint64_t exposureBytes = allocationSize(bufferDesc(kAutoExposureBytes, D3D12_RESOURCE_FLAG_NONE));
    // Two heaps link each other adapter with the first device: the output heap belongs to the
    // first device and is opened on device d, while the exposure heap belongs to device d and is
    // opened on the first. With 3 devices, device 2 keeps its own exposure heap at entry 5 and the
    // first device's view of it at entry 2.
    for (size_t d = 1; d < n_; ++d) {
      if (isFurtherNodeOfFirst(d)) continue;
      o_.sharedOutputHeaps[d] = openOn(first_, mainHeap.get(), *devices_[d]);
      ComPtr<ID3D12Heap>& own = o_.inverseSharedHeaps[d + n_];
      own = sharedHeap(*devices_[d], exposureBytes, __LINE__);
      if (!own) {
        logError("Not enough memory for auto-exposure shared heap, %d bytes requested", static_cast<int>(exposureBytes));
        return false;
      }
      o_.inverseSharedHeaps[d] = openOn(*devices_[d], own.get(), first_);
    }

    // Visits the first device and each device of another adapter, and stops at the first failure.
    // Further nodes of the first adapter are left out, so their shared entries stay null, which
    // tells the two sorts of device apart.
    const auto forEachAdapter = [&](auto&& body) {
      for (size_t d = 0; d < n_; ++d) {
        if (!isFurtherNodeOfFirst(d) && !body(d)) return false;
      }
      return true;
    };
    for (uint32_t k = 0; k < kOutputTypeCount; ++k) {
      if (isOutputUnused(k, layout_.mask)) continue;
      // A texture shared between adapters must be row-major, unlike the overlay each device
      // renders to, whose layout the driver chooses.
      const D3D12_RESOURCE_DESC desc =
          k == kOverlayOutput
              ? overlayDesc(layout_, D3D12_TEXTURE_LAYOUT_ROW_MAJOR, D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER)
              : bufferDesc(pixels_ * kKinds[k].pixelSize, D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER);
      const std::string label = std::string(kKinds[k].name) + " [shared]";
      if (!forEachAdapter([&](size_t d) {
            // Every kind is placed at offset 0, so all kinds overlap in memory. Writing one
            // destroys the previous, which is why the copy thread finishes a kind before starting
            // the next.
            return placed(o_.sharedOutputTextures[d + k * n_], *devices_[d], o_.sharedOutputHeaps[d].get(), 0, desc,
                          D3D12_RESOURCE_STATE_COMMON, label.c_str());
          })) {
        return false;
      }
    }
    const D3D12_RESOURCE_DESC matteDesc = bufferDesc(pixels_ * 4, D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER);
    for (size_t m = 0; m < m_; ++m) {
      // Mattes have ranges of their own behind the staging, since they travel together with the
      // beauty and must not overlap it.
      if (!forEachAdapter([&](size_t d) {
            return placed(o_.sharedMatteTextures[d + m * n_], *devices_[d], o_.sharedOutputHeaps[d].get(),
                          staging + m * matteBytes, matteDesc, D3D12_RESOURCE_STATE_COMMON, "MultiMatte [shared]");
          })) {
        return false;
      }
    }
    // Sample counts exist only alongside mattes; without any, the table is empty and must not be
    // indexed.
    if (m_ > 0 && !forEachAdapter([&](size_t d) {
          return placed(o_.sharedSampleCountBuffers[d], *devices_[d], o_.sharedOutputHeaps[d].get(),
                        staging + m_ * matteBytes, bufferDesc(pixels_, D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER),
                        D3D12_RESOURCE_STATE_COMMON, "SampleCount [shared]");
        })) {
      return false;
    }
    const D3D12_RESOURCE_DESC exposureDesc = bufferDesc(kAutoExposureBytes, D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER);
    for (size_t d = 1; d < n_; ++d) {
      if (isFurtherNodeOfFirst(d)) continue;
      if (!placed(o_.sharedAutoExposureBuffers[d], first_, o_.inverseSharedHeaps[d].get(), 0, exposureDesc,
                  D3D12_RESOURCE_STATE_COPY_SOURCE, "Auto Exposure [shared main]") ||
          // Device d's passes read its copy as a shader resource and nothing
          // moves it out of its first state, so it starts readable by both.
          !placed(o_.sharedAutoExposureBuffers[d + n_], *devices_[d], o_.inverseSharedHeaps[d + n_].get(), 0,
                  exposureDesc, D3D12_RESOURCE_STATE_COPY_SOURCE | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE,
                  "Auto Exposure [shared]")) {
        return false;
      }
      // Fills the entry that `createAutoExposure` left out, so every separate adapter finds its
      // buffer in the same table as the first device.
      o_.autoExposureBuffers[d] = o_.sharedAutoExposureBuffers[d + n_];
    }
    return true;
  }

  RenderOutputs& o_;
  const DeviceTable& devices_;
  const OutputLayout& layout_;
  const size_t n_;
  const size_t m_;
  // Pixels at render size. The product is formed in 64 bits, because 16384 × 16384 pixels of 16
  // bytes already need 2^32 bytes.
  const uint64_t pixels_;
  const RenderDevice& first_;
};

}  // namespace

// Like the two lookups below, it accepts any number and gives an empty answer for an unknown kind.
uint32_t getOutputPixelSize(uint32_t kind) { return kind < kOutputTypeCount ? kKinds[kind].pixelSize : 0; }

uint32_t getOutputChannelCount(uint32_t kind) { return kind < kOutputTypeCount ? kKinds[kind].channels : 0; }

const char* outputName(uint32_t kind) { return kind < kOutputTypeCount ? kKinds[kind].name : ""; }

// An unknown kind counts as unused. The beauty has no mask bits and is therefore never unused,
// even with a mask of 0.
bool isOutputUnused(uint32_t kind, uint32_t mask) {
  if (kind >= kOutputTypeCount) return true;
  return kKinds[kind].maskBits != 0 && (kKinds[kind].maskBits & mask) == 0;
}

// Every mode asks for bits 22, 23 and 26: velocity, normal and depth, and albedo. Modes 1, 2 and 4
// add bit 21 for Additional and bit 27 for SVGF ID and the checker kinds; modes 5 and 6 add bits
// 29 and 30 for Material Params and Single pass. Mode 5 thus gives 0x64C00000.
uint32_t denoiserOutputBits(int32_t mode) {
  const bool interactive = mode == 1 || mode == 2 || mode == 4;
  const bool reconstruction = mode == 5 || mode == 6;
  return (interactive ? 0x0CE00000u : 0x04C00000u) | (reconstruction ? 0x60000000u : 0u);
}

// Normal & Depth is doubled in every setup, and with several devices so is each kind. Both the
// memory estimate and the creation rely on this answer, so a new condition belongs here rather
// than in either of them.
bool RenderOutputs::ownsSecondSet(uint32_t kind, size_t deviceCount, bool reservoirResampling) {
  const auto k = static_cast<OutputType>(kind);
  return k == OutputType::NormalDepth || deviceCount > 1 ||
         (reservoirResampling && (k == OutputType::WorldPosition || k == OutputType::MaterialParams));
}

bool createRenderOutputs(RenderOutputs& outputs, const DeviceTable& devices, const OutputLayout& layout) {
  return OutputBuilder(outputs, devices, layout).build();
}

}  // namespace kldx
