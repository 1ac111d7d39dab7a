#include "digit_permutations.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace kldx {

namespace {

// 2/pi in 128 bits after the binary point (truncated).
constexpr unsigned __int128 kTwoOverPi =
    (static_cast<unsigned __int128>(0xA2F9836E4E441529ULL) << 64) | 0xFC2757D1F534DDC0ULL;

// sin(n) for |n| < 2^48, reduced by exact integer arithmetic: the libm's
// reduction of so large an argument costs several hundred instructions.
// The result is within a few units in the last place of the true sine, as
// std::sin's is; callers that keep only some of the bits check that the
// rest lie far enough from a carry, and otherwise ask std::sin.
struct ReducedSine {
  double value;
  bool accurate;  // the reduced argument is not so small that its relative error matters
};

ReducedSine reducedSine(int64_t n) {
  const uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // m * 2/pi = quadrants + fraction, the fraction's first 128 bits exact but
  // for m * 2^-128 (at most 2^-80).
  const unsigned __int128 low = static_cast<unsigned __int128>(m) * static_cast<uint64_t>(kTwoOverPi);
  const unsigned __int128 high = static_cast<unsigned __int128>(m) * static_cast<uint64_t>(kTwoOverPi >> 64);
  const unsigned __int128 fraction = (high << 64) + low;
  uint64_t quadrant = static_cast<uint64_t>((high + (low >> 64)) >> 64);
  // The fraction as a signed value in [-1/2, 1/2) (its top 64 bits signed,
  // the low ones added so that a small one keeps its precision): the
  // argument left is within pi/4 of the quadrant's start.
  const auto top = static_cast<int64_t>(static_cast<uint64_t>(fraction >> 64));
  const auto rest = static_cast<uint64_t>(fraction);
  if (top < 0) ++quadrant;
  constexpr double kQuarterTurnPerUnit = 1.5707963267948966 * 0x1p-64;
  const double r = (static_cast<double>(top) + static_cast<double>(rest) * 0x1p-64) * kQuarterTurnPerUnit;
  const double value = (quadrant & 1) ? std::cos(r) : std::sin(r);
  const bool negative = ((quadrant & 2) != 0) != (n < 0);
  return {negative ? -value : value, std::fabs(r) > 0x1p-30};
}

// 48-bit linear congruential generator whose steps are perturbed by the
// bits of a sine, as the sampler's shuffles have always been made.
class ShuffleGenerator {
 public:
  float next() {
    const uint64_t t = state_ * 0x5DEECE66DULL + 11;
    const int64_t shifted = static_cast<int64_t>(t) >> 16;
    state_ = (t + upperWordOfSine(shifted)) & 0xFFFFFFFFFFFFULL;
    return static_cast<float>(static_cast<double>(state_ >> 18) * 0x1p-30);
  }

 private:
  uint64_t state_ = upperWordOfSine(192374450) + 0xB7766B20CEFULL;
};

void shuffle(DigitPermutations::Permutation& permutation, uint32_t base, ShuffleGenerator& generator) {
  for (uint32_t j = 0; j + 1 < base; ++j) {
    const float u = generator.next();
    uint32_t k = j + static_cast<uint32_t>(u * static_cast<float>(base - j));
    k = std::min(k, base - 1);
    std::swap(permutation[j], permutation[k]);
  }
}

}  // namespace

DigitPermutations::DigitPermutations(const KUtils::Table<uint32_t>& bases) {
  const int32_t count = bases.count();
  permutations_.setCount(count, true);
  inverses_.setCount(count, true);
  sizes_.setCount(count, true);
  bases_.setCount(count, true);
  ShuffleGenerator generator;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t b = bases[i];
    bases_[i] = b;
    sizes_[i] = b;
    Permutation& permutation = permutations_[i];
    permutation.setCount(static_cast<int32_t>(b), true);
    for (uint32_t j = 0; j < b; ++j) permutation[j] = j;
    if (i > 0) shuffle(permutation, b, generator);
    Permutation& inverse = inverses_[i];
    inverse.setCount(static_cast<int32_t>(b), true);
    for (uint32_t j = 0; j < b; ++j) inverse[permutation[j]] = j;
  }
  // The sampler's first two dimensions use bases 11 and 13: rotate them to
  // the front of the first six (2, 3, 5, 7, 11, 13 -> 11, 13, 2, 3, 5, 7).
  if (count >= 6) {
    const auto rotate = [](auto& table) { std::rotate(table.begin(), table.begin() + 4, table.begin() + 6); };
    rotate(permutations_);
    rotate(inverses_);
    rotate(sizes_);
    rotate(bases_);
  }
}

void DigitPermutations::pack(KUtils::Table<uint32_t>& baseTable, KUtils::Table<uint32_t>& packed,
                             KUtils::Table<uint32_t>& inverses) const {
  const int32_t count = bases_.count();
  int64_t words = 0;
  for (int32_t i = 0; i < count; ++i) words += (sizes_[i] + (sizes_[i] & 1)) / 2;
  baseTable.setCount(2 * count, true);
  packed.setCount(static_cast<int32_t>(words), true);
  std::fill(packed.begin(), packed.end(), 0u);
  inverses.setCount(0);

  int64_t position = 0;  // in 16-bit digits
  for (int32_t i = 0; i < count; ++i) {
    baseTable[2 * i] = bases_[i];
    baseTable[2 * i + 1] = static_cast<uint32_t>(position / 2);
    const Permutation& permutation = permutations_[i];
    for (int32_t j = 0; j < permutation.count(); ++j, ++position) {
      // Little-endian halves: the even digit is the low half of its word.
      const uint32_t shift = (position & 1) ? 16 : 0;
      packed[static_cast<int32_t>(position / 2)] |= (permutation[j] & 0xFFFF) << shift;
    }
    if (bases_[i] > 2 && (position & 1)) ++position;
  }
  for (int32_t i = 0; i < std::min(count, 2); ++i) {
    for (const uint32_t digit : inverses_[i]) inverses.append(digit);
  }
}

uint64_t upperWordOfSine(int64_t n) {
  const ReducedSine s = reducedSine(n);
  const auto bits = std::bit_cast<uint64_t>(s.value);
  // Both results lie within a few units of the true sine, so they share
  // their upper word unless the lower one is near a carry.
  constexpr uint64_t kMargin = uint64_t{1} << 16;
  const uint64_t lower = bits & 0xFFFFFFFFULL;
  if (s.accurate && lower >= kMargin && lower <= 0xFFFFFFFFULL - kMargin) return bits >> 32;
  return std::bit_cast<uint64_t>(std::sin(static_cast<double>(n))) >> 32;
}

KUtils::Table<uint32_t> firstPrimes(int32_t count) {
  KUtils::Table<uint32_t> primes;
  for (uint32_t n = 2; primes.count() < count; ++n) {
    const bool prime = std::none_of(primes.begin(), primes.end(), [n](uint32_t p) { return n % p == 0; });
    if (prime) primes.append(n);
  }
  return primes;
}

}  // namespace kldx
