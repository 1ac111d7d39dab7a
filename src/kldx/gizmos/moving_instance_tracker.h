#pragma once
// The top-level instances whose transforms moved: each gets a dense index
// (the slot its instance record carries), and every device keeps the
// previous frame's instance data of the moving instances with their ids
// for the motion-dependent passes. Runs on the thread that updates the
// scene for the frame; no locks.
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/accel/tlas/tlas_wrapper.h"

namespace kldx {

class RenderDevice;

class MovingInstanceTracker final : public MovingInstances {
 public:
  // One instance-data record of the previous frame.
  static constexpr uint32_t kInstanceDataStride = 212;

  // The render device's moving-instance pass over one device: the current
  // instance data, the scene's second buffer and the thread groups in x.
  using DevicePassRun = std::function<void(size_t device, ID3D12Resource* instanceData, ID3D12Resource* second,
                                           uint32_t groups)>;

  MovingInstanceTracker(std::vector<RenderDevice*> devices, DevicePassRun runPass);

  // The id's dense index; a new id takes the next one and marks the
  // buffers for rebuilding.
  int32_t registerMovingInstance(uint32_t instance);
  int32_t movingSlot(int32_t instance) override { return registerMovingInstance(static_cast<uint32_t>(instance)); }
  // The frame's step: remakes the buffers after new registrations, uploads
  // the ids and runs each device's pass. False when a buffer cannot be
  // made (the other devices' buffers stay).
  bool update();
  // Keeps device `device`'s buffers and writes its two views at `location`.
  void bindDevice(size_t device, ComPtr<ID3D12Resource> instanceData, ComPtr<ID3D12Resource> second,
                  D3D12_CPU_DESCRIPTOR_HANDLE location);
  // Writes the ids in index order to every device's ids buffer.
  void uploadMovingInstanceIDs();
  // Forgets every id and releases each device's two buffers, as a cleared
  // scene has no instances; the bound views stay until the next binding.
  void clear();

  int32_t movingCount() const { return static_cast<int32_t>(index_.size()); }
  int32_t bufferCount() const { return bufferCount_; }
  int32_t groupCount() const { return groupCount_; }
  bool dirty() const { return dirty_; }

  struct DeviceBuffers {
    ComPtr<ID3D12Resource> previousFrame;
    ComPtr<ID3D12Resource> ids;
    // The elements this device's buffers hold: a device whose remaking
    // failed keeps its older, smaller ones.
    int32_t count = 0;
    D3D12_CPU_DESCRIPTOR_HANDLE location{};
    ComPtr<ID3D12Resource> instanceData;
    ComPtr<ID3D12Resource> second;
  };
  const DeviceBuffers& buffers(size_t device) const { return buffers_[device]; }

 private:
  // The previous-frame view, then one increment later the ids view.
  void writeViews(size_t device);

  std::vector<RenderDevice*> devices_;
  DevicePassRun runPass_;
  std::vector<DeviceBuffers> buffers_;
  int32_t bufferCount_ = 0;
  int32_t groupCount_ = 0;
  std::unordered_map<uint32_t, int32_t> index_;
  bool dirty_ = false;
};

}  // namespace kldx
