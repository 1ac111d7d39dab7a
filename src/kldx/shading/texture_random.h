#pragma once
// The random generator of the procedural texture tables: a 48-bit linear
// congruential step stirred with the bits of a sine, so that the CPU tables
// and the shaders that rebuild them draw the same values.
#include <cstdint>

namespace kldx {

class TextureRandom {
 public:
  TextureRandom() = default;
  explicit TextureRandom(int64_t seed) { this->seed(seed); }

  void seed(int64_t seed);
  void next();
  // A value in [0, 1).
  float draw();
  uint64_t state() const { return state_; }

 private:
  uint64_t state_ = 0;
};

}  // namespace kldx
