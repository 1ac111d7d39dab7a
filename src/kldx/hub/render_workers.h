#pragma once
// The per-device work of a frame around the rays: a job run once per device
// in two phases, before the rays (light presampling, clearing the light
// cache, counters and texture feedback, the noise estimate) and after
// post-processing (the texture feedback read-back, the light-cache exchange
// between two devices and its ageing, advancing the command allocators).
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "gpu/d3d12.h"
#include "frame_records.h"
#include "kldx/hub/hub_services.h"
#include "kldx/tasks/kldx_countdown_event.h"
#include "kutils/threads/multithreaded.h"

namespace kldx {

class SceneRendering;

// ReGIR cells to presample: the grid's cells (mode 1) or the onion's (mode
// 2), times the lights per cell; 0 for any other mode.
uint32_t regirCellCount(int32_t mode, const std::array<uint32_t, 3>& grid, uint32_t onionCells,
                        uint32_t lightsPerCell);
// The cells a device sends from the header word the pack counted: at most
// half the cache, less the list's header element, which shares that room.
uint32_t sentCellCount(uint32_t packedWord, uint64_t capacity);

// The GPU time in microseconds between the start and end stamps of output
// set `outputSet` among a device's two pairs; 0 without a frequency or when
// the end lies before the start (stamps not yet written).
uint64_t gpuMicroseconds(const std::array<uint64_t, 4>& stamps, int32_t outputSet, uint64_t frequency);

class ComputePassesSubmitMT final : public KUtils::MultiThreaded {
 public:
  // Which steps a phase runs.
  struct Steps {
    bool pathSpaceClear = false;
    bool clearCounters = false;
    bool resetMinMip = false;
    bool copyMinMip = false;
    bool updateNoiseLevel = false;
    bool pathSpaceSend = false;
    bool pathSpaceReceive = false;
    bool advanceAllocators = false;
    bool presampleLights = false;
    bool presampleRegir = false;
  };

  // `dispatchSizes`: light-cache groups, then groups across and down the
  // render size. `fences` holds N x N entries (device i's fence as opened on
  // device j at i x N + j) and `fenceValues` one value per device with
  // several devices; both are empty with one. The job counts in the values.
  ComputePassesSubmitMT(const DeviceTable& devices, SceneRendering& scene, const std::array<uint32_t, 3>& dispatchSizes,
                        const std::vector<ComPtr<ID3D12Fence>>& fences, std::vector<uint64_t>& fenceValues);

  // Runs the current steps for device `threadIndex`.
  int32_t run(std::atomic<int32_t>* stop, std::atomic<int32_t>* progress, uint32_t threadIndex,
              int32_t numThreads) override;
  const char* getName() const override { return "kldx Compute Passes"; }

  // The one recording thread of device `device`.
  void runDevice(size_t device);

  Steps steps;
  CountdownEvent countdown;
  // The cells each of two devices sent in this frame's exchange; the peer
  // may read them after its bounded wait, so they are atomic.
  std::array<std::atomic<uint32_t>, 2> sentCells{};

 private:
  void presample(size_t device, const DevicePassResources& r);
  void sendPathSpace(size_t device, const DevicePassResources& r);
  void receivePathSpace(size_t device, const DevicePassResources& r);

  const DeviceTable& devices_;
  SceneRendering& scene_;
  std::array<uint32_t, 3> dispatchSizes_;
  const std::vector<ComPtr<ID3D12Fence>>& fences_;
  std::vector<uint64_t>& fenceValues_;
};

}  // namespace kldx
