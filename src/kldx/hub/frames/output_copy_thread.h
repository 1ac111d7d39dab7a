#pragma once
// The gather of several GPUs' bands onto the first GPU: each device renders
// interleaved horizontal bands of every output; the copy thread moves the
// bands of the other devices into the first device's outputs, kind after
// kind, on the devices' copy queues. Separate adapters pass their bands
// through the shared staging memory, which holds one kind at a time, so the
// queues hand it back and forth through fence pairs.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "gpu/d3d12.h"
#include "render_outputs.h"
#include "kutils/threads/multithreaded.h"
#include "win32/event.h"

namespace kldx {

class CommandWrapper;

// One run's work order; the caller reuses it frame after frame.
struct CopyOutputsJob {
  struct DeviceEntry {
    // Rows this device renders per band.
    int32_t bandHeight = 0;
    CommandWrapper* copyWrapper = nullptr;
    // The device's outputs (none for the first device, whose outputs are the
    // destinations) and its views of the staging memory (none for further
    // nodes of the first adapter, which write the destinations directly).
    std::array<ID3D12Resource*, kOutputTypeCount> sources{};
    std::array<ID3D12Resource*, kOutputTypeCount> staging{};
    std::vector<ID3D12Resource*> matteSources;
    std::vector<ID3D12Resource*> matteStaging;
    ID3D12Resource* sampleCountSource = nullptr;
    ID3D12Resource* sampleCountStaging = nullptr;
  };

  int32_t renderWidth = 0;
  int32_t renderHeight = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  uint32_t mask = 0;
  // All on the first device; the matte arrays are sized by the matte count.
  std::array<ID3D12Resource*, kOutputTypeCount> destinations{};
  std::vector<ID3D12Resource*> matteDestinations;
  ID3D12Resource* sampleCountDestination = nullptr;
  std::vector<DeviceEntry> devices;
};

class CopyOutputsThread final : public KUtils::ThreadProcedure {
 public:
  CopyOutputsThread() = default;

  // Makes the fence pairs on the job's devices, once.
  void init(const CopyOutputsJob& job);
  // One gather of `job` (a CopyOutputsJob); sets the done event at its end.
  void run(void* job) override;
  const char* getName() const override { return "kldx Copy Outputs Thread"; }

  // Waits for the end of the run in flight.
  void waitDone() { done_.wait(); }
  uint64_t fenceValue() const { return fenceValue_; }
  // Entry 2d: the fence of device d ≥ 1 on the first device; entry 2d + 1:
  // the same fence opened on device d. Entries 0 and 1: one fence of the
  // first device.
  const std::vector<ComPtr<ID3D12Fence>>& fences() const { return fences_; }
  // The last finished run's length; read by the frame while the thread may
  // be running the next.
  uint64_t lastDurationUs() const { return lastDurationUs_.load(std::memory_order_relaxed); }

 private:
  void gather(CopyOutputsJob& job);

  win32::Event done_{win32::Event::Reset::Auto};
  std::atomic<uint64_t> lastDurationUs_{0};
  uint64_t fenceValue_ = 1;
  std::vector<ComPtr<ID3D12Fence>> fences_;
};

}  // namespace kldx
