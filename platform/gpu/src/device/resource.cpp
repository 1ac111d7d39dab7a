/*
 * Backs heaps and resources with zeroed host memory that is charged to an adapter segment for as
 * long as it lives. Allocation::make charges and allocates, and the Allocation's destructor undoes
 * both. A committed resource owns such a block, while a placed one points into its heap's bytes
 * and holds a reference on the heap. On top of the bytes a resource keeps its layout, its map
 * count and one atomic state per subresource.
 */
#include "device/resource.h"

#include <sys/mman.h>

#include <cstdlib>
#include <sstream>

namespace gpu {

namespace {

// From this size a block gets pages of its own. The process heap may hand
// back memory it freed earlier, which calloc must clear (and fault in)
// byte by byte before the caller sees it; fresh pages are zero and cost
// nothing until written.
constexpr UINT64 kOwnPagesFrom = UINT64{2} << 20;

// Null on failure by either path. A block of 1 MiB comes from calloc, one of exactly 2 MiB from
// mmap.
BYTE* zeroedBytes(UINT64 size) {
  if (size < kOwnPagesFrom) return static_cast<BYTE*>(std::calloc(1, size));
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : static_cast<BYTE*>(pages);
}

// `size` must be the size the block was allocated with, since it alone decides between free and
// munmap.
void freeBytes(BYTE* bytes, UINT64 size) {
  if (size < kOwnPagesFrom) {
    std::free(bytes);
  } else if (bytes) {
    munmap(bytes, size);
  }
}

}  // namespace

// Takes over bytes already allocated and a charge already made; the destructor gives back both.
Allocation::Allocation(AdapterState& adapter, UINT node, DXGI_MEMORY_SEGMENT_GROUP segment, UINT64 size,
                       BYTE* bytes)
    : adapter_(adapter), node_(node), segment_(segment), size_(size), bytes_(bytes) {}

Allocation::~Allocation() {
  freeBytes(bytes_, size_);
  adapter_.refund(node_, segment_, size_);
}

// Charges before allocating, so a request over the budget touches no memory. If the allocation
// then fails the charge is refunded here, as no Allocation exists to do it.
std::unique_ptr<Allocation> Allocation::make(AdapterState& adapter, UINT node, DXGI_MEMORY_SEGMENT_GROUP segment,
                                             UINT64 size, HRESULT& result) {
  result = adapter.charge(node, segment, size);
  if (FAILED(result)) return nullptr;
  auto* bytes = zeroedBytes(size);
  if (!bytes) {
    adapter.refund(node, segment, size);
    result = E_OUTOFMEMORY;
    return nullptr;
  }
  return std::make_unique<Allocation>(adapter, node, segment, size, bytes);
}

// The base class is initialised first, so memory->size() is read before the pointer is moved away.
// bytes_ then reads the member memory_, which is declared ahead of it.
Heap::Heap(Device& owner, const D3D12_HEAP_DESC& desc, std::unique_ptr<Allocation> memory)
    : DeviceChild(owner, testing::ObjectKind::Heap, memory->size()),
      desc_(desc),
      memory_(std::move(memory)),
      bytes_(memory_->bytes()) {}

// shared_ keeps the other heap, and with it the memory behind bytes_, alive. memory_ stays null,
// so nothing is refunded twice.
Heap::Heap(Device& owner, Heap& shared)
    : DeviceChild(owner, testing::ObjectKind::Heap), desc_(shared.desc_), shared_(&shared), bytes_(shared.bytes_) {}

namespace {

bool isBufferDesc(const D3D12_RESOURCE_DESC& desc) { return desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER; }

std::vector<SubresourceLayout> textureLayoutsOf(const D3D12_RESOURCE_DESC& desc) {
  if (isBufferDesc(desc)) return {};
  return layoutOf(desc, 0, subresourceCountOf(desc), 0).subresources;
}

UINT64 spanOf(const D3D12_RESOURCE_DESC& desc) {
  if (isBufferDesc(desc)) return desc.Width;
  return layoutOf(desc, 0, subresourceCountOf(desc), 0).totalBytes;
}

}  // namespace

// Without `memory`, `heap` must not be null. The initialisers depend on the order of the members:
// bytes_ needs memory_, since the parameter has been moved from by then, and subresourceCount_
// needs textureLayouts_.
Resource::Resource(Device& owner, const D3D12_RESOURCE_DESC& desc, const D3D12_HEAP_PROPERTIES& properties,
                   D3D12_HEAP_FLAGS heapFlags, D3D12_RESOURCE_STATES initialState, std::unique_ptr<Allocation> memory,
                   Heap* heap, UINT64 offset)
    : DeviceChild(owner, testing::ObjectKind::Resource, memory ? memory->size() : 0),
      desc_(desc),
      properties_(properties),
      heapFlags_(heapFlags),
      memory_(std::move(memory)),
      heap_(heap),
      bytes_(memory_ ? memory_->bytes() : heap->bytes() + offset),
      bufferLayout_(isBufferDesc(desc) ? bufferLayoutOf(desc, 0) : SubresourceLayout{}),
      textureLayouts_(textureLayoutsOf(desc)),
      subresourceCount_(isBufferDesc(desc) ? 1 : static_cast<UINT>(textureLayouts_.size())),
      byteSize_(spanOf(desc)),
      address_(isBufferDesc(desc) ? owner.reserveAddresses(desc.Width) : 0),
      firstState_(initialState),
      laterStates_(subresourceCount_ > 1 ? std::make_unique<std::atomic<D3D12_RESOURCE_STATES>[]>(subresourceCount_ - 1)
                                         : nullptr) {
  // Subresource s above 0 lives at index s - 1: a texture with 4 subresources uses firstState_ and
  // three array entries.
  for (UINT s = 1; s < subresourceCount_; ++s) laterStates_[s - 1].store(initialState, std::memory_order_relaxed);
  // Textures have address 0, which here and in the destructor means that there is nothing to
  // register.
  if (address_) owner.registerBuffer(address_, desc.Width, serial());
}

Resource::~Resource() {
  if (address_) owner().unregisterBuffer(address_);
}

// Buffers get the same treatment as textures created for simultaneous access.
ResourceTraits Resource::traits() const {
  return {isBuffer() || (desc_.Flags & D3D12_RESOURCE_FLAG_ALLOW_SIMULTANEOUS_ACCESS) != 0};
}

// Hands out a pointer straight into the resource's bytes, so there is nothing to copy and the
// range is ignored. *data is nulled first, so that each failure leaves it null; a null `data`
// still counts as a mapping.
HRESULT Resource::Map(UINT subresource, const D3D12_RANGE*, void** data) {
  if (data) *data = nullptr;
  const auto refuse = [&](HRESULT hr, const std::string& why) {
    owner().report(D3D12_MESSAGE_CATEGORY_RESOURCE_MANIPULATION, D3D12_MESSAGE_SEVERITY_ERROR,
                   testing::kMessageMapFailed, "ID3D12Resource::Map: " + label() + ": " + why);
    return hr;
  };
  if (owner().removed()) return DXGI_ERROR_DEVICE_REMOVED;
  // A custom heap is judged by its page property, the others by type: upload and readback can be
  // mapped, default cannot.
  const bool cpuVisible = properties_.Type == D3D12_HEAP_TYPE_UPLOAD || properties_.Type == D3D12_HEAP_TYPE_READBACK ||
                          (properties_.Type == D3D12_HEAP_TYPE_CUSTOM &&
                           properties_.CPUPageProperty != D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE);
  if (!cpuVisible) return refuse(E_INVALIDARG, "the resource lies in memory the CPU cannot reach");
  if (subresource >= subresourceCount()) return refuse(E_INVALIDARG, "no such subresource");
  // Asked only once the call would otherwise succeed.
  const HRESULT injected = owner().injectedFailure(testing::Operation::Map);
  if (FAILED(injected)) return refuse(injected, "failure injected by the test");
  ++mapCount_;
  // The CPU may write through the mapping.
  written_ = true;
  if (data) *data = bytes_ + layout(subresource).placed.Offset;
  return S_OK;
}

// One count covers all subresources. An Unmap without a Map before it gets a warning and leaves
// the count at zero.
void Resource::Unmap(UINT subresource, const D3D12_RANGE*) {
  if (subresource >= subresourceCount() || mapCount_.load() <= 0) {
    owner().report(D3D12_MESSAGE_CATEGORY_RESOURCE_MANIPULATION, D3D12_MESSAGE_SEVERITY_WARNING,
                   testing::kMessageBadArgument, "ID3D12Resource::Unmap: " + label() + " is not mapped");
    return;
  }
  --mapCount_;
}

HRESULT Resource::GetHeapProperties(D3D12_HEAP_PROPERTIES* properties, D3D12_HEAP_FLAGS* flags) {
  if (properties) *properties = properties_;
  if (flags) *flags = heapFlags_;
  return S_OK;
}

// `subresource` must be below subresourceCount(). The acquire pairs with the release in
// setState(): a queue that sees a new state also sees what the setting thread wrote before it.
D3D12_RESOURCE_STATES Resource::state(UINT subresource) const {
  return (subresource == 0 ? firstState_ : laterStates_[subresource - 1]).load(std::memory_order_acquire);
}

void Resource::setState(UINT subresource, D3D12_RESOURCE_STATES state) {
  (subresource == 0 ? firstState_ : laterStates_[subresource - 1]).store(state, std::memory_order_release);
}

}  // namespace gpu
