/*
 * Gives tests a way past the public D3D12 interfaces: it finds the concrete object behind an
 * interface and forwards to its message log, counters, journal, queue controls and failure
 * switches. deviceOf and queueOf do the finding and throw ComError(E_INVALIDARG) when it fails, so
 * the forwarders need no check of their own; debugName answers an empty string instead.
 * readDescriptor and traceRay do more than forward: they translate internal records into the types
 * tests see.
 */
#include "gpu/testing.h"

#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "raytracing/accel.h"
#include "dxgi/adapters.h"
#include "device/descriptor_heap.h"
#include "device/device.h"
#include "device/queue.h"
#include "pipeline/root_signature.h"
#include "raytracing/trace.h"
#include "device/tracked_object.h"

namespace gpu::testing {
namespace {

// dynamic_cast gives null both for a null pointer and for an interface that some other class
// implements, so the one test covers both.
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

// Keeps the log's order and copies the texts, so the result stays valid when the log changes
// later.
std::vector<Message> converted(const std::vector<MessageLog::Stored>& stored) {
  std::vector<Message> out;
  for (const auto& m : stored) out.push_back({m.severity, static_cast<int>(m.id), m.text});
  return out;
}

// Shader-resource and unordered-access views share their buffer fields.
template <typename View>
void readBufferView(WrittenDescriptor& out, const View& view, bool isBuffer) {
  out.format = view.Format;
  // Buffer lies in a union with the texture fields, so for a texture view it holds nothing
  // meaningful; elements and stride then keep their defaults.
  if (isBuffer) {
    out.elements = view.Buffer.NumElements;
    out.stride = view.Buffer.StructureByteStride;
  }
}

}  // namespace

void setAdapters(std::vector<AdapterConfig> adapters) { overrideAdapters(std::move(adapters)); }
// std::nullopt is not the same as the empty list that setAdapters({}) passes on.
void resetAdapters() { overrideAdapters(std::nullopt); }

std::vector<Message> messages(ID3D12Device* device) { return converted(deviceOf(device)->messageLog().everything()); }
std::vector<Message> takeMessages(ID3D12Device* device) {
  return converted(deviceOf(device)->messageLog().takeEverything());
}
std::vector<std::string> takeMessageTexts(ID3D12Device* device) {
  std::vector<std::string> texts;
  // The range-for keeps the temporary vector alive for the whole loop, so its texts can be moved
  // out instead of copied.
  for (Message& m : takeMessages(device)) texts.push_back(std::move(m.text));
  return texts;
}

WrittenDescriptor readDescriptor(ID3D12Device* device, D3D12_CPU_DESCRIPTOR_HANDLE handle,
                                 D3D12_DESCRIPTOR_HEAP_TYPE type) {
  WrittenDescriptor out;
  const Descriptor* d = deviceOf(device)->descriptorAt(handle, type, "gpu::testing::readDescriptor");
  // A handle that yields no descriptor gives a default WrittenDescriptor, not an exception.
  if (!d) return out;
  // A null view still has a description, so its kind and format are filled in below all the same.
  out.nullView = d->resource == 0;
  // The branches are chosen at compile time because each reads fields that the other view types
  // lack. A view type not named in the chain leaves `kind` at its default.
  std::visit(
      [&out](const auto& view) {
        using View = std::decay_t<decltype(view)>;
        if constexpr (std::is_same_v<View, D3D12_CONSTANT_BUFFER_VIEW_DESC>) {
          out.kind = DescriptorKind::ConstantBuffer;
          out.size = view.SizeInBytes;
        } else if constexpr (std::is_same_v<View, D3D12_SHADER_RESOURCE_VIEW_DESC>) {
          out.kind = DescriptorKind::ShaderResource;
          out.shaderResource = view;
          readBufferView(out, view, view.ViewDimension == D3D12_SRV_DIMENSION_BUFFER);
        } else if constexpr (std::is_same_v<View, D3D12_UNORDERED_ACCESS_VIEW_DESC>) {
          out.kind = DescriptorKind::UnorderedAccess;
          readBufferView(out, view, view.ViewDimension == D3D12_UAV_DIMENSION_BUFFER);
        } else if constexpr (std::is_same_v<View, D3D12_RENDER_TARGET_VIEW_DESC>) {
          out.kind = DescriptorKind::RenderTarget;
          out.format = view.Format;
        } else if constexpr (std::is_same_v<View, D3D12_DEPTH_STENCIL_VIEW_DESC>) {
          out.kind = DescriptorKind::DepthStencil;
          out.format = view.Format;
        } else if constexpr (std::is_same_v<View, D3D12_SAMPLER_DESC>) {
          out.kind = DescriptorKind::Sampler;
          out.sampler = view;
        }
      },
      d->view);
  return out;
}

UINT64 liveObjects(ID3D12Device* device, ObjectKind kind) { return deviceOf(device)->liveObjects(kind); }
UINT64 liveObjects(ID3D12Device* device) {
  UINT64 total = 0;
  // Count is the end marker, so a kind added before it joins the sum. The kinds are asked for one
  // by one, so the total is no snapshot while other threads create or free objects.
  for (int k = 0; k < static_cast<int>(ObjectKind::Count); ++k) {
    total += deviceOf(device)->liveObjects(static_cast<ObjectKind>(k));
  }
  return total;
}
UINT64 liveBytes(ID3D12Device* device, ObjectKind kind) { return deviceOf(device)->liveBytes(kind); }
void waitForStructures(ID3D12Device* device) { deviceOf(device)->accel().waitForSettles(); }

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

void setNodeLinkSpeed(ID3D12Device* device, UINT from, UINT to, double bytesPerSecond) {
  deviceOf(device)->setNodeLinkSpeed(from, to, bytesPerSecond);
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

// Traces from 0 to infinity with opacity forced and no hooks, so no any-hit decision is asked for
// and a box is hit where the ray enters it.
RayHit traceRay(ID3D12Device* device, D3D12_GPU_VIRTUAL_ADDRESS structure, const std::array<float, 3>& origin,
                const std::array<float, 3>& direction, UINT instanceMask) {
  AccelRegistry& registry = deviceOf(device)->accel();
  // This shared reference lasts until the end of the function, which keeps the instance that `h`
  // points to alive until its id is copied out. An address without a structure, or with a bottom
  // level, counts as a miss.
  const auto top = registry.find(structure);
  if (!top || top->type != D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL) return {};
  const TraceRequest request{origin, 0.0f, direction, std::numeric_limits<float>::infinity(), RAY_FLAG_FORCE_OPAQUE,
                             instanceMask};
  const TraceHit h = gpu::traceRay(*top, request, registry.rayMaskSupported(), nullptr);
  if (!h.hit) return {};
  return RayHit{true, h.instance->id, h.instanceIndex, h.geometryIndex, h.primitiveIndex, h.t};
}

}  // namespace gpu::testing
