#pragma once
// The texture views of a scene heap: one descriptor per texture slot after
// the fixed block, written for the slots whose texture is on the device.
#include "gpu/com.h"
#include "gpu/d3d12.h"

namespace kldx {

// What the heap needs of one texture slot on one device.
struct TextureSlotOnDevice {
  bool uploaded = false;
  ID3D12Resource* resource = nullptr;  // null when the texture is not on the device
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  UINT depth = 1;
};

// The texture slots as the scene heap sees them.
class SceneTextureSlots {
 public:
  virtual ~SceneTextureSlots() = default;
  // -1 before any slot was handed out.
  virtual int highestSlot() const = 0;
  virtual TextureSlotOnDevice slotOnDevice(int slot, int device) const = 0;
  // Marks the slot's texture as bound when uses of it are pending.
  virtual void markBoundIfPending(int slot) = 0;
};

// Writes the views of slots 0 to highestSlot() into `heap`, slot i at the
// first texture offset plus i; slots without an uploaded texture on
// `device` stay unwritten.
void writeTextureViews(ID3D12Device* d3dDevice, ID3D12DescriptorHeap* heap, SceneTextureSlots& slots, int device);

}  // namespace kldx
