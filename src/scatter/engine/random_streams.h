#pragma once
// The random streams every scatter generator derives from the seed: a seed
// hash, xorshift64* draws, congruential streams that jump ahead to any
// index in logarithmic time, the Halton radical inverse, and the byte hash
// behind target and instance ids. Streams are advanced to the instance or
// point index, so results never depend on how work is split.
#include <cstddef>
#include <cstdint>

#include "harnel/maths.h"

namespace Harnel::Scatter {

// The 64-bit start state of the xorshift64* stream for a 32-bit seed.
uint64_t hashSeed(int32_t seed);

struct XorShift64Star {
  uint64_t state;
  // Steps the state, then gives the low 32 bits of the scrambled state.
  uint32_t next();
};

// The float with 23 random bits in [0, 1) from a 32-bit output.
float unitFloat(uint32_t bits);

// A permuted congruential stream (64-bit state, XSH-RR output).
struct PcgStream {
  static constexpr uint64_t kMultiplier = 0x5851F42D4C957F2DULL;
  uint64_t state;
  uint64_t increment;

  uint32_t next();
  float nextUnit() { return unitFloat(next()); }
  // The state after `steps` more draws.
  void advance(uint64_t steps);
};

// Three unit draws returned as (third, second, first).
Dir drawTriple(PcgStream& stream);

// The radical inverse of `index` in `base` (2, 3, 5 or 11), summed in
// single precision and kept below 1.
float radicalInverse(uint64_t index, uint32_t base);

// The byte hash of ids: FNV-style with an xorshift round per byte.
uint64_t byteHash(const void* bytes, size_t size, uint64_t start = 0xCBF29CE484222325ULL);
// The hash of a 64-bit value's eight bytes, lowest first.
uint64_t integerHash(uint64_t value);
// Folds `h` into the running `hash` of a target.
inline uint64_t hashCombine(uint64_t hash, uint64_t h) {
  return hash ^ (h + (hash << 6) + (hash >> 2) + 0x9E3779B9ULL);
}

// A random point of the unit cube from a congruential state (s, inc),
// components drawn z, then y, then x; `state` is advanced.
struct UnitPointState {
  uint64_t s;
  uint64_t inc;
};
Dir randomUnitPoint(UnitPointState& state);

}  // namespace Harnel::Scatter
