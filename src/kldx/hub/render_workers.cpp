#include "kldx/hub/render_workers.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_timestamps.h"
#include "kldx/d3d/device_passes.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/hub/core_services.h"
#include "kldx/d3d/render_device.h"

namespace kldx {
namespace {

constexpr auto kUnorderedAccess = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
constexpr auto kCopyDest = D3D12_RESOURCE_STATE_COPY_DEST;
constexpr auto kCopySource = D3D12_RESOURCE_STATE_COPY_SOURCE;
constexpr auto kShaderResource = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
constexpr uint64_t kCellBytes = 24;
constexpr size_t kHeaderBytes = 20;
constexpr std::chrono::milliseconds kPeerWait{1000};

UINT groupsFor(uint64_t items, uint64_t groupSize) { return static_cast<UINT>((items + groupSize - 1) / groupSize); }

// Immediate writes of 32-bit values at byte offsets of a buffer that is in
// the unordered-access state before and after.
void writeWords(CommandWrapper& commands, ID3D12Resource* buffer,
                const std::vector<std::pair<uint64_t, uint32_t>>& words) {
  ComPtr<ID3D12GraphicsCommandList2> list;
  if (FAILED(commands.list()->QueryInterface(IID_PPV_ARGS(list.put())))) return;
  std::vector<D3D12_WRITEBUFFERIMMEDIATE_PARAMETER> parameters;
  for (const auto& [offset, value] : words) parameters.push_back({buffer->GetGPUVirtualAddress() + offset, value});
  commands.transition(ComPtr<ID3D12Resource>(buffer), kUnorderedAccess, kCopyDest);
  list->WriteBufferImmediate(static_cast<UINT>(parameters.size()), parameters.data(), nullptr);
  commands.transition(ComPtr<ID3D12Resource>(buffer), kCopyDest, kUnorderedAccess);
}

}  // namespace

uint32_t regirCellCount(int32_t mode, const std::array<uint32_t, 3>& grid, uint32_t onionCells,
                        uint32_t lightsPerCell) {
  if (mode == 1) return grid[0] * grid[1] * grid[2] * lightsPerCell;
  if (mode == 2) return onionCells * lightsPerCell;
  return 0;
}

uint32_t sentCellCount(uint32_t packedWord, uint64_t capacity) {
  const uint64_t half = capacity / 2;
  return static_cast<uint32_t>(std::min<uint64_t>(packedWord, half > 0 ? half - 1 : 0));
}

uint64_t gpuMicroseconds(const std::array<uint64_t, 4>& stamps, int32_t outputSet, uint64_t frequency) {
  const size_t k = outputSet == 1 ? 2 : 0;
  return ticksToMicroseconds(stamps[k], stamps[k + 1], frequency);
}

ComputePassesSubmitMT::ComputePassesSubmitMT(const DeviceTable& devices, SceneRendering& scene,
                                             const std::array<uint32_t, 3>& dispatchSizes,
                                             const std::vector<ComPtr<ID3D12Fence>>& fences,
                                             std::vector<uint64_t>& fenceValues)
    : devices_(devices), scene_(scene), dispatchSizes_(dispatchSizes), fences_(fences), fenceValues_(fenceValues) {}

int32_t ComputePassesSubmitMT::run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t threadIndex, int32_t) {
  if (threadIndex < devices_.size()) runDevice(threadIndex);
  return 0;
}

void ComputePassesSubmitMT::runDevice(size_t b) {
  RenderDevice& device = *devices_[b];
  CommandWrapper& commands = *device.directWrapper;
  const DevicePassResources r = scene_.devicePassResources(b);
  // The heaps stay alive while this device records against them.
  const ComPtr<ID3D12DescriptorHeap> heap(r.heap), samplers(r.samplerHeap);
  const bool passes = heap && samplers;
  const auto dispatch = [&](DevicePass pass, UINT x, UINT y) {
    if (passes && x > 0 && y > 0) device.passes[pass].dispatch(r.heap, r.samplerHeap, x, y);
  };
  const auto barrier = [&](ID3D12Resource* resource) {
    if (resource) commands.uavBarrier(ComPtr<ID3D12Resource>(resource));
  };

  if (passes) scene_.prepareLights(b, steps.presampleLights || steps.presampleRegir);
  if (passes) presample(b, r);
  if (steps.pathSpaceClear && r.pathSpace) dispatch(DevicePass::PathSpaceClear, dispatchSizes_[0], 1);
  if (steps.clearCounters) {
    // Each device's value grows once per frame; the send step of the same
    // frame signals it.
    if (!fenceValues_.empty()) ++fenceValues_[b];
    dispatch(DevicePass::ClearCounters, 1, 1);
    if (passes) barrier(device.deviceCounters.resource.get());
  }
  if (steps.resetMinMip && r.minMip) {
    dispatch(DevicePass::ResetMinMip, r.minMipGroups, 1);
    barrier(r.minMip);
  }
  if (steps.copyMinMip && r.minMip && r.minMipReadback) {
    barrier(r.minMip);
    commands.transition(ComPtr<ID3D12Resource>(r.minMip), kUnorderedAccess, kCopySource);
    commands.list()->CopyResource(r.minMipReadback, r.minMip);
    commands.transition(ComPtr<ID3D12Resource>(r.minMip), kCopySource, kUnorderedAccess);
    commands.execute();
  }
  if (steps.updateNoiseLevel) {
    dispatch(DevicePass::UpdateNoiseLevel, dispatchSizes_[1], dispatchSizes_[2]);
    if (passes) barrier(device.deviceCounters.resource.get());
  }
  if (steps.pathSpaceSend) sendPathSpace(b, r);
  if (steps.pathSpaceReceive && passes && r.pathSpace) receivePathSpace(b, r);
  if (steps.advanceAllocators) {
    commands.execute();
    commands.advanceFrame();
  }
}

