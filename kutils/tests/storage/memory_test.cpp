/*
 * Checks that reallocate and release work on the heap counted by kelo::memGetStats, and that
 * thread data set by one thread reads null in another.
 */
#include "kutils/storage/memory.h"

#include <gtest/gtest.h>
#include <kelo/memory.h>

#include <thread>

namespace {

TEST(Memory, PairIsTheRendererCoreHeap) {
  const kelo::MemStats before = kelo::memGetStats();
  // A null pointer makes this an allocation, so just the call for 4096 bytes counts as a
  // reallocation.
  void* p = KUtils::Memory::reallocate(nullptr, 16);
  ASSERT_NE(p, nullptr);
  p = KUtils::Memory::reallocate(p, 4096);
  ASSERT_NE(p, nullptr);
  KUtils::Memory::release(p);
  KUtils::Memory::release(nullptr);
  const kelo::MemStats after = kelo::memGetStats();
  EXPECT_EQ(after.allocations - before.allocations, 1u);
  EXPECT_EQ(after.reallocations - before.reallocations, 1u);
  EXPECT_EQ(after.releases - before.releases, 1u);
}

TEST(Memory, ReallocateToZeroFrees) {
  const kelo::MemStats before = kelo::memGetStats();
  void* p = KUtils::Memory::reallocate(nullptr, 8);
  // Size 0 has already freed the block, so p must not be released again.
  EXPECT_EQ(KUtils::Memory::reallocate(p, 0), nullptr);
  EXPECT_EQ(kelo::memGetStats().releases - before.releases, 1u);
}

TEST(MemoryConcurrency, ThreadDataIsPerThread) {
  int data = 0;
  const uint64_t tag = 42;
  KUtils::Memory::setThreadData(&data, &tag);
  EXPECT_EQ(KUtils::Memory::getThreadData(), &data);
  uint64_t current = 0;
  KUtils::Memory::getCurrentTag(&current);
  EXPECT_EQ(current, 42u);
  // Starts non-null, so the null found below must have been read by the new thread.
  void* seenElsewhere = &data;
  std::thread([&] { seenElsewhere = KUtils::Memory::getThreadData(); }).join();
  EXPECT_EQ(seenElsewhere, nullptr);
  // `data` is a local, so its address must not stay registered after the test.
  KUtils::Memory::setThreadData(nullptr, nullptr);
  EXPECT_EQ(KUtils::Memory::getThreadData(), nullptr);
}

}  // namespace
