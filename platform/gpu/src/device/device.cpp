/*
 * Creates child objects of the software GPU, answers feature queries and keeps the registries that
 * turn addresses and descriptor handles back into buffers and records. Creation calls check their
 * arguments, log a message for a refused description and hand out the new object. The registries
 * hold raw pointers to heaps, fences and queues, so each of these must be unregistered before it
 * dies. Buffer and descriptor lookups first try a path without the exclusive lock and fall back to
 * the mutex. Removal is final: once removedReason_ leaves S_OK nothing here resets it, registered
 * fences read as complete and the creation methods fail.
 */
#include "device/device.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <iterator>
#include <sstream>
#include <utility>

#include "raytracing/accel.h"
#include "pipeline/command_list.h"
#include "device/descriptor_heap.h"
#include "dxgi/dxgi_objects.h"
#include "device/fence.h"
#include "device/query_heap.h"
#include "device/queue.h"
#include "device/resource.h"
#include "device/shared_object.h"
#include "win32/handle.h"

namespace gpu {
namespace {

// GPU addresses start above 4 GiB so that a zero or truncated address is
// never valid; ranges are 64 KiB aligned with a gap between them.
constexpr UINT64 kFirstAddress = 1ull << 32;
constexpr UINT64 kAddressAlignment = 1ull << 16;

// Both the feature level query and D3D12CreateDevice take their upper bound from here, so a level
// reported as supported is also one a device can be created with.
D3D_FEATURE_LEVEL highestLevel(const AdapterConfig& c) {
  return c.raytracingTier >= D3D12_RAYTRACING_TIER_1_1 ? D3D_FEATURE_LEVEL_12_2 : D3D_FEATURE_LEVEL_12_1;
}

}  // namespace

// accel_ receives a device still under construction. Being the last member declared, it is built
// after all the others and destroyed before them.
Device::Device(std::shared_ptr<AdapterState> adapter, D3D_FEATURE_LEVEL level)
    : adapter_(std::move(adapter)),
      level_(level),
      nextAddress_(kFirstAddress),
      accel_(std::make_unique<AccelRegistry>(*this)) {}

Device::~Device() {
  // Entries still pending go with their records; the map goes too.
  const SettledBuffers leftover(pendingBuffers_.exchange(nullptr, std::memory_order_acquire));
}

HRESULT Device::SetName(LPCWSTR name) {
  std::lock_guard lock(nameMutex_);
  name_ = narrow(name);
  return S_OK;
}

// Takes nameMutex_, so it must not be called with that lock held. The name is copied out under the
// lock because SetName may replace it at any moment.
std::string Device::label() const {
  std::lock_guard lock(nameMutex_);
  return name_.empty() ? "unnamed device" : "'" + name_ + "'";
}

void Device::report(D3D12_MESSAGE_CATEGORY category, D3D12_MESSAGE_SEVERITY severity, testing::MessageId id,
                    const std::string& text) {
  messages_.add(category, severity, static_cast<D3D12_MESSAGE_ID>(id), text);
}

// Logs "call: why" as an error and returns the code to pass on, so a failed check in a creation
// method is a single return statement.
HRESULT Device::refuse(const char* call, const std::string& why) {
  report(D3D12_MESSAGE_CATEGORY_STATE_CREATION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageInvalidDescription,
         std::string(call) + ": " + why);
  return E_INVALIDARG;
}

// Each creation must be matched by an objectDestroyed with the same kind and byte count; the
// totals are unsigned and would wrap below zero. Count and bytes are separate atomics, so a reader
// may briefly see one updated without the other.
void Device::objectCreated(testing::ObjectKind kind, UINT64 bytes) {
  liveObjects_[static_cast<size_t>(kind)] += 1;
  liveBytes_[static_cast<size_t>(kind)] += bytes;
}

void Device::objectDestroyed(testing::ObjectKind kind, UINT64 bytes) {
  liveObjects_[static_cast<size_t>(kind)] -= 1;
  liveBytes_[static_cast<size_t>(kind)] -= bytes;
}

// Rounds the size up to 64 KiB and leaves another 64 KiB unused behind it. A size of 0 or 1 spans
// 65536 and moves nextAddress_ by 131072; a size of 65537 spans 131072 and moves it by 196608. The
// single fetch_add gives concurrent callers separate ranges without a lock.
D3D12_GPU_VIRTUAL_ADDRESS Device::reserveAddresses(UINT64 size) {
  const UINT64 span = (std::max<UINT64>(size, 1) + kAddressAlignment - 1) / kAddressAlignment * kAddressAlignment;
  return nextAddress_.fetch_add(span + kAddressAlignment);
}

// Pushes the buffer onto a lock-free list instead of inserting it into the map. The one-entry map
// exists to allocate the node here, outside the lock; settling then just links that node into
// buffers_.
void Device::registerBuffer(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64 size, UINT64 serial) {
  BufferMap made;
  made.emplace(address, BufferRange{address + size, serial});
  auto* pending = new PendingBuffer{made.extract(made.begin()), pendingBuffers_.load(std::memory_order_relaxed)};
  // A failed exchange writes the current head into pending->next, so the loop needs no body. The
  // release order publishes the node's contents to the thread that takes the list with an
  // acquiring exchange.
  while (!pendingBuffers_.compare_exchange_weak(pending->next, pending, std::memory_order_release,
                                                std::memory_order_relaxed)) {
  }
  // Whoever finds the map free brings it up to date, so that few entries
  // wait for a lookup; nobody waits for it here.
  SettledBuffers settled;
  // The lock lives as long as the if statement, while settled is declared before it, so the
  // records are freed with the lock already released.
  if (const std::unique_lock lock(addressMutex_, std::try_to_lock); lock.owns_lock()) settled = settlePendingBuffers();
}

// The exchange moves first on to the next record before the old one is deleted, so no freed record
// is read. Records of a settled list have an empty entry by then; in the destructor's list the
// entry is freed along with its record.
void Device::FreeSettled::operator()(PendingBuffer* first) const {
  while (first) delete std::exchange(first, first->next);
}

Device::SettledBuffers Device::settlePendingBuffers() const {
  // Read first: a lookup with nothing pending leaves the list's line shared.
  if (!pendingBuffers_.load(std::memory_order_relaxed)) return {};
  // Takes the whole list in one step. A buffer pushed after this exchange stays pending for the
  // next call.
  SettledBuffers settled(pendingBuffers_.exchange(nullptr, std::memory_order_acquire));
  // Addresses are handed out in increasing order and never twice
  // (reserveAddresses): each entry is new, and taken newest first each
  // mostly lies just before the one inserted before it.
  auto hint = buffers_.end();
  // If A, B and C were registered in ascending order, the list reads C, B, A: C goes in at the
  // end, B before C and A before B, each right at its hint, so no search from the root is needed.
  // The entry is moved out, but the record stays in the list for the caller to free.
  for (PendingBuffer* p = settled.get(); p; p = p->next) hint = buffers_.insert(hint, std::move(p->entry));
  return settled;
}

// Settles first, because the buffer may still be on the pending list, where the search of the map
// would miss it and leave a dead entry to be added later.
void Device::unregisterBuffer(D3D12_GPU_VIRTUAL_ADDRESS address) {
  UINT64 end = address;
  // Freed once the lock is left.
  BufferMap::node_type gone;
  // Declared outside the locked block, so the records too are freed after the lock is released.
  SettledBuffers settled;
  {
    std::lock_guard lock(addressMutex_);
    settled = settlePendingBuffers();
    if (const auto it = buffers_.find(address); it != buffers_.end()) {
      end = it->second.end;
      gone = buffers_.extract(it);
    }
  }
  // For an address that was never registered, end still equals address and the range passed on is
  // empty.
  accel_->forget(address, end);
}

// Tries under the shared lock first, so that threads can look up side by side, and takes the
// exclusive lock when there are pending entries to move into the map.
std::pair<UINT64, UINT64> Device::bufferAt(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64 size) const {
  const auto find = [&]() -> std::pair<UINT64, UINT64> {
    // upper_bound gives the first buffer starting beyond the address, so the one before it is the
    // only candidate; when there is none before it, every buffer starts higher.
    auto it = buffers_.upper_bound(address);
    if (it == buffers_.begin()) return {0, 0};
    --it;
    // Comparing with the bytes left avoids the overflow that address + size could have, and the
    // first test keeps the subtraction from going below zero. In a buffer of 256 bytes, offset 240
    // with size 16 fits and returns offset 240, while size 17 gives serial 0.
    if (address >= it->second.end || size > it->second.end - address) return {0, 0};
    return {it->second.serial, address - it->first};
  };
  {
    // A registration that happened before this lookup is either still
    // pending or in the map, whose settling ended before the shared lock.
    const std::shared_lock lock(addressMutex_);
    if (!pendingBuffers_.load(std::memory_order_relaxed)) return find();
  }
  SettledBuffers settled;  // freed after the lock is left
  const std::lock_guard lock(addressMutex_);
  // Another thread may have settled the list between the two locks; this call then moves nothing
  // and the search still sees an up-to-date map.
  settled = settlePendingBuffers();
  return find();
}

// Heaps are keyed by the address of their first record, with end exclusive, so that descriptorAt
// can find the heap around a handle by its nearest lower start.
void Device::registerDescriptorHeap(DescriptorHeap* heap, SIZE_T begin, SIZE_T end) {
  std::lock_guard lock(descriptorMutex_);
  descriptorHeaps_[begin] = HeapRange{end, heap};
}

void Device::unregisterDescriptorHeap(SIZE_T begin) {
  std::lock_guard lock(descriptorMutex_);
  descriptorHeaps_.erase(begin);
  // The cached entry must go together with the map entry, or a later lookup would be given a
  // destroyed heap. Both happen under one lock, so no lookup can put the heap back in between.
  if (lastHeap_.begin.load(std::memory_order_relaxed) == begin) setLastHeap(0, 0, nullptr);
}

// The reading side of the sequence lock. Null does not mean that no heap holds the handle: it also
// covers an entry that is being written or changed during the read, and the caller then asks the
// map.
DescriptorHeap* Device::lastHeapHolding(SIZE_T handle) const {
  const UINT64 version = lastHeap_.version.load(std::memory_order_acquire);
  if (version & 1) return nullptr;
  // Acquiring loads: a field a writer has changed brings its odd version
  // with it, and the version is read again only after the fields.
  const SIZE_T begin = lastHeap_.begin.load(std::memory_order_acquire);
  const SIZE_T end = lastHeap_.end.load(std::memory_order_acquire);
  DescriptorHeap* heap = lastHeap_.heap.load(std::memory_order_acquire);
  // Equal even versions before and after mean that begin, end and heap belong to the same entry.
  // Without this test a new begin could be paired with the old heap.
  if (lastHeap_.version.load(std::memory_order_relaxed) != version) return nullptr;
  return handle >= begin && handle < end ? heap : nullptr;
}

// Moves the version from, say, 4 to 5 while the fields change and to 6 when they are complete.
// Plain loads and stores are enough for the version since descriptorMutex_ admits one writer at a
// time.
void Device::setLastHeap(SIZE_T begin, SIZE_T end, DescriptorHeap* heap) {
  const UINT64 version = lastHeap_.version.load(std::memory_order_relaxed);
  lastHeap_.version.store(version + 1, std::memory_order_relaxed);
  // Releasing stores: a reader that sees one of them sees the odd version.
  lastHeap_.begin.store(begin, std::memory_order_release);
  lastHeap_.end.store(end, std::memory_order_release);
  lastHeap_.heap.store(heap, std::memory_order_release);
  lastHeap_.version.store(version + 2, std::memory_order_release);
}

// Finds the heap through the cached entry or, failing that, the map, then checks that the handle
// is the start of a record and the heap has the expected type. The pointer returned is into the
// heap's own array and is good only while the heap lives.
Descriptor* Device::descriptorAt(D3D12_CPU_DESCRIPTOR_HANDLE handle, D3D12_DESCRIPTOR_HEAP_TYPE type,
                                 const char* call) {
  // A heap is unregistered only as it goes, and writing into a heap that is
  // going is the caller's fault, so a record found without the lock is as
  // good as one found under it.
  DescriptorHeap* heap = lastHeapHolding(handle.ptr);
  if (!heap) {
    std::lock_guard lock(descriptorMutex_);
    auto it = descriptorHeaps_.upper_bound(handle.ptr);
    // The heap with the nearest start at or below the handle is the candidate, and the handle must
    // also lie before its end; a handle between two heaps fails here.
    if (it != descriptorHeaps_.begin() && handle.ptr < std::prev(it)->second.end) {
      --it;
      heap = it->second.heap;
      // Remembered even if the type or alignment check below then fails, since the entry states
      // just which heap covers the range.
      setLastHeap(it->first, it->second.end, heap);
    }
  }
  // A handle inside a heap but not a multiple of the increment from its start points into the
  // middle of a record, and at() would silently round it down.
  if (heap && (handle.ptr - heap->begin()) % kDescriptorIncrement == 0 && heap->type() == type) {
    return &heap->at(handle.ptr);
  }
  report(D3D12_MESSAGE_CATEGORY_STATE_SETTING, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageDescriptorInvalid,
         std::string(call) + ": the descriptor handle is not a slot of a descriptor heap of the right type");
  return nullptr;
}

void Device::registerFence(Fence* fence) {
  std::lock_guard lock(syncMutex_);
  fences_.insert(fence);
  // remove() sets the reason before it takes syncMutex_. A fence registered before remove() walks
  // the set is signalled there, and one registered later sees removed() here, so no fence is left
  // waiting. signal runs under the lock and must not come back to register or unregister a fence.
  if (removed()) fence->signal(UINT64_MAX);
}

void Device::unregisterFence(Fence* fence) {
  std::lock_guard lock(syncMutex_);
  fences_.erase(fence);
}

void Device::registerQueue(Queue* queue) {
  std::lock_guard lock(syncMutex_);
  queues_.insert(queue);
}

void Device::unregisterQueue(Queue* queue) {
  std::lock_guard lock(syncMutex_);
  queues_.erase(queue);
}

// Counts down the fault set for this kind of operation. After failNth with n = 3 the countdown
// goes 2, 1, 0: two calls succeed, the third returns the result, and the fault is erased so that
// the fourth succeeds again.
HRESULT Device::injectedFailure(testing::Operation operation) {
  // Objects are made by the thousand, and failures are set by tests alone.
  if (!faultsSet_.load(std::memory_order_acquire)) return S_OK;
  std::lock_guard lock(faultMutex_);
  const auto it = faults_.find(operation);
  if (it == faults_.end() || --it->second.countdown > 0) return S_OK;
  const HRESULT result = it->second.result;
  faults_.erase(it);
  // Stored under faultMutex_, as in failNth, so that the flag follows the map's changes in their
  // order.
  faultsSet_.store(!faults_.empty(), std::memory_order_release);
  return result;
}

// Cannot run backwards: the clock is steady and linkNanoseconds_ is only ever added to.
UINT64 Device::timestamp() const {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<UINT64>(std::chrono::nanoseconds(now).count()) + linkNanoseconds_.load();
}

// Charges the virtual time of a copy between nodes without making anyone wait. A pair with no
// speed set costs nothing; 1,000,000 bytes at 1e9 bytes per second add 1,000,000 ns to later
// timestamps.
void Device::crossLink(UINT from, UINT to, UINT64 bytes) {
  if (from == to) return;
  double speed = 0;
  {
    std::lock_guard lock(linkMutex_);
    const auto found = linkSpeeds_.find({from, to});
    if (found != linkSpeeds_.end()) speed = found->second;
  }
  if (speed > 0) linkNanoseconds_ += static_cast<UINT64>(static_cast<double>(bytes) / speed * 1e9);
}

// The key is ordered, so each direction has its own speed. A speed of zero or less turns the
// charge off for that direction.
void Device::setNodeLinkSpeed(UINT from, UINT to, double bytesPerSecond) {
  std::lock_guard lock(linkMutex_);
  linkSpeeds_[{from, to}] = bytesPerSecond;
}

// Replaces a fault already set for the operation, restarting its countdown; n = 0 withdraws it.
void Device::failNth(testing::Operation operation, UINT n, HRESULT result) {
  std::lock_guard lock(faultMutex_);
  if (n == 0) {
    faults_.erase(operation);
  } else {
    faults_[operation] = Fault{n, result};
  }
  faultsSet_.store(!faults_.empty(), std::memory_order_release);
}

// The first reason wins: the exchange succeeds only while the reason is still S_OK, so later
// calls, also from other threads, return without a second message or signal.
void Device::remove(HRESULT reason) {
  HRESULT expected = S_OK;
  if (!removedReason_.compare_exchange_strong(expected, reason)) return;
  std::ostringstream text;
  text << "the device " << label() << " was removed, reason 0x" << std::hex << std::uppercase
       << static_cast<UINT>(reason);
  report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageDeviceRemoved, text.str());
  std::vector<TrackedObject*> queues;
  {
    std::lock_guard lock(syncMutex_);
    // Fences of a removed device read as complete for every value.
    for (Fence* f : fences_) f->signal(UINT64_MAX);
    // Queues are taken by serial and held past the lock, so that none goes away before dropPending
    // reaches it; one that can no longer be acquired is skipped. dropPending and endUse run
    // outside syncMutex_, since a path from them to unregisterQueue would otherwise deadlock.
    for (Queue* q : queues_) {
      if (TrackedObject* held = TrackedObject::acquire(q->serial())) queues.push_back(held);
    }
  }
  for (TrackedObject* q : queues) {
    static_cast<Queue*>(q)->dropPending();
    // Gives back the hold taken by acquire; each queue in the vector needs exactly one.
    q->endUse();
  }
}

