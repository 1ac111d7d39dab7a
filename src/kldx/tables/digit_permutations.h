#pragma once
// Scrambled digit permutations of the quasi-random sampler: one random
// permutation of the digits 0 .. b-1 per prime base b, packed into the
// tables every render device receives.

#include <cstdint>

#include "kutils/storage/table.h"

namespace kldx {

class DigitPermutations {
 public:
  using Permutation = KUtils::Table<uint32_t>;

  // Builds the permutations of `bases` (primes, in order): base 2 keeps the
  // identity, every other base is shuffled by a fixed generator whose state
  // carries from one base to the next. The first six bases are then
  // reordered to begin 11, 13, 2, 3, 5, 7 (callers pass at least six).
  explicit DigitPermutations(const KUtils::Table<uint32_t>& bases);

  // Writes, per base: the pair (base, word offset of its digits) into
  // `baseTable`; its digits as 16-bit values into `packed` (padded with one 0
  // digit for odd bases, so every base starts on a 32-bit word); and, for the
  // first two bases, their inverse permutations into `inverses`. The tables
  // are replaced.
  void pack(KUtils::Table<uint32_t>& baseTable, KUtils::Table<uint32_t>& packed,
            KUtils::Table<uint32_t>& inverses) const;

  int32_t baseCount() const { return bases_.count(); }
  uint32_t base(int32_t i) const { return bases_[i]; }
  // Digit count of base i (equal to the base).
  uint32_t size(int32_t i) const { return sizes_[i]; }
  const Permutation& permutation(int32_t i) const { return permutations_[i]; }
  const Permutation& inverse(int32_t i) const { return inverses_[i]; }

 private:
  KUtils::Table<Permutation> permutations_;
  KUtils::Table<Permutation> inverses_;
  KUtils::Table<uint32_t> sizes_;
  KUtils::Table<uint32_t> bases_;
};

// The upper 32 bits of the double std::sin(n) gives, for |n| < 2^48, which
// the shuffles' generator adds to its state: the same bits without the
// libm's slow reduction of large arguments.
uint64_t upperWordOfSine(int64_t n);

// The first `count` primes, from 2; the sampler uses 500 (up to 3,571).
KUtils::Table<uint32_t> firstPrimes(int32_t count);

}  // namespace kldx
