#pragma once
// The per-device work of a frame around the rays: a job run once per device
// in two phases, before the rays (clearing counters and buffers) and after
// post-processing (the light-cache exchange between two devices, advancing
// the command allocators).
#include <atomic>
#include <cstdint>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/hub/hub_services.h"
#include "kldx/kldx_countdown_event.h"
#include "kutils/multithreaded.h"

namespace kldx {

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

  // `fenceValues` holds one value per device with several devices, else it
  // is empty; the job counts in it.
  ComputePassesSubmitMT(const DeviceTable& devices, std::vector<uint64_t>& fenceValues);

  // Runs the current steps for device `threadIndex`.
  int32_t run(std::atomic<int32_t>* stop, std::atomic<int32_t>* progress, uint32_t threadIndex,
              int32_t numThreads) override;
  const char* getName() const override { return "kldx Compute Passes"; }

  // The one recording thread of device `device`.
  void runDevice(size_t device);

  Steps steps;
  CountdownEvent countdown;

 private:
  const DeviceTable& devices_;
  std::vector<uint64_t>& fenceValues_;
};

}  // namespace kldx