// With removeAtSubmission(2, reason), the first call leaves 1 and the second reaches 0 and removes
// the device. The counter then stays at 0 and later calls do nothing. remove() is called after
// faultMutex_ is released, so the two locks are not nested.
void Device::countSubmission() {
  HRESULT reason = S_OK;
  {
    std::lock_guard lock(faultMutex_);
    if (removeAtSubmission_ > 0 && --removeAtSubmission_ == 0) reason = removeAtSubmissionReason_;
  }
  if (reason != S_OK) remove(reason);
}

// Replaces an earlier setting and counts from the next submission; n = 0 cancels it.
void Device::removeAtSubmission(UINT n, HRESULT reason) {
  std::lock_guard lock(faultMutex_);
  removeAtSubmission_ = n;
  removeAtSubmissionReason_ = reason;
}

// Does not look at journalOn_, so an entry is kept whatever the switch says.
void Device::journalAdd(std::string entry) {
  std::lock_guard lock(journalMutex_);
  journal_.push_back(std::move(entry));
}

// Returns a copy, which stays unchanged while other threads add entries.
std::vector<std::string> Device::journal() const {
  std::lock_guard lock(journalMutex_);
  return journal_;
}

void Device::clearJournal() {
  std::lock_guard lock(journalMutex_);
  journal_.clear();
}

