#pragma once
// The power maps of the scene's own light list, one per device, which
// light presampling draws from and the scene heap binds.
#include <cstdint>

#include "gpu/com.h"
#include "gpu/d3d12.h"

namespace kldx {

class LightPowerMaps {
 public:
  virtual ~LightPowerMaps() = default;
  // Null without the scene's own lights or before their map is made.
  virtual ComPtr<ID3D12Resource> powerMap(int32_t device) const = 0;
};

}  // namespace kldx