void ComputePassesSubmitMT::presample(size_t b, const DevicePassResources& r) {
  RenderDevice& device = *devices_[b];
  if (!r.presampling) return;
  CommandWrapper& commands = *device.directWrapper;
  if (steps.presampleLights && r.presampleSizes[0] > 0 && r.presampleSizes[1] > 0) {
    device.passes[DevicePass::RtxdiPresampleLights].dispatch(r.heap, r.samplerHeap, groupsFor(r.presampleSizes[0], 64),
                                                             r.presampleSizes[1]);
    commands.uavBarrier(ComPtr<ID3D12Resource>(r.presampling));
  }
  if (steps.presampleRegir) {
    const uint32_t cells = regirCellCount(r.regirMode, r.regirGrid, r.onionCells, r.lightsPerCell);
    if (cells > 0) device.passes[DevicePass::RtxdiPresampleRegir].dispatch(r.heap, r.samplerHeap, groupsFor(cells, 64), 1);
    commands.uavBarrier(ComPtr<ID3D12Resource>(r.presampling));
  }
}

void ComputePassesSubmitMT::sendPathSpace(size_t b, const DevicePassResources& r) {
  RenderDevice& device = *devices_[b];
  CommandWrapper& commands = *device.directWrapper;
  const size_t n = devices_.size();
  // Whatever happens here, the peer's receive step must not wait for a
  // count that never comes.
  struct CountDownOnExit {
    CountdownEvent& event;
    ~CountDownOnExit() { event.countDown(); }
  } countDownOnExit{countdown};
  if (!r.heap || !r.samplerHeap || !r.pathSpace || !r.pathSpaceReadback || !r.send || b >= sentCells.size()) return;

  commands.uavBarrier(ComPtr<ID3D12Resource>(r.pathSpace));
  device.passes[DevicePass::PathSpacePack].dispatch(r.heap, r.samplerHeap, (dispatchSizes_[0] + 7) / 8, 1);
  commands.transition(ComPtr<ID3D12Resource>(r.pathSpace), kUnorderedAccess, kCopySource);
  commands.list()->CopyResource(r.pathSpaceReadback, r.pathSpace);
  commands.transition(ComPtr<ID3D12Resource>(r.pathSpace), kCopySource, kUnorderedAccess);
  commands.execute();
  commands.waitIdle();

  uint32_t header[kHeaderBytes / 4] = {};
  readBuffer(header, ComPtr<ID3D12Resource>(r.pathSpaceReadback), kHeaderBytes);
  const uint32_t sent = sentCellCount(header[2], r.pathSpaceCapacity);
  sentCells[b].store(sent);
  const uint64_t bytes = (uint64_t{sent} + 1) * kCellBytes;

  writeWords(commands, r.send, {{0, sent}});
  if (r.peerReceive) {
    commands.transition(ComPtr<ID3D12Resource>(r.send), kUnorderedAccess, kCopySource);
    commands.list()->CopyBufferRegion(r.peerReceive, 0, r.send, 0, bytes);
    commands.transition(ComPtr<ID3D12Resource>(r.send), kCopySource, kUnorderedAccess);
  }
  commands.execute();
  if (fences_.size() == n * n && b < fenceValues_.size()) {
    commands.commandQueue()->Signal(fences_[b * n + b].get(), fenceValues_[b]);
  }
}

void ComputePassesSubmitMT::receivePathSpace(size_t b, const DevicePassResources& r) {
  RenderDevice& device = *devices_[b];
  CommandWrapper& commands = *device.directWrapper;
  const size_t n = devices_.size();
  if (r.receive && n == 2) {
    // A late peer delays this device at most a second; the queue wait below
    // still orders the GPU work.
    if (countdown.read() > 0) countdown.waitFor(kPeerWait);
    const size_t other = 1 - b;
    const uint32_t cells = sentCells[other].load();
    if (fences_.size() == n * n && other < fenceValues_.size()) {
      commands.commandQueue()->Wait(fences_[other * n + b].get(), fenceValues_[other]);
    }
    commands.transition(ComPtr<ID3D12Resource>(r.receive), kCopyDest, kShaderResource);
    if (r.scratch) commands.uavBarrier(ComPtr<ID3D12Resource>(r.scratch));
    if (cells > 0) device.passes[DevicePass::PathSpaceUnpack].dispatch(r.heap, r.samplerHeap, groupsFor(cells, 64), 1);
  }
  if (dispatchSizes_[0] > 0) {
    device.passes[DevicePass::PathSpaceAdvance].dispatch(r.heap, r.samplerHeap, dispatchSizes_[0], 1);
  }
  if (r.receive && n == 2) commands.transition(ComPtr<ID3D12Resource>(r.receive), kShaderResource, kCopyDest);
  writeWords(commands, r.pathSpace, {{4, 0}, {8, 0}, {12, 0}, {16, 0}});
  commands.execute();
}

}  // namespace kldx