UINT64 Device::liveObjects(testing::ObjectKind kind) const { return liveObjects_[static_cast<size_t>(kind)].load(); }
UINT64 Device::liveBytes(testing::ObjectKind kind) const { return liveBytes_[static_cast<size_t>(kind)].load(); }

// Mask 0 is accepted as the default. On two nodes, mask 4 shifted right by 2 leaves 1 and is
// refused as naming a node that does not exist; mask 3 passes unless singleNode asks for exactly
// one bit.
bool Device::validNodeMask(UINT mask, bool singleNode) const {
  if (mask == 0) return true;
  if (mask >> adapter_->nodeCount()) return false;
  return !singleNode || std::has_single_bit(mask);
}

UINT Device::GetNodeCount() { return adapter_->nodeCount(); }

LUID Device::GetAdapterLuid() { return adapter_->config().luid; }

HRESULT Device::GetDeviceRemovedReason() { return removedReason_.load(); }

// The size must match the feature's structure exactly, which is what makes the casts below valid.
// Some structures are read as well as written, so the caller fills in their input fields first.
HRESULT Device::CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT dataSize) {
  if (!data) return E_INVALIDARG;
  const AdapterConfig& c = adapter_->config();
  switch (feature) {
    case D3D12_FEATURE_D3D12_OPTIONS5: {
      if (dataSize != sizeof(D3D12_FEATURE_DATA_D3D12_OPTIONS5)) return E_INVALIDARG;
      auto* o = static_cast<D3D12_FEATURE_DATA_D3D12_OPTIONS5*>(data);
      *o = D3D12_FEATURE_DATA_D3D12_OPTIONS5{FALSE, D3D12_RENDER_PASS_TIER_0, c.raytracingTier};
      return S_OK;
    }
    case D3D12_FEATURE_ROOT_SIGNATURE: {
      if (dataSize != sizeof(D3D12_FEATURE_DATA_ROOT_SIGNATURE)) return E_INVALIDARG;
      auto* r = static_cast<D3D12_FEATURE_DATA_ROOT_SIGNATURE*>(data);
      if (r->HighestVersion != D3D_ROOT_SIGNATURE_VERSION_1_0 && r->HighestVersion != D3D_ROOT_SIGNATURE_VERSION_1_1) {
        return E_INVALIDARG;
      }
      // The caller states the highest version it knows and gets back the lower of that and the
      // adapter's: asking for 1.1 on an adapter with 1.0 gives 1.0.
      r->HighestVersion = std::min(r->HighestVersion, adapter_->config().rootSignatureVersion);
      return S_OK;
    }
    case D3D12_FEATURE_ARCHITECTURE:
    case D3D12_FEATURE_ARCHITECTURE1: {
      const bool first = feature == D3D12_FEATURE_ARCHITECTURE;
      if (dataSize != (first ? sizeof(D3D12_FEATURE_DATA_ARCHITECTURE) : sizeof(D3D12_FEATURE_DATA_ARCHITECTURE1))) {
        return E_INVALIDARG;
      }
      // The older structure has the same leading fields as ARCHITECTURE1 and lacks just
      // IsolatedMMU. That field is written for the newer query alone, as it would lie past the end
      // of the older caller's data.
      auto* a = static_cast<D3D12_FEATURE_DATA_ARCHITECTURE1*>(data);
      if (a->NodeIndex >= adapter_->nodeCount()) return E_INVALIDARG;
      a->TileBasedRenderer = FALSE;
      a->UMA = c.uma ? TRUE : FALSE;
      a->CacheCoherentUMA = a->UMA;
      if (!first) a->IsolatedMMU = TRUE;
      return S_OK;
    }
    case D3D12_FEATURE_FEATURE_LEVELS: {
      if (dataSize != sizeof(D3D12_FEATURE_DATA_FEATURE_LEVELS)) return E_INVALIDARG;
      auto* f = static_cast<D3D12_FEATURE_DATA_FEATURE_LEVELS*>(data);
      if (f->NumFeatureLevels == 0 || !f->pFeatureLevelsRequested) return E_INVALIDARG;
      // The requested list may be in any order. With 12_1 as the adapter's highest, the list 11_0,
      // 12_2, 12_1 sets best to 11_0, passes over 12_2 and ends at 12_1; if no level qualifies,
      // best stays zero and the query is unsupported.
      D3D_FEATURE_LEVEL best{};
      for (UINT i = 0; i < f->NumFeatureLevels; ++i) {
        const D3D_FEATURE_LEVEL l = f->pFeatureLevelsRequested[i];
        if (l <= highestLevel(c) && l > best) best = l;
      }
      if (best == D3D_FEATURE_LEVEL{}) return DXGI_ERROR_UNSUPPORTED;
      f->MaxSupportedFeatureLevel = best;
      return S_OK;
    }
    default:
      return E_INVALIDARG;
  }
}

