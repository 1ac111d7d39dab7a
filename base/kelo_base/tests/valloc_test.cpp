/*
 * These tests compare the byte totals per tag before and after allocations, since the totals are
 * shared by the whole process and need not start at 0. They cover nested and mismatched tag
 * scopes, resizing, the failure switch, and tags on several threads. Each test frees its blocks so
 * that the totals return to their starting values.
 */
#include "kelo/valloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST(Valloc, BlocksAreChargedToTheInnermostTag) {
  const int64_t tag1 = kelo::vallocTagBytes(1);
  const int64_t tag2 = kelo::vallocTagBytes(2);
  void* outer = nullptr;
  void* inner = nullptr;
  {
    KUtils::VallocTagScope one(1);
    outer = kelo::vmalloc(100);
    {
      KUtils::VallocTagScope two(2);
      EXPECT_EQ(2, kelo::vallocCurrentTag());
      inner = kelo::vmalloc(30);
    }
    EXPECT_EQ(1, kelo::vallocCurrentTag());
  }
  EXPECT_EQ(0, kelo::vallocCurrentTag());
  ASSERT_NE(nullptr, outer);
  ASSERT_NE(nullptr, inner);
  // The 16-byte header in front of the block must not disturb its alignment.
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(outer) % 16);
  EXPECT_EQ(tag1 + 100, kelo::vallocTagBytes(1));
  EXPECT_EQ(tag2 + 30, kelo::vallocTagBytes(2));
  // Freed outside the scope, a block still goes back to the tag it was charged to.
  kelo::vfree(outer);
  kelo::vfree(inner);
  kelo::vfree(nullptr);
  EXPECT_EQ(tag1, kelo::vallocTagBytes(1));
  EXPECT_EQ(tag2, kelo::vallocTagBytes(2));
}

TEST(Valloc, MismatchedPopLeavesTheScopeOpen) {
  kelo::vallocPushTag(3, 0, 0);
  // The innermost tag is 3, so this pop changes nothing.
  kelo::vallocPopTag(4);
  EXPECT_EQ(3, kelo::vallocCurrentTag());
  kelo::vallocPopTag(3);
  EXPECT_EQ(0, kelo::vallocCurrentTag());
  // Out-of-range tags are charged to tag 0.
  KUtils::VallocTagScope odd(kelo::kVallocTagCount + 5);
  EXPECT_EQ(0, kelo::vallocCurrentTag());
}

TEST(Valloc, ReallocKeepsTheTagAndTheContents) {
  const int64_t before = kelo::vallocTagBytes(5);
  // The scope ends with the lambda, so the resize below runs with no tag open and must take tag 5
  // from the block itself.
  auto* block = static_cast<uint8_t*>([] {
    KUtils::VallocTagScope scope(5);
    return kelo::vmalloc(8);
  }());
  ASSERT_NE(nullptr, block);
  for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(i + 1);
  block = static_cast<uint8_t*>(kelo::vrealloc(block, 4000));
  ASSERT_NE(nullptr, block);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(i + 1, block[i]);
  EXPECT_EQ(before + 4000, kelo::vallocTagBytes(5));
  EXPECT_EQ(nullptr, kelo::vrealloc(block, 0));
  EXPECT_EQ(before, kelo::vallocTagBytes(5));
}

TEST(Valloc, FailureSwitchFailsExactlyTheNthAllocation) {
  // The third of the five allocations fails, which is blocks[2]; the switch is then spent and the
  // rest succeed.
  kelo::vallocFailAllocation(3);
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) blocks.push_back(kelo::vmalloc(16));
  EXPECT_NE(nullptr, blocks[0]);
  EXPECT_NE(nullptr, blocks[1]);
  EXPECT_EQ(nullptr, blocks[2]);
  EXPECT_NE(nullptr, blocks[3]);
  EXPECT_NE(nullptr, blocks[4]);
  for (void* b : blocks) kelo::vfree(b);

  // A failed reallocation leaves the old block intact.
  void* block = kelo::vmalloc(8);
  // Armed after the block exists, so the reallocation is the next allocation counted.
  kelo::vallocFailAllocation(1);
  EXPECT_EQ(nullptr, kelo::vrealloc(block, 64));
  kelo::vfree(block);
  kelo::vallocFailAllocation(0);
  block = kelo::vmalloc(8);
  EXPECT_NE(nullptr, block);
  kelo::vfree(block);
}

TEST(VallocConcurrency, TagsArePerThread) {
  const int64_t before = kelo::vallocTagBytes(7) + kelo::vallocTagBytes(8);
  std::vector<std::thread> threads;
  std::vector<void*> blocks(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &blocks] {
      // Even threads use tag 7 and odd ones tag 8, so each tag gets four blocks of 10 bytes, 80 in
      // all.
      KUtils::VallocTagScope scope(7 + t % 2);
      blocks[t] = kelo::vmalloc(10);
      EXPECT_EQ(7 + t % 2, kelo::vallocCurrentTag());
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(before + 80, kelo::vallocTagBytes(7) + kelo::vallocTagBytes(8));
  // The main thread has neither tag open, yet each block is taken off the tag stored in its
  // header.
  for (void* b : blocks) kelo::vfree(b);
  EXPECT_EQ(before, kelo::vallocTagBytes(7) + kelo::vallocTagBytes(8));
}

}  // namespace
