// Containers, the aligned allocator, the random source, start-up pairing
// and traces.
#include "harnel/containers.h"
#include "harnel/system.h"
#include "harnel/trace.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

TEST(HarnelStack, GrowsToOneAndAHalfTimesOrTheNeededSize) {
  Harnel::Stack<int> stack;
  stack.reserve(10);
  EXPECT_EQ(stack.capacity(), 10);
  for (int i = 0; i < 11; ++i) stack.push(i);
  // The eleventh element does not fit in 10, and one and a half times 10 is 15.
  EXPECT_EQ(stack.capacity(), 15);
  stack.resize(100);
  // Growing by half would give only 22, so the requested size is taken instead.
  EXPECT_EQ(stack.capacity(), 100);
  EXPECT_EQ(stack[10], 10);
  EXPECT_EQ(stack.size(), 100);
}

TEST(HarnelMemory, AlignedAllocation) {
  // The size is not a multiple of the alignment, and the allocator has to accept that.
  void* memory = Harnel::harnelMalloc(100, 64);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 64, 0u);
  Harnel::Detail::harnelFreeNonNull(memory);
}

TEST(HarnelSecureRandom, FillsEveryByte) {
  // Two draws of 64 bytes agreeing, or a byte that stays zero in eight
  // draws, would mean the buffer is not filled (chance about 2^-64).
  std::array<unsigned char, 64> a{}, b{};
  Harnel::secureRandom(a.data(), a.size());
  Harnel::secureRandom(b.data(), b.size());
  EXPECT_NE(a, b);
  std::array<unsigned char, 64> seen{};
  for (int draw = 0; draw < 8; ++draw) {
    std::array<unsigned char, 64> c{};
    Harnel::secureRandom(c.data(), c.size());
    // Collects the bits seen at each position; a byte ends as zero only if all eight draws gave
    // zero there, a chance of 2^-64 per byte.
    for (size_t i = 0; i < c.size(); ++i) seen[i] |= c[i];
  }
  for (unsigned char s : seen) EXPECT_NE(s, 0);
}

TEST(HarnelLib, StartupsAndShutdownsPair) {
  EXPECT_FALSE(Harnel::Lib::isStarted());
  Harnel::Lib::startup();
  Harnel::Lib::startup();
  Harnel::Lib::shutdown();
  EXPECT_TRUE(Harnel::Lib::isStarted());
  Harnel::Lib::shutdown();
  EXPECT_FALSE(Harnel::Lib::isStarted());
  Harnel::Lib::shutdown();  // an extra shut-down does not go below zero
  // Shows that the extra shut-down left no debt: one start-up is enough to be started again.
  Harnel::Lib::startup();
  EXPECT_TRUE(Harnel::Lib::isStarted());
  Harnel::Lib::shutdown();
}

TEST(HarnelTrace, ElapsedTimeGoesToTheInstalledOutputWithItsPathFunctionAndLabel) {
  std::vector<std::string> lines;
  // The line is written when a scope object is destroyed, which is why the two below stand in
  // their own braces.
  Harnel::setTraceOutput([&](const std::string& line) { lines.push_back(line); });
  { const Harnel::Detail::TraceElapsedTime scope("ScatterCore/ScatterCore", "Harnel::Scatter::ScatterCore::generate"); }
  { const Harnel::Detail::TraceElapsedTime scope("ScatterCore/MeshScatter", "scatterInstances", "Scatter: Generating"); }
  // The output holds a reference to lines, so it must be removed before that vector goes out of
  // scope. With no output installed, the next trace is discarded and the count stays at 2.
  Harnel::setTraceOutput(nullptr);
  Harnel::trace("dropped");
  ASSERT_EQ(lines.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves out the elapsed time, which varies.
  EXPECT_EQ(lines[0].rfind("ScatterCore/ScatterCore, Harnel::Scatter::ScatterCore::generate: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("ScatterCore/MeshScatter, scatterInstances, Scatter: Generating: ", 0), 0u) << lines[1];
}

}  // namespace
