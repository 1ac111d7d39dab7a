#include "kldx/hub/render_workers.h"

#include "kldx/command_wrapper.h"
#include "kldx/render_device.h"

namespace kldx {

ComputePassesSubmitMT::ComputePassesSubmitMT(const DeviceTable& devices, std::vector<uint64_t>& fenceValues)
    : devices_(devices), fenceValues_(fenceValues) {}

int32_t ComputePassesSubmitMT::run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t threadIndex, int32_t) {
  if (threadIndex < devices_.size()) runDevice(threadIndex);
  return 0;
}

void ComputePassesSubmitMT::runDevice(size_t device) {
  CommandWrapper& commands = *devices_[device]->directWrapper;
  // Each device's value grows once per frame; the send step of the same
  // frame signals it.
  if (steps.clearCounters && !fenceValues_.empty()) ++fenceValues_[device];
  if (steps.pathSpaceSend) countdown.countDown();
  if (steps.advanceAllocators) {
    commands.execute();
    commands.advanceFrame();
  }
}

}  // namespace kldx
