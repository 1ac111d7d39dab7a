#include "kldx/shading/texture_random.h"

#include <bit>
#include <cmath>

namespace kldx {

void TextureRandom::seed(int64_t seed) {
  state_ = static_cast<uint64_t>(seed);
  next();
}

void TextureRandom::next() {
  const uint64_t y = state_ * 25214903917ull + 11ull;
  const auto z = static_cast<double>(static_cast<int64_t>(y) >> 16);
  const auto s = static_cast<uint32_t>(std::bit_cast<uint64_t>(std::sin(z)) >> 32);
  state_ = (y + s) & ((uint64_t{1} << 48) - 1);
}

float TextureRandom::draw() {
  next();
  const auto value = static_cast<float>(static_cast<double>(state_ >> 18) * 0x1p-30);
  // The top few 30-bit values round up to 1 as floats; they stay below it.
  return value < 1.0f ? value : std::nextafter(1.0f, 0.0f);
}

}  // namespace kldx
