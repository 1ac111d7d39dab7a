#pragma once
// The role through which the scene's GPU work makes texture slots of its own
// (the sky bake's texture); the texture manager implements it.
#include <cstdint>
#include <vector>

#include "gpu/com.h"
#include "gpu/d3d12.h"

namespace kldx {

// What the sky bake needs of the texture manager.
class TextureCreation {
 public:
  virtual ~TextureCreation() = default;
  // A new texture slot of width x height texels with `channels` channels of
  // `bitsPerChannel` bits, with unordered access when asked, counted as used;
  // `perDevice` receives its resource on each device that has it. -1 when it
  // could not be made.
  virtual int createTexture(uint32_t width, uint32_t height, uint32_t channels, uint32_t bitsPerChannel,
                            bool unorderedAccess, std::vector<ComPtr<ID3D12Resource>>& perDevice) = 0;
  // Drops the reference createTexture gave (counted as used).
  virtual void releaseTexture(int slot) = 0;
};

}  // namespace kldx
