#include "kldx/shading/texture_random.h"

#include <cmath>

#include "kldx/tables/digit_permutations.h"

namespace kldx {

void TextureRandom::seed(int64_t seed) {
  state_ = static_cast<uint64_t>(seed);
  next();
}

void TextureRandom::next() {
  const uint64_t y = state_ * 25214903917ull + 11ull;
  state_ = (y + upperWordOfSine(static_cast<int64_t>(y) >> 16)) & ((uint64_t{1} << 48) - 1);
}

float TextureRandom::draw() {
  next();
  const auto value = static_cast<float>(static_cast<double>(state_ >> 18) * 0x1p-30);
  // The top few 30-bit values round up to 1 as floats; they stay below it.
  return value < 1.0f ? value : std::nextafter(1.0f, 0.0f);
}

}  // namespace kldx
