#include "scatter/records/masked_holder.h"

#include <random>

#include "harnel/system.h"

namespace Harnel::Scatter::Detail {

MaskKey drawMaskKey() {
  std::array<uint64_t, 2> seed{};
  secureRandom(seed.data(), sizeof seed);
  std::seed_seq sequence{static_cast<uint32_t>(seed[0]), static_cast<uint32_t>(seed[0] >> 32),
                         static_cast<uint32_t>(seed[1]), static_cast<uint32_t>(seed[1] >> 32)};
  std::mt19937_64 generator(sequence);
  MaskKey key;
  for (size_t i = 0; i < key.size(); i += 8) {
    const uint64_t word = generator();
    std::memcpy(key.data() + i, &word, 8);
  }
  return key;
}

void applyMask(const MaskKey& key, void* bytes, size_t size) {
  // A splitmix64 stream from the key, so equal bytes at different offsets
  // are masked differently.
  uint64_t state;
  uint64_t mix;
  std::memcpy(&state, key.data(), 8);
  std::memcpy(&mix, key.data() + 8, 8);
  auto* out = static_cast<unsigned char*>(bytes);
  for (size_t i = 0; i < size; i += 8) {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state ^ mix;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    for (size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] ^= static_cast<unsigned char>(z >> (8 * k));
  }
}

}  // namespace Harnel::Scatter::Detail
