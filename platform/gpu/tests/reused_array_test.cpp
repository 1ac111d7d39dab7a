// Storage passed from one array to the next on a thread.
#include "reused_array.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using gpu::shaders::ReusedArray;

// On a thread of its own, whose storage no earlier array left.
void passesStorageOn() {
  const float* first = nullptr;
  { first = ReusedArray<float>(100).get(); }
  // Smaller or as large: the same storage; larger: storage of its own,
  // while the smaller block stays for later.
  const float* again = nullptr;
  { again = ReusedArray<float>(60).get(); }
  EXPECT_EQ(again, first);
  {
    const ReusedArray<float> larger(1000);
    EXPECT_NE(larger.get(), first);
    const ReusedArray<float> held(100);
    EXPECT_EQ(held.get(), first);
    // Two alive at once: the second cannot take what the first holds.
    const ReusedArray<float> beside(10);
    EXPECT_NE(beside.get(), first);
  }
  // The larger block is kept once both are gone.
  const ReusedArray<float> next(1000);
  EXPECT_NE(next.get(), first);
  // Another thread's arrays keep their own storage.
  const float* other = nullptr;
  std::thread([&] { other = ReusedArray<float>(10).get(); }).join();
  EXPECT_NE(other, next.get());
}

TEST(ReusedArray, AGoneArraysStorageServesTheNextOneItHolds) { std::thread(passesStorageOn).join(); }

}  // namespace
