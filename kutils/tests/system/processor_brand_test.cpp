/*
 * Checks that the processor's brand text is written with its terminator, cut to the buffer's size,
 * and not written when there is no room at all.
 */
#include "kutils/system/processor_brand.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

TEST(ProcessorBrand, WholeBrand) {
  char buffer[128];
  // The filler makes a write behind the terminator visible: the byte at index n must still be 'x'.
  std::memset(buffer, 'x', sizeof buffer);
  const int32_t n = KUtils::getProcessorBrand(buffer, sizeof buffer);
  ASSERT_GT(n, 1);
  EXPECT_LE(n, 49);
  EXPECT_EQ(n, static_cast<int32_t>(std::strlen(buffer)) + 1);
  // Printable text (a hypervisor may choose it: /proc/cpuinfo can differ).
  for (int32_t i = 0; i + 1 < n; ++i) EXPECT_TRUE(std::isprint(static_cast<unsigned char>(buffer[i]))) << i;
  EXPECT_EQ(buffer[n], 'x');
}

TEST(ProcessorBrand, CutToBuffer) {
  char whole[64];
  const int32_t full = KUtils::getProcessorBrand(whole, sizeof whole);
  // The cut needs at least seven characters to work on.
  ASSERT_GE(full, 8) << "brand shorter than 7 characters: " << whole;
  char small[16];
  std::memset(small, 'x', sizeof small);
  // With a size of 8, seven characters and the terminator fit, and index 8 stays untouched.
  EXPECT_EQ(KUtils::getProcessorBrand(small, 8), 8);
  EXPECT_EQ(std::string(small), std::string(whole, 7));
  EXPECT_EQ(small[8], 'x');
}

TEST(ProcessorBrand, NoBuffer) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(KUtils::getProcessorBrand(nullptr, 64), 0);
  EXPECT_EQ(KUtils::getProcessorBrand(buffer, 0), 0);
  EXPECT_EQ(KUtils::getProcessorBrand(buffer, -1), 0);
  EXPECT_EQ(buffer[0], 'x');
  // A single byte holds just the terminator, which still counts as 1.
  EXPECT_EQ(KUtils::getProcessorBrand(buffer, 1), 1);
  EXPECT_EQ(buffer[0], '\0');
}

}  // namespace
