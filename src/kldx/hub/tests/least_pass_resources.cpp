/*
 * Builds, for each device, the buffers and descriptor tables that the compute passes need without
 * a full scene. The constructor reads the layout of the device's first root signature, sizes the
 * heaps from it, fills the resource table with null views and then puts real buffers at chosen
 * registers. With exactly two devices it also makes the lists they exchange through. TableWriter
 * finds heap slots from that same layout, so views land where the root signature expects them.
 * Failures throw, so an object that was constructed is complete, and resources() hands out plain
 * pointers that are good only while it lives.
 */
#include "least_pass_resources.h"

#include <algorithm>
#include <stdexcept>

#include "gpu/root_signature_layout.h"
#include "gpu/testing.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {
namespace {

// Used both for buffer sizes and as the stride of their views; the two have to agree.
constexpr uint32_t kCellBytes = 24;
// Constant buffer views need a size that is a multiple of 256; this is 8 times that.
constexpr uint64_t kConstantBytes = 2048;
// Room for 16 words of 4 bytes, the element count given to the counter's view below.
constexpr uint64_t kCounterBytes = 64;

// Turns a failed creation into an exception naming the thing that is missing, so later steps need
// no null checks.
void need(bool made, const char* what) {
  if (!made) throw std::runtime_error(std::string("least pass resources: no ") + what);
}

ComPtr<ID3D12Resource> workBuffer(const kldx::RenderDevice& device, uint64_t bytes,
                                  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
  ComPtr<ID3D12Resource> out;
  kldx::createBufferResource(out, device, bytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, state,
                             kldx::heapProperties(D3D12_HEAP_TYPE_DEFAULT, device.nodeMask));
  need(static_cast<bool>(out), "work buffer");
  return out;
}

// A read-back heap requires the copy destination state and does not allow unordered access, hence
// no flags here.
ComPtr<ID3D12Resource> readbackBuffer(const kldx::RenderDevice& device, uint64_t bytes) {
  ComPtr<ID3D12Resource> out;
  kldx::createBufferResource(out, device, bytes, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                             kldx::heapProperties(D3D12_HEAP_TYPE_READBACK, device.nodeMask));
  need(static_cast<bool>(out), "read-back buffer");
  return out;
}

// A buffer view of `elements` elements: structured with a stride, else
// typed 32-bit unsigned.
struct BufferView {
  // Null for a null view; the other two fields then still describe its shape.
  ID3D12Resource* resource;
  UINT elements;
  UINT stride;
};

// Writes views for one descriptor table that starts at the beginning of the heap. It keeps a
// reference to the table's layout, which must outlive the writer.
class TableWriter {
 public:
  TableWriter(const kldx::RenderDevice& device, ID3D12DescriptorHeap* heap, const gpu::RootParameter& table)
      : device_(*device.device), heap_(heap), table_(table),
        step_(device.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV)) {}