// Sets the order most creation methods here follow: clear the output, refuse on a removed device,
// check the arguments, then take an injected failure. A call with bad arguments thus uses up no
// countdown. A null output pointer comes last and gives S_FALSE, so a caller can test the
// arguments without creating anything.
HRESULT Device::CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid, void** queue) {
  constexpr const char* kCall = "ID3D12Device::CreateCommandQueue";
  if (queue) *queue = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  if (!desc) return refuse(kCall, "no description");
  if (desc->Type != D3D12_COMMAND_LIST_TYPE_DIRECT && desc->Type != D3D12_COMMAND_LIST_TYPE_COMPUTE &&
      desc->Type != D3D12_COMMAND_LIST_TYPE_COPY) {
    return refuse(kCall, "queues are direct, compute or copy");
  }
  if (!validNodeMask(desc->NodeMask, true)) return refuse(kCall, "the node mask names no single node of the device");
  if (const HRESULT hr = injectedFailure(testing::Operation::CreateCommandObject); FAILED(hr)) return hr;
  if (!queue) return S_FALSE;
  return handOut(new Queue(*this, *desc), riid, queue);
}

HRESULT Device::CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid, void** allocator) {
  constexpr const char* kCall = "ID3D12Device::CreateCommandAllocator";
  if (allocator) *allocator = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  if (type != D3D12_COMMAND_LIST_TYPE_DIRECT && type != D3D12_COMMAND_LIST_TYPE_COMPUTE &&
      type != D3D12_COMMAND_LIST_TYPE_COPY) {
    return refuse(kCall, "allocators are direct, compute or copy");
  }
  if (const HRESULT hr = injectedFailure(testing::Operation::CreateCommandObject); FAILED(hr)) return hr;
  if (!allocator) return S_FALSE;
  return handOut(new CommandAllocator(*this, type), riid, allocator);
}

