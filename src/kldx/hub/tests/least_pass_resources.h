#pragma once
// What the least scene gives the devices' compute passes when a test asks:
// per device a descriptor heap laid out as the scene table of "Scene GRS"
// (null views everywhere, one zero constant block behind every constant
// register) with real buffers at the registers the frame's passes use: the
// device counters, the feedback of two textures, the light cache's maps and
// counter words and, with two devices, the exchange lists, each device's
// receive list placed in a heap the peer sees too.
#include <cstdint>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/hub/frame_records.h"
#include "kldx/hub/hub_services.h"

namespace kldx_test {

class LeastPassResources {
 public:
  LeastPassResources(const kldx::DeviceTable& devices, uint32_t cells);

  kldx::DevicePassResources resources(size_t device) const;

  struct Device {
    ComPtr<ID3D12DescriptorHeap> heap;
    ComPtr<ID3D12DescriptorHeap> samplers;
    ComPtr<ID3D12Resource> constants;
    ComPtr<ID3D12Resource> minMip;
    ComPtr<ID3D12Resource> minMipReadback;
    ComPtr<ID3D12Resource> previousMap;
    ComPtr<ID3D12Resource> currentMap;
    ComPtr<ID3D12Resource> counter;
    ComPtr<ID3D12Resource> counterReadback;
    ComPtr<ID3D12Resource> send;
    ComPtr<ID3D12Heap> receiveHeap;
    ComPtr<ID3D12Resource> receive;
    // The peer's receive list, as this device writes it.
    ComPtr<ID3D12Resource> peerReceive;
  };
  std::vector<Device> devices;
  uint32_t cells;
  // Texture feedback words: two textures of five.
  static constexpr uint32_t kFeedbackWords = 10;
};

}  // namespace kldx_test
