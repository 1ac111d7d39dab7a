#pragma once
// The software GPU's device: creation of every child object, descriptors,
// feature queries, the info queue, GPU addresses, and the test hooks of
// gpu/testing.h.

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "dxgi/adapters.h"
#include "com_object.h"
#include "dred.h"
#include "gpu/testing.h"
#include "message_log.h"

namespace gpu {

class AccelRegistry;
class Fence;
class Queue;
class Resource;
class DescriptorHeap;
struct Descriptor;

class Device final : public ComObject<ID3D12Device5, ID3D12InfoQueue1, ID3D12DeviceRemovedExtendedData1> {
 public:
  Device(std::shared_ptr<AdapterState> adapter, D3D_FEATURE_LEVEL level);
  ~Device() override;

  // ID3D12Object
  HRESULT SetName(LPCWSTR name) override;

  // ID3D12Device
  UINT GetNodeCount() override;
  HRESULT CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid, void** queue) override;
  HRESULT CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid, void** allocator) override;
  HRESULT CreateCommandList(UINT nodeMask, D3D12_COMMAND_LIST_TYPE type, ID3D12CommandAllocator* allocator,
                            ID3D12PipelineState* initialState, REFIID riid, void** list) override;
  HRESULT CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT dataSize) override;
  HRESULT CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid, void** heap) override;
  UINT GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE type) override;
  void CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc,
                                D3D12_CPU_DESCRIPTOR_HANDLE destination) override;
  void CreateShaderResourceView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                D3D12_CPU_DESCRIPTOR_HANDLE destination) override;
  void CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource* counter,
                                 const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                                 D3D12_CPU_DESCRIPTOR_HANDLE destination) override;
  void CreateRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                              D3D12_CPU_DESCRIPTOR_HANDLE destination) override;
  void CreateDepthStencilView(ID3D12Resource* resource, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                              D3D12_CPU_DESCRIPTOR_HANDLE destination) override;
  void CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE destination) override;
  D3D12_RESOURCE_ALLOCATION_INFO GetResourceAllocationInfo(UINT visibleMask, UINT numDescs,
                                                           const D3D12_RESOURCE_DESC* descs) override;
  HRESULT CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heapProperties, D3D12_HEAP_FLAGS heapFlags,
                                  const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES initialState,
                                  const D3D12_CLEAR_VALUE* optimizedClearValue, REFIID riid,
                                  void** resource) override;
  HRESULT CreateHeap(const D3D12_HEAP_DESC* desc, REFIID riid, void** heap) override;
  HRESULT CreatePlacedResource(ID3D12Heap* heap, UINT64 heapOffset, const D3D12_RESOURCE_DESC* desc,
                               D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE* optimizedClearValue,
                               REFIID riid, void** resource) override;
  HRESULT CreateSharedHandle(ID3D12DeviceChild* object, const SECURITY_ATTRIBUTES* attributes, DWORD access,
                             LPCWSTR name, HANDLE* handle) override;
  HRESULT OpenSharedHandle(HANDLE handle, REFIID riid, void** object) override;
  HRESULT CreateFence(UINT64 initialValue, D3D12_FENCE_FLAGS flags, REFIID riid, void** fence) override;
  HRESULT GetDeviceRemovedReason() override;
  void GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT firstSubresource, UINT numSubresources,
                             UINT64 baseOffset, D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* numRows,
                             UINT64* rowSizeInBytes, UINT64* totalBytes) override;
  HRESULT CreateQueryHeap(const D3D12_QUERY_HEAP_DESC* desc, REFIID riid, void** heap) override;
  LUID GetAdapterLuid() override;
  HRESULT CreateRootSignature(UINT nodeMask, const void* blob, SIZE_T blobLength, REFIID riid,
                              void** rootSignature) override;
  HRESULT CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID riid,
                                     void** pipelineState) override;
  HRESULT CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc, REFIID riid,
                                      void** pipelineState) override;

  // ID3D12Device5
  HRESULT CreateStateObject(const D3D12_STATE_OBJECT_DESC* desc, REFIID riid, void** stateObject) override;
  void GetRaytracingAccelerationStructurePrebuildInfo(
      const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS* desc,
      D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO* info) override;

  // ID3D12InfoQueue1
  HRESULT GetMessage(UINT64 index, D3D12_MESSAGE* message, SIZE_T* length) override;
  UINT64 GetNumStoredMessages() override;
  void ClearStoredMessages() override;
  HRESULT AddStorageFilterEntries(const D3D12_INFO_QUEUE_FILTER* filter) override;
  HRESULT PushEmptyStorageFilter() override;
  HRESULT PushStorageFilter(const D3D12_INFO_QUEUE_FILTER* filter) override;
  void PopStorageFilter() override;
  UINT GetStorageFilterStackSize() override;
  HRESULT SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY severity, BOOL enable) override;
  BOOL GetBreakOnSeverity(D3D12_MESSAGE_SEVERITY severity) override;
  HRESULT RegisterMessageCallback(D3D12MessageFunc callback, D3D12_MESSAGE_CALLBACK_FLAGS flags, void* context,
                                  DWORD* cookie) override;
  HRESULT UnregisterMessageCallback(DWORD cookie) override;

  // ID3D12DeviceRemovedExtendedData1
  HRESULT GetAutoBreadcrumbsOutput1(D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1* output) override;
  HRESULT GetPageFaultAllocationOutput1(D3D12_DRED_PAGE_FAULT_OUTPUT1* output) override;

  // For the device's children.
  AdapterState& adapter() const { return *adapter_; }
  MessageLog& messageLog() { return messages_; }
  AccelRegistry& accel() { return *accel_; }
  void report(D3D12_MESSAGE_CATEGORY category, D3D12_MESSAGE_SEVERITY severity, testing::MessageId id,
              const std::string& text);
  std::string label() const;
  void objectCreated(testing::ObjectKind kind, UINT64 bytes);
  void objectDestroyed(testing::ObjectKind kind, UINT64 bytes);
  // A fresh GPU address range; addresses are never handed out twice.
  D3D12_GPU_VIRTUAL_ADDRESS reserveAddresses(UINT64 size);
  void registerBuffer(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64 size, UINT64 serial);
  void unregisterBuffer(D3D12_GPU_VIRTUAL_ADDRESS address);
  // The serial of the live buffer holding [address, address + size) and the
  // offset of `address` in it; serial 0 when there is none.
  std::pair<UINT64, UINT64> bufferAt(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64 size) const;
  void registerDescriptorHeap(DescriptorHeap* heap, SIZE_T begin, SIZE_T end);
  void unregisterDescriptorHeap(SIZE_T begin);
  // The descriptor record at a CPU handle of one of this device's heaps of
  // `type`; null (and a message naming `call`) when the handle is not one.
  Descriptor* descriptorAt(D3D12_CPU_DESCRIPTOR_HANDLE handle, D3D12_DESCRIPTOR_HEAP_TYPE type, const char* call);
  void registerFence(Fence* fence);
  void unregisterFence(Fence* fence);
  void registerQueue(Queue* queue);
  void unregisterQueue(Queue* queue);
  // An injected failure of the next operation of a kind, or S_OK.
  HRESULT injectedFailure(testing::Operation operation);
  bool removed() const { return removedReason_.load() != S_OK; }
  void remove(HRESULT reason);
  // Counts a submission; removes the device when a removal was set for it.
  void countSubmission();
  bool journalOn() const { return journalOn_.load(); }
  // Timestamps: steady-clock nanoseconds plus the time copies spent on
  // slow node links.
  UINT64 timestamp() const;
  // Adds the time `bytes` take from node `from` to node `to`.
  void crossLink(UINT from, UINT to, UINT64 bytes);
  void journalAdd(std::string entry);

  // Test hooks.
  UINT64 liveObjects(testing::ObjectKind kind) const;
  UINT64 liveBytes(testing::ObjectKind kind) const;
  void setJournal(bool on) { journalOn_ = on; }
  std::vector<std::string> journal() const;
  void clearJournal();
  void failNth(testing::Operation operation, UINT n, HRESULT result);
  void removeAtSubmission(UINT n, HRESULT reason);
  void setDred(testing::DredData data) { dred_.set(std::move(data)); }
  void setNodeLinkSpeed(UINT from, UINT to, double bytesPerSecond);

 private:
  HRESULT createResource(const char* call, ID3D12Heap* heap, UINT64 heapOffset,
                         const D3D12_HEAP_PROPERTIES* heapProperties, D3D12_HEAP_FLAGS heapFlags,
                         const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES initialState, REFIID riid,
                         void** resource);
  bool validNodeMask(UINT mask, bool singleNode) const;
  HRESULT refuse(const char* call, const std::string& why);
  HRESULT refusePipeline(const char* call, const std::string& why);

  const std::shared_ptr<AdapterState> adapter_;
  const D3D_FEATURE_LEVEL level_;
  MessageLog messages_;
  DredRecords dred_;
  mutable std::mutex nameMutex_;
  std::string name_;

  static constexpr size_t kKinds = static_cast<size_t>(testing::ObjectKind::Count);
  std::array<std::atomic<UINT64>, kKinds> liveObjects_{};
  std::array<std::atomic<UINT64>, kKinds> liveBytes_{};

  std::atomic<UINT64> nextAddress_;
  mutable std::mutex linkMutex_;
  std::map<std::pair<UINT, UINT>, double> linkSpeeds_;
  std::atomic<UINT64> linkNanoseconds_{0};
  // Shared by lookups while nothing is pending: every view of a buffer
  // looks its buffer up, from several threads at once.
  mutable std::shared_mutex addressMutex_;
  struct BufferRange {
    UINT64 end;
    UINT64 serial;
  };
  using BufferMap = std::map<D3D12_GPU_VIRTUAL_ADDRESS, BufferRange>;
  // Guarded by addressMutex_; mutable, as lookups bring it up to date.
  mutable BufferMap buffers_;
  // Buffers registered since the map was last brought up to date, newest
  // first: threads make buffers side by side by the thousand, and each
  // would otherwise wait for the others' entries under the lock.
  struct PendingBuffer {
    BufferMap::node_type entry;
    PendingBuffer* next;
  };
  mutable std::atomic<PendingBuffer*> pendingBuffers_{nullptr};
  // The records of registrations moved into the map, freed when it goes:
  // held past the lock, so the frees do not lengthen it.
  struct FreeSettled {
    void operator()(PendingBuffer* first) const;
  };
  using SettledBuffers = std::unique_ptr<PendingBuffer, FreeSettled>;
  // Moves the pending registrations into the map; under addressMutex_.
  [[nodiscard]] SettledBuffers settlePendingBuffers() const;

  std::mutex descriptorMutex_;
  struct HeapRange {
    SIZE_T end;
    DescriptorHeap* heap;
  };
  std::map<SIZE_T, HeapRange> descriptorHeaps_;
  // The heap the last lookup under the lock found, read without it: views
  // are written by the ten thousand into one heap, from several threads at
  // once. A sequence lock: `version` is odd while the entry changes, which
  // happens under descriptorMutex_ only.
  struct LastHeap {
    std::atomic<UINT64> version{0};
    std::atomic<SIZE_T> begin{0};
    std::atomic<SIZE_T> end{0};
    std::atomic<DescriptorHeap*> heap{nullptr};
  };
  LastHeap lastHeap_;
  // The last heap found when it holds `handle`, else null.
  DescriptorHeap* lastHeapHolding(SIZE_T handle) const;
  // Under descriptorMutex_.
  void setLastHeap(SIZE_T begin, SIZE_T end, DescriptorHeap* heap);

  std::mutex syncMutex_;
  std::set<Fence*> fences_;
  std::set<Queue*> queues_;
  std::atomic<HRESULT> removedReason_{S_OK};
  UINT removeAtSubmission_ = 0;
  HRESULT removeAtSubmissionReason_ = S_OK;

  std::mutex faultMutex_;
  struct Fault {
    UINT countdown;
    HRESULT result;
  };
  std::map<testing::Operation, Fault> faults_;
  // Whether faults_ holds any, read without the lock.
  std::atomic<bool> faultsSet_{false};

  std::atomic<bool> journalOn_{false};
  mutable std::mutex journalMutex_;
  std::vector<std::string> journal_;
  // Acceleration structures by address; freeing a buffer ends those in it.
  std::unique_ptr<AccelRegistry> accel_;
};

}  // namespace gpu