HRESULT Device::CreateCommandList(UINT nodeMask, D3D12_COMMAND_LIST_TYPE type, ID3D12CommandAllocator* allocator,
                                  ID3D12PipelineState*, REFIID riid, void** list) {
  constexpr const char* kCall = "ID3D12Device::CreateCommandList";
  if (list) *list = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  auto* a = implOf<CommandAllocator>(allocator);
  // Checked first, since the lines below use the allocator and the new list is built on it. The
  // list's type must equal the allocator's.
  if (!a || a->type() != type) return refuse(kCall, "the allocator is missing or of another type");
  if (!validNodeMask(nodeMask, true)) return refuse(kCall, "the node mask names no single node of the device");
  // An allocator serves one recording list at a time, so it is refused while any list on it is
  // open.
  if (a->openLists.load() > 0) return refuse(kCall, "another list is recording on " + a->label());
  if (const HRESULT hr = injectedFailure(testing::Operation::CreateCommandObject); FAILED(hr)) return hr;
  if (!list) return S_FALSE;
  return handOut(new CommandList(*this, type, nodeMask, *a), riid, list);
}

HRESULT Device::CreateFence(UINT64 initialValue, D3D12_FENCE_FLAGS flags, REFIID riid, void** fence) {
  if (fence) *fence = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  // Any bit outside the two sharing flags is refused, which also keeps the flags that
  // CreateSharedHandle later tests to known values.
  if (flags & ~(D3D12_FENCE_FLAG_SHARED | D3D12_FENCE_FLAG_SHARED_CROSS_ADAPTER)) {
    return refuse("ID3D12Device::CreateFence", "unknown fence flags");
  }
  if (const HRESULT hr = injectedFailure(testing::Operation::CreateFence); FAILED(hr)) return hr;
  if (!fence) return S_FALSE;
  return handOut(new Fence(*this, initialValue, flags), riid, fence);
}

