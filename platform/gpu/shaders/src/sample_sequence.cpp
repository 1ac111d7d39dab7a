#include "gpu/sample_sequence.h"

#include <array>

namespace gpu::shaders {
namespace {

UINT sequenceHash(UINT x) {
  x ^= x >> 16;
  x *= 0x21f0aaadU;
  x ^= x >> 15;
  x *= 0x735a2d97U;
  x ^= x >> 15;
  return x;
}

UINT reversedBits(UINT x) {
  x = ((x >> 1) & 0x55555555U) | ((x & 0x55555555U) << 1);
  x = ((x >> 2) & 0x33333333U) | ((x & 0x33333333U) << 2);
  x = ((x >> 4) & 0x0F0F0F0FU) | ((x & 0x0F0F0F0FU) << 4);
  x = ((x >> 8) & 0x00FF00FFU) | ((x & 0x00FF00FFU) << 8);
  return (x >> 16) | (x << 16);
}

// A permutation of the bits' values in which each bit flips or not by a
// hash of the bits below it only: on reversed bits, an Owen scramble.
UINT lowerBitsPermutation(UINT x, UINT seed) {
  x ^= x * 0x3d20adeaU;
  x += seed;
  x *= (seed >> 16) | 1U;
  x ^= x * 0x05526c56U;
  x ^= x * 0x53a22864U;
  return x;
}

UINT owenScrambled(UINT x, UINT seed) { return reversedBits(lowerBitsPermutation(reversedBits(x), seed)); }

// The direction numbers of the Sobol' sequence's second dimension
// (primitive polynomial x + 1): each the one before it xor itself shifted
// by one.
constexpr std::array<UINT, 32> kSecondDirections = [] {
  std::array<UINT, 32> v{};
  v[0] = 0x80000000U;
  for (size_t k = 1; k < v.size(); ++k) v[k] = v[k - 1] ^ (v[k - 1] >> 1);
  return v;
}();

UINT secondSobol(UINT index) {
  UINT x = 0;
  for (size_t k = 0; index != 0; ++k, index >>= 1) {
    if (index & 1U) x ^= kSecondDirections[k];
  }
  return x;
}

}  // namespace

float sequenceUnit(UINT sequences, UINT pixel, UINT sample, UINT dimension) {
  const UINT pair = dimension >> 1;
  const UINT seed = sequenceHash(sequences ^ sequenceHash(pixel ^ sequenceHash(pair + 0x9e3779b9U)));
  const UINT index = owenScrambled(sample, seed);
  const UINT point = (dimension & 1U) ? secondSobol(index) : reversedBits(index);
  const UINT scrambled = owenScrambled(point, sequenceHash(seed ^ (0x68bc21ebU + (dimension & 1U))));
  return static_cast<float>(scrambled >> 8) * (1.0f / 16777216.0f);
}

}  // namespace gpu::shaders
