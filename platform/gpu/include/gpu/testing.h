#pragma once
// What tests see of the software GPU beyond the platform's interfaces: the
// adapters, validation messages, live objects, a journal of executed
// commands, queues held for stepping, injected failures and device removal.

#include <array>
#include <string>
#include <vector>

#include "gpu/adapter_config.h"
#include "gpu/d3d12.h"
#include "gpu/root_signature_layout.h"

namespace gpu::testing {

// Adapters for the rest of the process (until reset); devices already made
// keep theirs.
void setAdapters(std::vector<AdapterConfig> adapters);
void resetAdapters();

// The software GPU's message ids. They lie above the platform's own, clear of
// every id that callers filter out.
enum MessageId : int {
  kMessageInvalidDescription = 20001,
  kMessageCreationFailed = 20002,
  kMessageBadArgument = 20003,
  kMessageClosedList = 20004,
  kMessageListNotClosed = 20005,
  kMessageCopyOutOfRange = 20006,
  kMessageWrongBeforeState = 20007,
  kMessageWrongState = 20008,
  kMessageStillInUse = 20009,
  kMessageDestroyedObject = 20010,
  kMessageMapFailed = 20011,
  kMessageAllocatorInUse = 20012,
  kMessageDescriptorInvalid = 20013,
  kMessageDeviceRemoved = 20014,
  kMessageQueueWaitAbandoned = 20015,
  kMessageNotShareable = 20016,
  kMessageInvalidRootSignature = 20017,
  kMessageInvalidPipeline = 20018,
  kMessageNoPipeline = 20019,
  kMessageOutOfBounds = 20020,
  kMessageAccelerationStructure = 20021,
  kMessageInvalidStateObject = 20022,
  kMessageRayDispatch = 20023,
};

struct Message {
  D3D12_MESSAGE_SEVERITY severity;
  int id;
  std::string text;
};
// Every message the device produced since the last take, whatever the
// info-queue filters kept; taking empties the list.
std::vector<Message> messages(ID3D12Device* device);
std::vector<Message> takeMessages(ID3D12Device* device);
// The texts of the messages taken, in order.
std::vector<std::string> takeMessageTexts(ID3D12Device* device);

enum class ObjectKind {
  Heap,
  Resource,
  DescriptorHeap,
  QueryHeap,
  CommandAllocator,
  CommandList,
  CommandQueue,
  Fence,
  RootSignature,
  PipelineState,
  StateObject,
  Count,
};
// Objects of the device still alive (released ones the GPU still uses
// included) and the host bytes they hold.
UINT64 liveObjects(ID3D12Device* device, ObjectKind kind);
UINT64 liveObjects(ID3D12Device* device);
// Waits until the scenes of every structure the device has built are made
// (bottom levels are made on the thread pool while the queue goes on).
void waitForStructures(ID3D12Device* device);
UINT64 liveBytes(ID3D12Device* device, ObjectKind kind);

// What a descriptor slot holds, for checking heap contents directly.
enum class DescriptorKind { Empty, ConstantBuffer, ShaderResource, UnorderedAccess, RenderTarget, DepthStencil, Sampler };
struct WrittenDescriptor {
  DescriptorKind kind = DescriptorKind::Empty;
  bool nullView = true;  // written without a resource
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  UINT64 elements = 0;  // buffer views: element count
  UINT stride = 0;      // buffer views: structure stride
  UINT64 size = 0;      // constant buffers: bytes
  D3D12_SHADER_RESOURCE_VIEW_DESC shaderResource{};
  D3D12_SAMPLER_DESC sampler{};
};
// The slot at `handle` of one of the device's heaps of `type`; a handle that
// is no such slot reads as empty (and logs the device's descriptor message).
WrittenDescriptor readDescriptor(ID3D12Device* device, D3D12_CPU_DESCRIPTOR_HANDLE handle,
                                 D3D12_DESCRIPTOR_HEAP_TYPE type);

// The debug name given with SetName, as UTF-8.
std::string debugName(ID3D12Object* object);

// The journal lists each command as the queue executes it, e.g.
// "CopyBufferRegion('Dst', 0, 'Src', 0, 256)", when switched on.
void recordJournal(ID3D12Device* device, bool on);
std::vector<std::string> journal(ID3D12Device* device);
void clearJournal(ID3D12Device* device);

// Manual queue mode: a held queue runs nothing until steps are released; each
// ExecuteCommandLists, Signal and Wait is one step.
void holdQueue(ID3D12CommandQueue* queue);
void releaseSteps(ID3D12CommandQueue* queue, UINT steps);
// Back to running everything, now and later.
void resumeQueue(ID3D12CommandQueue* queue);
// Waits until the queue has run every step it may run.
void waitForQueue(ID3D12CommandQueue* queue);

// Failure injection: the Nth next (1 = the next) operation of a kind on the
// device fails with `result`.
enum class Operation {
  CreateHeap,
  CreateResource,
  CreateDescriptorHeap,
  CreateCommandObject,
  CreateFence,
  Map,
  TimestampFrequency,
};
void failNth(ID3D12Device* device, Operation operation, UINT n, HRESULT result);

// The link from node `from` to node `to` of a linked adapter carries
// `bytesPerSecond`: each CopyResource across it moves the device's
// timestamps on by the bytes over that speed. Links without a speed (0)
// add nothing.
void setNodeLinkSpeed(ID3D12Device* device, UINT from, UINT to, double bytesPerSecond);

// Device removal: now, or when the Nth next ExecuteCommandLists is made.
void removeDevice(ID3D12Device* device, HRESULT reason);
void removeDeviceAtSubmission(ID3D12Device* device, UINT n, HRESULT reason);

// What ID3D12DeviceRemovedExtendedData1 reports once the device is removed.
struct DredBreadcrumbs {
  std::string listName;
  std::string queueName;
  std::vector<int> operations;
  UINT completed = 0;  // operations the GPU finished
};
struct DredAllocation {
  std::string name;
  int type = 0;
};
struct DredData {
  std::vector<DredBreadcrumbs> breadcrumbs;
  D3D12_GPU_VIRTUAL_ADDRESS pageFaultAddress = 0;
  std::vector<DredAllocation> existing;
  std::vector<DredAllocation> recentlyFreed;
};
void setDredData(ID3D12Device* device, DredData data);

// The parameters and samplers a root signature was made with.
RootSignatureLayout rootSignatureLayout(ID3D12RootSignature* rootSignature);

// One ray through the acceleration structure at `structure` as the device
// holds it now, without shaders: every geometry opaque, nearest hit.
struct RayHit {
  bool hit = false;
  UINT instanceId = 0;
  UINT instanceIndex = 0;
  UINT geometryIndex = 0;
  UINT primitiveIndex = 0;
  float t = 0;
};
RayHit traceRay(ID3D12Device* device, D3D12_GPU_VIRTUAL_ADDRESS structure, const std::array<float, 3>& origin,
                const std::array<float, 3>& direction, UINT instanceMask = 0xFF);

// Whether D3D12GetDebugInterface's debug layer was switched on.
bool debugLayerEnabled();

}  // namespace gpu::testing