HRESULT Device::CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid, void** heap) {
  constexpr const char* kCall = "ID3D12Device::CreateDescriptorHeap";
  if (heap) *heap = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  if (!desc) return refuse(kCall, "no description");
  // A range test, relying on the heap types being numbered consecutively from CBV_SRV_UAV to DSV.
  if (desc->Type < D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || desc->Type > D3D12_DESCRIPTOR_HEAP_TYPE_DSV) {
    return refuse(kCall, "unknown heap type");
  }
  if (desc->NumDescriptors == 0) return refuse(kCall, "a heap holds at least one descriptor");
  const bool visible = desc->Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
  if (visible && desc->Type != D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV &&
      desc->Type != D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER) {
    return refuse(kCall, "only CBV/SRV/UAV and sampler heaps can be shader visible");
  }
  // The limit of 2048 applies to shader-visible sampler heaps; a sampler heap that is not visible,
  // like the other types, may hold up to 1,000,000.
  if ((desc->Type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER && visible && desc->NumDescriptors > 2048) ||
      desc->NumDescriptors > 1000000) {
    return refuse(kCall, "too many descriptors");
  }
  if (!validNodeMask(desc->NodeMask, true)) return refuse(kCall, "the node mask names no single node of the device");
  if (const HRESULT hr = injectedFailure(testing::Operation::CreateDescriptorHeap); FAILED(hr)) return hr;
  if (!heap) return S_FALSE;
  return handOut(new DescriptorHeap(*this, *desc), riid, heap);
}

