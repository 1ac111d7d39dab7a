#include "gpu/testing.h"

#include <limits>

#include "accel.h"
#include "adapters.h"
#include "device.h"
#include "queue.h"
#include "root_signature.h"
#include "trace.h"
#include "tracked_object.h"

namespace gpu::testing {
namespace {

Device* deviceOf(ID3D12Device* device) {
  auto* d = dynamic_cast<Device*>(device);
  if (!d) throw ComError(E_INVALIDARG);
  return d;
}

Queue* queueOf(ID3D12CommandQueue* queue) {
  auto* q = dynamic_cast<Queue*>(queue);
  if (!q) throw ComError(E_INVALIDARG);
  return q;
}

std::vector<Message> converted(const std::vector<MessageLog::Stored>& stored) {
  std::vector<Message> out;
  for (const auto& m : stored) out.push_back({m.severity, static_cast<int>(m.id), m.text});
  return out;
}

}  // namespace

void setAdapters(std::vector<AdapterConfig> adapters) { overrideAdapters(std::move(adapters)); }
void resetAdapters() { overrideAdapters(std::nullopt); }

std::vector<Message> messages(ID3D12Device* device) { return converted(deviceOf(device)->messageLog().everything()); }
std::vector<Message> takeMessages(ID3D12Device* device) {
  return converted(deviceOf(device)->messageLog().takeEverything());
}

UINT64 liveObjects(ID3D12Device* device, ObjectKind kind) { return deviceOf(device)->liveObjects(kind); }
UINT64 liveObjects(ID3D12Device* device) {
  UINT64 total = 0;
  for (int k = 0; k < static_cast<int>(ObjectKind::Count); ++k) {
    total += deviceOf(device)->liveObjects(static_cast<ObjectKind>(k));
  }
  return total;
}
UINT64 liveBytes(ID3D12Device* device, ObjectKind kind) { return deviceOf(device)->liveBytes(kind); }

std::string debugName(ID3D12Object* object) {
  if (auto* tracked = dynamic_cast<TrackedObject*>(object)) return tracked->name();
  return {};
}

void recordJournal(ID3D12Device* device, bool on) { deviceOf(device)->setJournal(on); }
std::vector<std::string> journal(ID3D12Device* device) { return deviceOf(device)->journal(); }
void clearJournal(ID3D12Device* device) { deviceOf(device)->clearJournal(); }

void holdQueue(ID3D12CommandQueue* queue) { queueOf(queue)->hold(); }
void releaseSteps(ID3D12CommandQueue* queue, UINT steps) { queueOf(queue)->releaseSteps(steps); }
void resumeQueue(ID3D12CommandQueue* queue) { queueOf(queue)->resume(); }
void waitForQueue(ID3D12CommandQueue* queue) { queueOf(queue)->waitUntilIdle(); }

void failNth(ID3D12Device* device, Operation operation, UINT n, HRESULT result) {
  deviceOf(device)->failNth(operation, n, result);
}

void setDredData(ID3D12Device* device, DredData data) { deviceOf(device)->setDred(std::move(data)); }

void removeDevice(ID3D12Device* device, HRESULT reason) { deviceOf(device)->remove(reason); }
void removeDeviceAtSubmission(ID3D12Device* device, UINT n, HRESULT reason) {
  deviceOf(device)->removeAtSubmission(n, reason);
}

RootSignatureLayout rootSignatureLayout(ID3D12RootSignature* rootSignature) {
  auto* r = dynamic_cast<RootSignature*>(rootSignature);
  if (!r) throw ComError(E_INVALIDARG);
  return r->layout();
}

RayHit traceRay(ID3D12Device* device, D3D12_GPU_VIRTUAL_ADDRESS structure, const std::array<float, 3>& origin,
                const std::array<float, 3>& direction, UINT instanceMask) {
  AccelRegistry& registry = deviceOf(device)->accel();
  const auto top = registry.find(structure);
  if (!top || top->type != D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL) return {};
  const TraceRequest request{origin, 0.0f, direction, std::numeric_limits<float>::infinity(), RAY_FLAG_FORCE_OPAQUE,
                             instanceMask};
  const TraceHit h = gpu::traceRay(*top, request, registry.rayMaskSupported(), nullptr);
  if (!h.hit) return {};
  return RayHit{true, h.instance->id, h.instanceIndex, h.geometryIndex, h.primitiveIndex, h.t};
}

}  // namespace gpu::testing
