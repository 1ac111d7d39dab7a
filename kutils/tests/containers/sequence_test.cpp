#include "kutils/containers/sequence.h"

#include <gtest/gtest.h>

#include <vector>

using KUtils::SequenceST;

namespace {

// Counts live elements, to show that clear() destroys each exactly once.
struct Counted {
  Counted() { ++live; }
  ~Counted() { --live; }
  static inline int live = 0;
  int value = 7;
};

}  // namespace

TEST(SequenceST, ElementsKeepTheirAddressesAcrossBlocks) {
  SequenceST<int, 4> sequence;
  std::vector<int*> addresses;
  for (int i = 0; i < 10; ++i) {
    int* element = sequence.allocate(1);
    EXPECT_EQ(*element, 0);  // value-initialised
    *element = i;
    addresses.push_back(element);
  }
  EXPECT_EQ(sequence.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(*addresses[static_cast<size_t>(i)], i);
  std::vector<int> seen;
  sequence.forEach([&](int v) { seen.push_back(v); });
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Three blocks of 4 ints, each accounting 32 bytes beyond its elements.
  EXPECT_EQ(sequence.bytesHeld(), 3 * (4 * sizeof(int) + 32));
}

TEST(SequenceST, RunsLargerThanABlockGetABlockOfTheirOwn) {
  SequenceST<int, 4> sequence;
  sequence.allocate(1);
  int* run = sequence.allocate(9);
  for (int i = 0; i < 9; ++i) run[i] = i;  // consecutive storage
  EXPECT_EQ(sequence.bytesHeld(), (4 * sizeof(int) + 32) + (9 * sizeof(int) + 32));
  int* afterRun = sequence.allocate(1);
  EXPECT_EQ(sequence.size(), 11u);
  EXPECT_EQ(sequence.bytesHeld(), 2 * (4 * sizeof(int) + 32) + (9 * sizeof(int) + 32));
  EXPECT_NE(afterRun, run + 9);
}

TEST(SequenceST, ClearDestroysEveryElementAndAllowsReuse) {
  {
    SequenceST<Counted, 10> sequence;
    EXPECT_EQ(sequence.allocate(3)->value, 7);
    EXPECT_EQ(Counted::live, 10);  // the whole block is constructed at once
    sequence.clear();
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(sequence.size(), 0u);
    EXPECT_EQ(sequence.bytesHeld(), 0u);
    sequence.allocate(12);
    EXPECT_EQ(Counted::live, 12);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(SequenceST, RecycledBlocksAreReusedBeforeNewOnes) {
  {
    SequenceST<Counted, 4> sequence;
    std::vector<Counted*> first;
    for (int i = 0; i < 8; ++i) first.push_back(sequence.allocate(1));
    Counted* run = sequence.allocate(6);
    const uint64_t bytes = sequence.bytesHeld();
    sequence.recycleBlocks();
    EXPECT_EQ(sequence.size(), 0u);
    EXPECT_EQ(Counted::live, 14);  // kept, not destroyed
    // The blocks come back in their old order; a run takes the first free
    // block with room for it.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(sequence.allocate(1), first[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(sequence.allocate(5), run);
    EXPECT_EQ(sequence.bytesHeld(), bytes);
    EXPECT_EQ(sequence.size(), 13u);
    sequence.allocate(4);  // nothing free is left: a new block
    EXPECT_GT(sequence.bytesHeld(), bytes);
    sequence.recycleBlocks();
    sequence.clear();  // frees the free-block list too
    EXPECT_EQ(Counted::live, 0);
  }
  EXPECT_EQ(Counted::live, 0);
}