  // Null views everywhere, the zero constant block behind every b register.
  void fillNull(ID3D12Resource* constants) {
    for (const auto& range : table_.ranges) {
      // An unbounded range gets one descriptor. descriptorsOf counts it the same way, so the
      // writes here stay inside a heap sized by it.
      const UINT count = range.NumDescriptors == 0xFFFFFFFF ? 1 : range.NumDescriptors;
      for (UINT i = 0; i < count; ++i) {
        const D3D12_CPU_DESCRIPTOR_HANDLE at = handle(range.OffsetInDescriptorsFromTableStart + i);
        switch (range.RangeType) {
          case D3D12_DESCRIPTOR_RANGE_TYPE_CBV: {
            const D3D12_CONSTANT_BUFFER_VIEW_DESC d{constants->GetGPUVirtualAddress(), kConstantBytes};
            device_.CreateConstantBufferView(&d, at);
            break;
          }
          case D3D12_DESCRIPTOR_RANGE_TYPE_SRV: {
            // Without a resource Direct3D needs a description to know the kind of null view: here
            // a buffer of one typed element.
            const D3D12_SHADER_RESOURCE_VIEW_DESC d = srv({nullptr, 1, 0});
            device_.CreateShaderResourceView(nullptr, &d, at);
            break;
          }
          case D3D12_DESCRIPTOR_RANGE_TYPE_UAV: {
            const D3D12_UNORDERED_ACCESS_VIEW_DESC d = uav({nullptr, 1, 0});
            device_.CreateUnorderedAccessView(nullptr, nullptr, &d, at);
            break;
          }
          // Samplers cannot live in this kind of heap; the constructor writes them into a heap of
          // their own.
          case D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER:
            break;
        }
      }
    }
  }
  // Overwrites the null view at this register, so it has to run after fillNull.
  void setUav(UINT reg, const BufferView& v) {
    const D3D12_UNORDERED_ACCESS_VIEW_DESC d = uav(v);
    device_.CreateUnorderedAccessView(v.resource, nullptr, &d, handle(offsetOf(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, reg)));
  }
  void setSrv(UINT reg, const BufferView& v) {
    const D3D12_SHADER_RESOURCE_VIEW_DESC d = srv(v);
    device_.CreateShaderResourceView(v.resource, &d, handle(offsetOf(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, reg)));
  }

 private:
  static D3D12_UNORDERED_ACCESS_VIEW_DESC uav(const BufferView& v) {
    D3D12_UNORDERED_ACCESS_VIEW_DESC d{};
    d.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    // Structured views must have an unknown format, because the stride describes the element
    // instead.
    d.Format = v.stride ? DXGI_FORMAT_UNKNOWN : DXGI_FORMAT_R32_UINT;
    d.Buffer = {0, v.elements, v.stride, 0, D3D12_BUFFER_UAV_FLAG_NONE};
    return d;
  }
  static D3D12_SHADER_RESOURCE_VIEW_DESC srv(const BufferView& v) {
    D3D12_SHADER_RESOURCE_VIEW_DESC d{};
    d.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    // Must be set explicitly, since the zero left by the initializer is not a valid mapping.
    d.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    d.Format = v.stride ? DXGI_FORMAT_UNKNOWN : DXGI_FORMAT_R32_UINT;
    d.Buffer = {0, v.elements, v.stride, D3D12_BUFFER_SRV_FLAG_NONE};
    return d;
  }
  // Translates a register of space 0 into a slot of the table. If a range starts at register 36,
  // holds 3 descriptors and sits at offset 10, register 38 gives 10 + (38 - 36) = 12.
  UINT offsetOf(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg) const {
    for (const auto& range : table_.ranges) {
      // The first comparison keeps the unsigned subtraction from wrapping. Comparing the
      // difference, not base plus count, avoids an overflow when the count is 0xFFFFFFFF.
      if (range.RangeType == kind && range.RegisterSpace == 0 && reg >= range.BaseShaderRegister &&
          reg - range.BaseShaderRegister < range.NumDescriptors) {
        return range.OffsetInDescriptorsFromTableStart + (reg - range.BaseShaderRegister);
      }
    }
    // A root signature that lacks the register stops the set-up here, before a view could land in
    // some other slot.
    throw std::runtime_error("least pass resources: no range for a register");
  }
  D3D12_CPU_DESCRIPTOR_HANDLE handle(UINT offset) const {
    // The offset is widened before it is multiplied, so the byte distance is computed at pointer
    // size.
    return {heap_->GetCPUDescriptorHandleForHeapStart().ptr + SIZE_T{offset} * step_};
  }

  ID3D12Device& device_;
  ID3D12DescriptorHeap* heap_;
  const gpu::RootParameter& table_;
  UINT step_;
};

ComPtr<ID3D12DescriptorHeap> shaderVisibleHeap(const kldx::RenderDevice& device, D3D12_DESCRIPTOR_HEAP_TYPE type,
                                               UINT count) {
  const D3D12_DESCRIPTOR_HEAP_DESC desc{type, count, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, device.nodeMask};
  ComPtr<ID3D12DescriptorHeap> heap;
  need(SUCCEEDED(device.device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put()))), "descriptor heap");
  return heap;
}

