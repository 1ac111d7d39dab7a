#pragma once
// The texture manager as the holders of texture slots use it.

#include <cstdint>

namespace kldx {

class TextureManager {
 public:
  // Drops one use of the texture in `slot`; `flag` is the flag byte the
  // holder keeps beside the slot index.
  virtual void releaseTexture(int32_t slot, uint8_t flag) = 0;

 protected:
  ~TextureManager() = default;
};

}  // namespace kldx