// One size serves every heap type, because each slot is a whole Descriptor record whatever view it
// holds.
UINT Device::GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE) { return kDescriptorIncrement; }

HRESULT Device::CreateQueryHeap(const D3D12_QUERY_HEAP_DESC* desc, REFIID riid, void** heap) {
  constexpr const char* kCall = "ID3D12Device::CreateQueryHeap";
  if (heap) *heap = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  if (!desc || desc->Type != D3D12_QUERY_HEAP_TYPE_TIMESTAMP || desc->Count == 0) {
    return refuse(kCall, "only timestamp heaps with at least one query are supported");
  }
  if (!validNodeMask(desc->NodeMask, true)) return refuse(kCall, "the node mask names no single node of the device");
  if (!heap) return S_FALSE;
  return handOut(new QueryHeap(*this, *desc), riid, heap);
}

HRESULT Device::CreateSharedHandle(ID3D12DeviceChild* object, const SECURITY_ATTRIBUTES*, DWORD, LPCWSTR name,
                                   HANDLE* handle) {
  constexpr const char* kCall = "ID3D12Device::CreateSharedHandle";
  if (!handle) return E_INVALIDARG;
  *handle = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  // Stays false for an object of any other kind, so that case and an object created without a
  // sharing flag end in the same refusal below. The access mask and security attributes are not
  // used.
  bool shareable = false;
  IUnknown* identity = nullptr;
  if (auto* f = implOf<Fence>(object)) {
    shareable = f->flags() & (D3D12_FENCE_FLAG_SHARED | D3D12_FENCE_FLAG_SHARED_CROSS_ADAPTER);
    identity = f->identity();
  } else if (auto* h = implOf<Heap>(object)) {
    shareable = h->desc().Flags & (D3D12_HEAP_FLAG_SHARED | D3D12_HEAP_FLAG_SHARED_CROSS_ADAPTER);
    identity = h->identity();
  } else if (auto* r = implOf<Resource>(object)) {
    shareable = r->heapFlags() & (D3D12_HEAP_FLAG_SHARED | D3D12_HEAP_FLAG_SHARED_CROSS_ADAPTER);
    identity = r->identity();
  }
  if (!shareable) {
    report(D3D12_MESSAGE_CATEGORY_STATE_CREATION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageNotShareable,
           std::string(kCall) + ": only fences, heaps and committed resources created as shared can be shared");
    return E_INVALIDARG;
  }
  *handle = win32::openHandle(std::make_shared<SharedObject>(identity, name ? std::wstring(name) : std::wstring()));
  return S_OK;
}

