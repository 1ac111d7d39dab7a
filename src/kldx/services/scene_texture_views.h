#pragma once
// The texture slots as a scene heap reads them: it writes one view per slot
// after its fixed block, for the slots whose texture is on the device.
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

}  // namespace kldx
