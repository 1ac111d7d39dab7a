#pragma once
// What holders of texture slots ask of the texture manager: dropping a use.
// The texture manager implements it.

#include <cstdint>

namespace kldx {

class TextureReleaser {
 public:
  // Drops one use of the texture in `slot`; `flag` is the flag byte the
  // holder keeps beside the slot index.
  virtual void releaseTexture(int32_t slot, uint8_t flag) = 0;

 protected:
  ~TextureReleaser() = default;
};

}  // namespace kldx
