#include "gpu/path/sample_sequence.h"

#include <array>

namespace gpu::shaders {
namespace {

constexpr UINT sequenceHash(UINT x) {
  x ^= x >> 16;
  x *= 0x21f0aaadU;
  x ^= x >> 15;
  x *= 0x735a2d97U;
  x ^= x >> 15;
  return x;
}

// The bits of each byte reversed, then the bytes in one swap.
constexpr UINT reversedBits(UINT x) {
  x = ((x >> 1) & 0x55555555U) | ((x & 0x55555555U) << 1);
  x = ((x >> 2) & 0x33333333U) | ((x & 0x33333333U) << 2);
  x = ((x >> 4) & 0x0F0F0F0FU) | ((x & 0x0F0F0F0FU) << 4);
  return __builtin_bswap32(x);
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

// The Sobol' sequence's second dimension (primitive polynomial x + 1) with
// its bits reversed, by the bytes of the index: each table holds the xor of
// the reversed direction numbers of one byte's set bits, each direction
// number the one before it xor itself shifted by one.
constexpr std::array<std::array<UINT, 256>, 4> kReversedSecondByBytes = [] {
  std::array<UINT, 32> v{};
  v[0] = 0x80000000U;
  for (size_t k = 1; k < v.size(); ++k) v[k] = v[k - 1] ^ (v[k - 1] >> 1);
  std::array<std::array<UINT, 256>, 4> t{};
  for (size_t byte = 0; byte < 4; ++byte) {
    for (size_t value = 0; value < 256; ++value) {
      for (size_t bit = 0; bit < 8; ++bit) {
        if (value & (size_t{1} << bit)) t[byte][value] ^= reversedBits(v[byte * 8 + bit]);
      }
    }
  }
  return t;
}();

UINT reversedSecondSobol(UINT index) {
  return kReversedSecondByBytes[0][index & 0xFF] ^ kReversedSecondByBytes[1][(index >> 8) & 0xFF] ^
         kReversedSecondByBytes[2][(index >> 16) & 0xFF] ^ kReversedSecondByBytes[3][index >> 24];
}

}  // namespace

namespace {

// A pair's scramble and its sample's scrambled index.
struct PairIndex {
  UINT seed;
  UINT index;
};

constexpr UINT sequencePairHash(UINT pair) { return sequenceHash(pair + 0x9e3779b9U); }

// The pairs' own hashes of the first dimensions, which every sample of
// every pixel takes.
constexpr std::array<UINT, 64> kSequencePairHashes = [] {
  std::array<UINT, 64> t{};
  for (UINT k = 0; k < t.size(); ++k) t[k] = sequencePairHash(k);
  return t;
}();

PairIndex pairIndex(UINT sequences, UINT pixel, UINT sample, UINT pair) {
  const UINT ownHash = pair < kSequencePairHashes.size() ? kSequencePairHashes[pair] : sequencePairHash(pair);
  const UINT seed = sequenceHash(sequences ^ sequenceHash(pixel ^ ownHash));
  return {seed, owenScrambled(sample, seed)};
}

// Dimension 0 or 1 (`second`) of the pair's point.
float pairUnit(const PairIndex& p, UINT second) {
  // The point's bits reversed: the first dimension's are the index itself.
  const UINT reversed = second ? reversedSecondSobol(p.index) : p.index;
  const UINT scrambled = reversedBits(lowerBitsPermutation(reversed, sequenceHash(p.seed ^ (0x68bc21ebU + second))));
  return static_cast<float>(scrambled >> 8) * (1.0f / 16777216.0f);
}

}  // namespace

float sequenceUnit(UINT sequences, UINT pixel, UINT sample, UINT dimension) {
  return pairUnit(pairIndex(sequences, pixel, sample, dimension >> 1), dimension & 1U);
}

std::array<float, 2> sequencePair(UINT sequences, UINT pixel, UINT sample, UINT dimension) {
  const PairIndex p = pairIndex(sequences, pixel, sample, dimension >> 1);
  return {pairUnit(p, 0), pairUnit(p, 1)};
}

}  // namespace gpu::shaders