// Takes the furthest end of the ranges, not the sum of their counts, so gaps are included. Ranges
// at offset 0 with 4 descriptors and at offset 10 with 3 need 13 slots.
UINT descriptorsOf(const gpu::RootParameter& table) {
  UINT end = 0;
  for (const auto& range : table.ranges) {
    const UINT count = range.NumDescriptors == 0xFFFFFFFF ? 1 : range.NumDescriptors;
    end = std::max(end, range.OffsetInDescriptorsFromTableStart + count);
  }
  return end;
}

// Device `owner`'s receive list in a heap that `peer` sees as well.
void makeReceiveList(LeastPassResources::Device& own, const kldx::RenderDevice& owner, LeastPassResources::Device& peer,
                     const kldx::RenderDevice& peerDevice, uint64_t bytes) {
  const D3D12_RESOURCE_DESC desc{D3D12_RESOURCE_DIMENSION_BUFFER, 0, bytes, 1, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0},
                                 D3D12_TEXTURE_LAYOUT_ROW_MAJOR, D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER};
  // The heap is sized from this answer and not from bytes, because placed buffers take up whole 64
  // KB steps.
  const D3D12_RESOURCE_ALLOCATION_INFO info = owner.device->GetResourceAllocationInfo(owner.nodeMask, 1, &desc);
  const D3D12_HEAP_DESC heapDesc{info.SizeInBytes,
                                 {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN,
                                  owner.nodeMask, owner.allNodesMask},
                                 0,
                                 D3D12_HEAP_FLAG_SHARED | D3D12_HEAP_FLAG_SHARED_CROSS_ADAPTER};
  need(SUCCEEDED(owner.device->CreateHeap(&heapDesc, IID_PPV_ARGS(own.receiveHeap.put()))), "shared heap");
  // Offset and description match those used on the peer's side below, so both resources cover the
  // same memory.
  need(SUCCEEDED(owner.device->CreatePlacedResource(own.receiveHeap.get(), 0, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                                    nullptr, IID_PPV_ARGS(own.receive.put()))),
       "receive list");
  HANDLE handle = nullptr;
  need(SUCCEEDED(owner.device->CreateSharedHandle(own.receiveHeap.get(), nullptr, GENERIC_ALL, nullptr, &handle)),
       "shared handle");
  ComPtr<ID3D12Heap> opened;
  const HRESULT hr = peerDevice.device->OpenSharedHandle(handle, IID_PPV_ARGS(opened.put()));
  // Closed before the result is checked, so the handle does not leak when opening fails.
  CloseHandle(handle);
  need(SUCCEEDED(hr), "opened heap");
  need(SUCCEEDED(peerDevice.device->CreatePlacedResource(opened.get(), 0, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                                         nullptr, IID_PPV_ARGS(peer.peerReceive.put()))),
       "peer's view of the receive list");
}

}  // namespace