HRESULT Device::OpenSharedHandle(HANDLE handle, REFIID riid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  const auto shared = win32::handleObjectAs<SharedObject>(handle);
  if (!shared) {
    return refuse("ID3D12Device::OpenSharedHandle", "the handle names no shared GPU object");
  }
  // Fences and heaps opened on another device become that device's own
  // objects over the shared value or bytes; committed resources are handed
  // out as they are.
  IUnknown* o = shared->object.get();
  if (auto* f = implOf<Fence>(o); f && !f->ownedBy(*this)) return handOut(new Fence(*this, *f), riid, object);
  if (auto* h = implOf<Heap>(o); h && !h->ownedBy(*this)) return handOut(new Heap(*this, *h), riid, object);
  // Reached by a resource on any device, and by a fence or heap opened on the device that owns it,
  // which therefore gets the very object that was shared.
  return o->QueryInterface(riid, object);
}

// The InfoQueue face forwards to the message log.
HRESULT Device::GetMessage(UINT64 index, D3D12_MESSAGE* message, SIZE_T* length) {
  return messages_.getMessage(index, message, length);
}
UINT64 Device::GetNumStoredMessages() { return messages_.count(); }
void Device::ClearStoredMessages() { messages_.clear(); }
HRESULT Device::AddStorageFilterEntries(const D3D12_INFO_QUEUE_FILTER* filter) {
  return messages_.addFilterEntries(filter);
}
// Passes a null filter, so PushStorageFilter(nullptr) has the same effect.
HRESULT Device::PushEmptyStorageFilter() { return messages_.pushFilter(nullptr); }
HRESULT Device::PushStorageFilter(const D3D12_INFO_QUEUE_FILTER* filter) { return messages_.pushFilter(filter); }
void Device::PopStorageFilter() { messages_.popFilter(); }
UINT Device::GetStorageFilterStackSize() { return messages_.filterStackSize(); }
HRESULT Device::SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY severity, BOOL enable) {
  return messages_.setBreakOnSeverity(severity, enable);
}
BOOL Device::GetBreakOnSeverity(D3D12_MESSAGE_SEVERITY severity) { return messages_.breakOnSeverity(severity); }
HRESULT Device::RegisterMessageCallback(D3D12MessageFunc callback, D3D12_MESSAGE_CALLBACK_FLAGS flags, void* context,
                                        DWORD* cookie) {
  return messages_.registerCallback(callback, flags, context, cookie);
}
HRESULT Device::UnregisterMessageCallback(DWORD cookie) { return messages_.unregisterCallback(cookie); }

// The output is cleared before the state is tested, so a caller that ignores the error reads an
// empty record. Data is given out only after the device has been removed.
HRESULT Device::GetAutoBreadcrumbsOutput1(D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1* output) {
  if (!output) return E_INVALIDARG;
  *output = D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1{};
  if (!removed()) return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
  dred_.breadcrumbs(*output);
  return S_OK;
}

HRESULT Device::GetPageFaultAllocationOutput1(D3D12_DRED_PAGE_FAULT_OUTPUT1* output) {
  if (!output) return E_INVALIDARG;
  *output = D3D12_DRED_PAGE_FAULT_OUTPUT1{};
  if (!removed()) return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
  dred_.pageFault(*output);
  return S_OK;
}

}  // namespace gpu

// Without an adapter the first system adapter is used. Levels below 11_0 are invalid arguments,
// while a level above the adapter's highest is merely unsupported. A null device pointer gives
// S_FALSE once these checks pass, which lets a caller probe for support.
HRESULT D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimumLevel, REFIID riid, void** device) {
  if (device) *device = nullptr;
  std::shared_ptr<gpu::AdapterState> state;
  if (adapter) {
    ComPtr<IDXGIAdapter> dxgi;
    if (FAILED(adapter->QueryInterface(IDXGIAdapter::iid, reinterpret_cast<void**>(dxgi.put())))) return E_INVALIDARG;
    // Another implementation of IDXGIAdapter has no AdapterState to share, so it is refused. The
    // device keeps the shared state and not the adapter object, which may be released after this
    // call.
    auto* ours = dynamic_cast<gpu::Adapter*>(dxgi.get());
    if (!ours) return E_INVALIDARG;
    state = ours->state();
  } else {
    const auto adapters = gpu::systemAdapters();
    if (adapters.empty()) return DXGI_ERROR_UNSUPPORTED;
    state = adapters.front();
  }
  if (minimumLevel < D3D_FEATURE_LEVEL_11_0) return E_INVALIDARG;
  if (minimumLevel > gpu::highestLevel(state->config())) return DXGI_ERROR_UNSUPPORTED;
  if (!device) return S_FALSE;
  return gpu::handOut(new gpu::Device(state, minimumLevel), riid, device);
}
