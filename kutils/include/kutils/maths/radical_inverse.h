#pragma once
// Digit-permutation tables of the scrambled radical inverse used by the
// scene's quasi-random sampler.

#include <cstdint>
#include <memory>

namespace KUtils {

// One table: a permutation of the N = base^digits values that scrambles
// their base-b digits.
struct RadicalInverseTable {
  std::unique_ptr<uint16_t[]> permutation;
  uint32_t size = 0;                     // N
  double inverseSizeSquared[2] = {0, 0};  // 1 / N^2, twice
  double sizeSquared = 0;                // N^2
  uint64_t randomState = 0;              // 48-bit generator state after the build
};

// The number of tables and their bases, in index order.
constexpr int kRadicalInverseTableCount = 6;
constexpr int kRadicalInverseBases[kRadicalInverseTableCount] = {2, 3, 5, 7, 11, 13};

// Builds the six tables once per process; safe to call from any thread.
void initRadicalInverseTables();

// The table of kRadicalInverseBases[index]; empty until
// initRadicalInverseTables has run.
const RadicalInverseTable& radicalInverseTable(int index);

}  // namespace KUtils
