/*
 * Builds one digit-shuffling table for each entry of kSpecs, mapping an index to its reversed and
 * permuted digits in that base. The seeds are fixed, so a rebuild repeats the same shuffles.
 * initRadicalInverseTables has to return before radicalInverseTable is used, because the getter
 * builds nothing itself.
 */
#include "kutils/maths/radical_inverse.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

namespace KUtils {
namespace {

struct TableSpec {
  int digits;
  int base;
  uint64_t seed;
  bool inverted;
};

// Keep base to the power of digits at 65536 or less, since entries are uint16_t: 2^16 just fits,
// with 65535 as its largest entry.
constexpr TableSpec kSpecs[kRadicalInverseTableCount] = {
    {16, 2, 1, true}, {10, 3, 2, false}, {6, 5, 3, false},
    {5, 7, 4, false}, {4, 11, 5, false}, {4, 13, 6, false},
};

// Released when the process ends.
std::array<RadicalInverseTable, kRadicalInverseTableCount> gTables;
std::once_flag gBuilt;

// 48-bit linear congruential step; returns a uniform float in [0, 1].
float nextUniform(uint64_t& state) {
  state = (state * 25214903917ull + 11) & ((1ull << 48) - 1);
  return static_cast<float>(static_cast<double>(state >> 18) * 0x1p-30);
}

void build(RadicalInverseTable& table, const TableSpec& spec) {
  const int b = spec.base;
  uint32_t n = 1;
  for (int i = 0; i < spec.digits; ++i) n *= static_cast<uint32_t>(b);

  std::vector<uint16_t> perm(n), next(n);
  std::vector<int> d(b);
  std::iota(d.begin(), d.end(), 0);
  uint64_t state = spec.seed;

  uint32_t filled = 1;  // perm[0] = 0
  for (int level = 0; level < spec.digits; ++level) {
    for (uint32_t j = 0; j < filled; ++j) {
      // The digit order carries over from one shuffle to the next.
      for (int o = 0; o < b - 1; ++o) {
        const float u = nextUniform(state);
        // u can round up to 1, which would give o + (b - o) = b, one past the last digit; the min
        // prevents that.
        const int l = std::min(o + static_cast<int>(u * static_cast<float>(b - o)), b - 1);
        std::swap(d[o], d[l]);
      }
      for (int k = 0; k < b; ++k) {
        // Each level moves the earlier digits up one place, which reverses them. With unshuffled
        // base 2 digits, index 1 becomes 1, then 2 * 1 + 0 = 2.
        next[j + filled * k] = static_cast<uint16_t>(b * perm[j] + d[k]);
      }
    }
    filled *= static_cast<uint32_t>(b);
    std::copy_n(next.begin(), filled, perm.begin());
  }

  table.permutation = std::make_unique<uint16_t[]>(n);
  for (uint32_t i = 0; i < n; ++i) {
    // perm holds each value below n once, so the inverse also fills each slot.
    if (spec.inverted) {
      table.permutation[perm[i]] = static_cast<uint16_t>(i);
    } else {
      table.permutation[i] = perm[i];
    }
  }
  table.size = n;
  table.sizeSquared = static_cast<double>(n) * n;
  table.inverseSizeSquared[0] = table.inverseSizeSquared[1] = 1.0 / table.sizeSquared;
  table.randomState = state;
}

}  // namespace

void initRadicalInverseTables() {
  std::call_once(gBuilt, [] {
    for (int i = 0; i < kRadicalInverseTableCount; ++i) build(gTables[i], kSpecs[i]);
  });
}

const RadicalInverseTable& radicalInverseTable(int index) { return gTables[index]; }

}  // namespace KUtils