LeastPassResources::LeastPassResources(const kldx::DeviceTable& table, uint32_t cellCount) : cells(cellCount) {
  // Sized once before any entry is filled, so the references to entries taken below stay valid.
  devices.resize(table.size());
  // For 101 cells the halving gives 50, so a list takes 50 * 24 = 1200 bytes. Widening first keeps
  // the product from overflowing 32 bits.
  const uint64_t listBytes = uint64_t{cells / 2} * kCellBytes;
  for (size_t d = 0; d < table.size(); ++d) {
    const kldx::RenderDevice& device = *table[d];
    Device& out = devices[d];
    const gpu::RootSignatureLayout layout = gpu::testing::rootSignatureLayout(device.rootSignatures[0].get());
    // Parameter 0 is used as the resource table and parameter 1 as the sampler table, so both must
    // exist.
    need(layout.parameters.size() >= 2, "scene table");
    out.heap = shaderVisibleHeap(device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, descriptorsOf(layout.parameters[0]));
    out.samplers = shaderVisibleHeap(device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, descriptorsOf(layout.parameters[1]));
    const UINT samplerStep = device.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    // Each sampler slot gets the same clamping sampler.
    for (UINT i = 0; i < descriptorsOf(layout.parameters[1]); ++i) {
      D3D12_SAMPLER_DESC sampler{};
      sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
      sampler.MaxAnisotropy = 1;
      device.device->CreateSampler(&sampler, {out.samplers->GetCPUDescriptorHandleForHeapStart().ptr + SIZE_T{i} * samplerStep});
    }
    // Left in the common state, from which Direct3D lets a buffer be read as constants without an
    // explicit barrier.
    out.constants = workBuffer(device, kConstantBytes, D3D12_RESOURCE_STATE_COMMON);
    out.minMip = workBuffer(device, kFeedbackWords * 4);
    out.minMipReadback = readbackBuffer(device, kFeedbackWords * 4);
    out.previousMap = workBuffer(device, uint64_t{cells} * kCellBytes);
    out.currentMap = workBuffer(device, uint64_t{cells} * kCellBytes);
    out.counter = workBuffer(device, kCounterBytes);
    out.counterReadback = readbackBuffer(device, kCounterBytes);
    // With another number of devices send stays null, and the test of out.send below skips its
    // view.
    if (table.size() == 2) out.send = workBuffer(device, listBytes);

    TableWriter writer(device, out.heap.get(), layout.parameters[0]);
    // Comes before the setUav calls, because it writes to all slots of the table and would wipe
    // their views.
    writer.fillNull(out.constants.get());
    // This buffer belongs to the render device, so the view depends on that device's counters
    // staying in place.
    writer.setUav(65, {device.deviceCounters.resource.get(), 1, 20});
    writer.setUav(99, {out.minMip.get(), kFeedbackWords, 4});
    writer.setUav(36, {out.previousMap.get(), cells, kCellBytes});
    writer.setUav(37, {out.currentMap.get(), cells, kCellBytes});
    // Stride 0 makes this a typed view of 16 words, which is the whole 64 bytes of the buffer.
    writer.setUav(38, {out.counter.get(), 16, 0});
    if (out.send) writer.setUav(150, {out.send.get(), cells / 2, kCellBytes});
  }
  // Nothing below applies without a pair, so the receive pointers stay null.
  if (table.size() != 2) return;
  // Runs after the main loop. Round 0 fills devices[0].receive and devices[1].peerReceive, round 1
  // the other way round.
  for (size_t d = 0; d < 2; ++d) makeReceiveList(devices[d], *table[d], devices[1 - d], *table[1 - d], listBytes);
  for (size_t d = 0; d < 2; ++d) {
    // Read again because the layout in the first loop ended with its iteration.
    const gpu::RootSignatureLayout layout = gpu::testing::rootSignatureLayout(table[d]->rootSignatures[0].get());
    TableWriter(*table[d], devices[d].heap.get(), layout.parameters[0])
        .setSrv(151, {devices[d].receive.get(), cells / 2, kCellBytes});
  }
}

// An index past the last device gives a default record and no error. The pointers are borrowed: no
// reference is added for the caller.
kldx::DevicePassResources LeastPassResources::resources(size_t device) const {
  kldx::DevicePassResources r;
  if (device >= devices.size()) return r;
  const Device& d = devices[device];
  r.heap = d.heap.get();
  r.samplerHeap = d.samplers.get();
  r.minMip = d.minMip.get();
  r.minMipReadback = d.minMipReadback.get();
  // Rounds up to groups of 32 words: 10 words give 41 / 32 = 1 group, and 33 would give 2.
  r.minMipGroups = (kFeedbackWords + 31) / 32;
  r.pathSpace = d.counter.get();
  r.pathSpaceReadback = d.counterReadback.get();
  r.send = d.send.get();
  r.receive = d.receive.get();
  r.peerReceive = d.peerReceive.get();
  // The same buffer as the current map at register 37, so whatever a pass writes to scratch lands
  // in that map.
  r.scratch = d.currentMap.get();
  r.pathSpaceCapacity = cells;
  return r;
}

}  // namespace kldx_test
