#include "kutils/maths/radical_inverse.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using KUtils::radicalInverseTable;

// Table sizes: base^digits.
constexpr uint32_t kSizes[KUtils::kRadicalInverseTableCount] = {65536, 59049, 15625, 16807, 14641, 28561};
constexpr int kDigits[KUtils::kRadicalInverseTableCount] = {16, 10, 6, 5, 4, 4};

std::vector<uint32_t> forwardPermutation(int index) {
  const KUtils::RadicalInverseTable& t = radicalInverseTable(index);
  std::vector<uint32_t> p(t.permutation.get(), t.permutation.get() + t.size);
  if (index == 0) {  // the base-2 table holds the inverse permutation
    std::vector<uint32_t> forward(t.size);
    for (uint32_t i = 0; i < t.size; ++i) forward[p[i]] = i;
    p = forward;
  }
  return p;
}

TEST(RadicalInverseTables, SizesAndScales) {
  KUtils::initRadicalInverseTables();
  for (int i = 0; i < KUtils::kRadicalInverseTableCount; ++i) {
    const KUtils::RadicalInverseTable& t = radicalInverseTable(i);
    const double n = kSizes[i];
    EXPECT_EQ(t.size, kSizes[i]) << "base " << KUtils::kRadicalInverseBases[i];
    EXPECT_EQ(t.sizeSquared, n * n);
    EXPECT_EQ(t.inverseSizeSquared[0], 1 / (n * n));
    EXPECT_EQ(t.inverseSizeSquared[1], 1 / (n * n));
    EXPECT_LT(t.randomState, uint64_t{1} << 48);
  }
}

TEST(RadicalInverseTables, EachIsAPermutation) {
  KUtils::initRadicalInverseTables();
  for (int i = 0; i < KUtils::kRadicalInverseTableCount; ++i) {
    const KUtils::RadicalInverseTable& t = radicalInverseTable(i);
    std::vector<bool> seen(t.size, false);
    for (uint32_t k = 0; k < t.size; ++k) {
      const uint16_t v = t.permutation[k];
      ASSERT_LT(v, t.size) << "base " << KUtils::kRadicalInverseBases[i];
      ASSERT_FALSE(seen[v]) << "base " << KUtils::kRadicalInverseBases[i] << " repeats " << v;
      seen[v] = true;
    }
  }
}

// Level by level, entry j + E k takes b times entry j of the level before
// plus a digit: the top m digits of an entry depend only on the lowest
// digits - m digits of its index. A wrong index layout breaks this.
TEST(RadicalInverseTables, LeadingDigitsDependOnTrailingIndexDigits) {
  KUtils::initRadicalInverseTables();
  for (int i = 0; i < KUtils::kRadicalInverseTableCount; ++i) {
    const uint32_t b = KUtils::kRadicalInverseBases[i];
    const std::vector<uint32_t> p = forwardPermutation(i);
    uint32_t low = kSizes[i];  // b^(digits - m)
    uint32_t high = 1;         // b^m
    for (int m = 1; m < kDigits[i]; ++m) {
      low /= b;
      high *= b;
      for (uint32_t k = 0; k < p.size(); ++k) {
        ASSERT_EQ(p[k] / high, p[k % low] / high) << "base " << b << " m " << m << " index " << k;
      }
    }
    // The digits themselves are scrambled: not the plain radical inverse.
    EXPECT_NE(p[1], kSizes[i] / b) << "base " << b;
  }
}

TEST(RadicalInverseTablesConcurrency, BuiltOnceForAllThreads) {
  std::vector<const uint16_t*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&seen, t] {
      KUtils::initRadicalInverseTables();
      seen[t] = radicalInverseTable(5).permutation.get();
    });
  }
  for (auto& th : threads) th.join();
  for (const uint16_t* p : seen) EXPECT_EQ(p, seen[0]);
  ASSERT_NE(seen[0], nullptr);
  KUtils::initRadicalInverseTables();
  EXPECT_EQ(radicalInverseTable(5).permutation.get(), seen[0]);
}

}  // namespace
