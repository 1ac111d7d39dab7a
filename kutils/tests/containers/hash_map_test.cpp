#include "kutils/containers/hash_map.h"
#include "kutils/containers/hash_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>

namespace {

using IntMap = KUtils::HashMap<int32_t, int32_t>;

// Every key lands on the same home slot.
struct SameHome {
  uint32_t operator()(int32_t) const { return 5; }
};
using CollidingSet = KUtils::HashSet<int32_t, SameHome>;

TEST(HashMap, InitSizesTheSlotArrayAndClampsTheLoads) {
  struct Case {
    uint32_t initialSize;
    float maxLoad;
    float minLoad;
    uint32_t buckets;
    float expectedMax;
    float expectedMin;
  };
  const Case cases[] = {
      {10, 0.8f, 0.25f, 16, 0.8f, 0.25f},  // the defaults of the suite
      {10, 0.95f, 0.5f, 16, 0.85f, 0.38f},
      {0, 0.8f, 0.25f, 8, 0.8f, 0.25f},
      {13, 0.8f, 0.25f, 32, 0.8f, 0.25f},
      {100, 0.5f, 0.1f, 256, 0.5f, 0.1f},
      // Loads that would never grow, or size the table at 2^31 slots, or
      // halve it into overfill, are clamped.
      {10, 0.0f, 0.25f, 128, 0.1f, 0.04f},
      {10, -1.0f, 0.25f, 128, 0.1f, 0.04f},
      {10, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 128, 0.1f, 0.0f},
      {10, 10.0f, 0.9f, 8, 0.85f, 0.3825f},
  };
  for (const Case& c : cases) {
    IntMap map(c.initialSize, c.maxLoad, c.minLoad);
    EXPECT_EQ(map.bucketCount(), c.buckets) << c.initialSize;
    EXPECT_EQ(map.neighbourhood(), 4u);
    EXPECT_EQ(map.count(), 0u);
    EXPECT_FLOAT_EQ(map.maxLoad(), c.expectedMax);
    EXPECT_FLOAT_EQ(map.minLoad(), c.expectedMin);
  }
  const IntMap defaults;
  EXPECT_EQ(defaults.bucketCount(), 16u);
}

TEST(HashMap, KeysStartAtTheirLookup3HomeSlot) {
  // lookup3 of the four key bytes: 0 -> 0x049396b8, 1 -> 0x72a82a9b.
  EXPECT_EQ(KUtils::DefaultHash<int32_t>()(0), 0x049396b8u);
  EXPECT_EQ(KUtils::DefaultHash<int32_t>()(1), 0x72a82a9bu);
  IntMap map;
  EXPECT_EQ(map.insert(0, 10), 0x049396b8u & 15);
  EXPECT_EQ(map.insert(1, 11), 0x72a82a9bu & 15);
  EXPECT_EQ(map.find(0), 8u);
  EXPECT_EQ(map.find(1), 11u);
}

TEST(HashMap, InsertFindAndErase) {
  IntMap map;
  const uint32_t slot = map.insert(42, 1);
  EXPECT_EQ(map.key(slot), 42);
  EXPECT_EQ(map.value(slot), 1);
  EXPECT_EQ(map.insert(42, 2), slot);  // present: the stored value stays
  EXPECT_EQ(map.value(map.find(42)), 1);
  EXPECT_EQ(map.count(), 1u);

  EXPECT_EQ(map.find(7), map.bucketCount());
  EXPECT_FALSE(map.erase(7));
  EXPECT_TRUE(map.erase(42));
  EXPECT_FALSE(map.erase(42));
  EXPECT_EQ(map.find(42), map.bucketCount());
  EXPECT_EQ(map.count(), 0u);
}

TEST(HashMap, DoublesBeforeAnInsertThatFindsTheLoadAboveTheMaximum) {
  IntMap map;  // 16 buckets, maximum load 0.8
  for (int32_t k = 0; k < 13; ++k) map.insert(k, -k);
  EXPECT_EQ(map.bucketCount(), 16u);  // the 13th insert saw 12 / 16 = 0.75
  map.insert(13, -13);                // 13 / 16 = 0.8125: doubles first
  EXPECT_EQ(map.bucketCount(), 32u);
  for (int32_t k = 0; k < 14; ++k) EXPECT_EQ(map.value(map.find(k)), -k);
}

TEST(HashMap, HalvesOnLowLoadButNotBelowTheInitialSize) {
  struct Case {
    uint32_t initialSize;
    uint32_t smallestBuckets;
  };
  for (const Case c : {Case{10, 16}, Case{1, 8}}) {
    IntMap map(c.initialSize, 0.8f, 0.25f);
    for (int32_t k = 0; k < 14; ++k) map.insert(k, k);
    ASSERT_EQ(map.bucketCount(), 32u);
    for (int32_t k = 13; k >= 0; --k) {
      map.erase(k);
      // 32 buckets while at least 8 entries (8 / 32 = 0.25 is not below).
      if (k >= 8) {
        EXPECT_EQ(map.bucketCount(), 32u) << k;
      }
      for (int32_t rest = 0; rest < k; ++rest) ASSERT_EQ(map.value(map.find(rest)), rest);
    }
    EXPECT_EQ(map.bucketCount(), c.smallestBuckets) << c.initialSize;
  }
}

TEST(HashSet, OneHomeSlotWidensTheNeighbourhoodInStepsOfFour) {
  struct Case {
    int32_t keys;
    uint32_t neighbourhood;
  };
  for (const Case c : {Case{4, 4}, Case{5, 8}, Case{8, 8}, Case{9, 12}, Case{13, 16}}) {
    CollidingSet set;
    for (int32_t k = 0; k < c.keys; ++k) set.insert(k);
    EXPECT_EQ(set.bucketCount(), 16u);
    EXPECT_EQ(set.neighbourhood(), c.neighbourhood) << c.keys << " keys";
    for (int32_t k = 0; k < c.keys; ++k) EXPECT_NE(set.find(k), set.bucketCount());
  }

  // Below half load the neighbourhood keeps widening past 31 instead of the
  // table doubling.
  CollidingSet wide(100);
  for (int32_t k = 0; k < 40; ++k) wide.insert(k);
  EXPECT_EQ(wide.bucketCount(), 128u);
  EXPECT_EQ(wide.neighbourhood(), 40u);
}

TEST(HashSet, AWideNeighbourhoodAtHalfLoadDoublesTheTable) {
  CollidingSet set(40);  // 64 buckets
  for (int32_t k = 0; k < 32; ++k) set.insert(k);
  EXPECT_EQ(set.bucketCount(), 64u);
  EXPECT_EQ(set.neighbourhood(), 32u);
  // The 33rd key fails to fit with H = 32 at load 32 / 64: the table doubles,
  // the rehash widens H back to 32, and at load 0.25 the insert widens it once.
  set.insert(32);
  EXPECT_EQ(set.bucketCount(), 128u);
  EXPECT_EQ(set.neighbourhood(), 36u);
  for (int32_t k = 0; k < 33; ++k) EXPECT_NE(set.find(k), set.bucketCount()) << k;
}

TEST(HashSet, UncheckedInsertStoresADuplicate) {
  KUtils::HashSet<uint64_t> set;
  set.insert(9);
  set.insert(9);
  EXPECT_EQ(set.count(), 1u);
  set.insert(9, false);
  EXPECT_EQ(set.count(), 2u);
  EXPECT_TRUE(set.erase(9));
  EXPECT_NE(set.find(9), set.bucketCount());
  EXPECT_TRUE(set.erase(9));
  EXPECT_EQ(set.find(9), set.bucketCount());
}

struct KeyPair {
  uint64_t first;
  uint64_t second;
  bool operator==(const KeyPair&) const = default;
};

TEST(HashSet, PairAndPointerKeys) {
  KUtils::HashSet<KeyPair> pairs;
  pairs.insert({1, 2});
  pairs.insert({2, 1});
  EXPECT_NE(pairs.find({1, 2}), pairs.bucketCount());
  EXPECT_NE(pairs.find({2, 1}), pairs.bucketCount());
  EXPECT_EQ(pairs.find({1, 1}), pairs.bucketCount());

  int objects[3];
  KUtils::HashMap<const int*, int> byAddress;
  for (int i = 0; i < 3; ++i) byAddress.insert(&objects[i], i);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(byAddress.value(byAddress.find(&objects[i])), i);
}

TEST(HashMap, ValuesAreReleasedByEraseAndFreeMem) {
  auto shared = std::make_shared<int>(5);
  KUtils::HashMap<int32_t, std::shared_ptr<int>> map;
  for (int32_t k = 0; k < 20; ++k) map.insert(k, shared);  // grows twice
  EXPECT_EQ(shared.use_count(), 21);
  map.erase(3);
  EXPECT_EQ(shared.use_count(), 20);
  {
    const KUtils::HashMap<int32_t, std::shared_ptr<int>> copy(map);
    EXPECT_EQ(shared.use_count(), 39);
  }
  map.freeMem();
  EXPECT_EQ(shared.use_count(), 1);
  EXPECT_EQ(map.count(), 0u);
  EXPECT_EQ(map.find(1), map.bucketCount());
  EXPECT_FALSE(map.erase(1));

  map.insert(1, shared);  // usable again, sized as at the start
  EXPECT_EQ(map.bucketCount(), 16u);
  EXPECT_EQ(*map.value(map.find(1)), 5);
}

TEST(HashMap, CopiesKeepTheSizingAndAreIndependent) {
  IntMap source(40, 0.6f, 0.2f);
  for (int32_t k = 0; k < 30; ++k) source.insert(k, k * 3);
  IntMap copy(source);
  IntMap assigned;
  assigned.insert(99, 99);
  assigned = source;
  for (const IntMap* map : {&copy, &assigned}) {
    EXPECT_EQ(map->count(), 30u);
    EXPECT_FLOAT_EQ(map->maxLoad(), 0.6f);
    EXPECT_FLOAT_EQ(map->minLoad(), 0.2f);
    EXPECT_EQ(map->initialSize(), 40u);
    EXPECT_EQ(map->find(99), map->bucketCount());
    for (int32_t k = 0; k < 30; ++k) EXPECT_EQ(map->value(map->find(k)), k * 3);
  }
  copy.erase(0);
  EXPECT_NE(source.find(0), source.bucketCount());

  IntMap moved(std::move(copy));
  EXPECT_EQ(moved.count(), 29u);
  EXPECT_EQ(copy.count(), 0u);
  copy.insert(5, 5);  // a moved-from map is empty and usable
  EXPECT_EQ(copy.bucketCount(), 128u);
}

TEST(HashMap, RehashRoundsToAPowerOfTwoThatHoldsTheEntries) {
  IntMap map;
  for (int32_t k = 0; k < 20; ++k) map.insert(k, k);
  struct Case {
    uint32_t requested;
    uint32_t buckets;
  };
  for (const Case c : {Case{100, 128}, Case{64, 64}, Case{1, 32}, Case{20, 32}}) {
    map.rehash(c.requested);
    EXPECT_EQ(map.bucketCount(), c.buckets) << c.requested;
    EXPECT_EQ(map.count(), 20u);
    for (int32_t k = 0; k < 20; ++k) ASSERT_EQ(map.value(map.find(k)), k);
  }
}

// Ordinary keys below 1000; keys from 1000 up fall into three groups that
// share one home slot each.
struct MixedHash {
  uint32_t operator()(int32_t key) const {
    return key >= 1000 ? 0x9e3779b9u * static_cast<uint32_t>(key % 3) : KUtils::DefaultHash<int32_t>()(key);
  }
};

TEST(HashMap, BehavesLikeAStandardMapUnderRandomOperations) {
  KUtils::HashMap<int32_t, int32_t, MixedHash> map;
  std::unordered_map<int32_t, int32_t> model;
  std::mt19937 random(1234);
  std::uniform_int_distribution<int32_t> pickKey(0, 299);
  std::uniform_int_distribution<int32_t> pickOp(0, 99);

  auto checkAll = [&] {
    ASSERT_EQ(map.count(), model.size());
    for (const auto& [key, value] : model) {
      const uint32_t slot = map.find(key);
      ASSERT_NE(slot, map.bucketCount()) << "lost key " << key;
      ASSERT_EQ(map.value(slot), value);
    }
  };

  for (int op = 0; op < 200000; ++op) {
    int32_t key = pickKey(random);
    if (key >= 240) key += 1000 - 240;  // one key in five collides
    const int32_t kind = pickOp(random);
    // Phases of mostly inserting and mostly erasing move the table through
    // growth and shrinking.
    const bool filling = (op / 20000) % 2 == 0;
    if (kind < (filling ? 60 : 30)) {
      const int32_t value = op;
      const uint32_t slot = map.insert(key, value);
      ASSERT_EQ(map.key(slot), key);
      model.emplace(key, value);
      ASSERT_EQ(map.value(slot), model.at(key));
    } else if (kind < 90) {
      ASSERT_EQ(map.erase(key), model.erase(key) == 1) << key;
      checkAll();
    } else {
      const uint32_t slot = map.find(key);
      const auto it = model.find(key);
      ASSERT_EQ(slot != map.bucketCount(), it != model.end()) << key;
    }
  }
  checkAll();
  uint32_t used = 0;
  for (uint32_t slot = 0; slot < map.bucketCount(); ++slot) {
    if (!map.isUsed(slot)) continue;
    ++used;
    EXPECT_EQ(model.at(map.key(slot)), map.value(slot));
  }
  EXPECT_EQ(used, model.size());
}

}  // namespace

// Inserting an element of the table itself stays correct across the growth
// the insert triggers (the arguments would otherwise point into freed slots).
TEST(HashContainers, InsertingOwnElementsSurvivesGrowth) {
  KUtils::HashMap<int32_t, std::string> map(4);
  uint32_t last = map.insert(0, std::string(40, 'v'));
  for (int32_t key = 1; key < 200; ++key) last = map.insert(key, map.value(last));
  for (int32_t key = 0; key < 200; ++key) {
    const uint32_t slot = map.find(key);
    ASSERT_NE(slot, map.bucketCount()) << key;
    EXPECT_EQ(map.value(slot), std::string(40, 'v')) << key;
  }

  // A set given one of its own keys while it grows: the key was present, so
  // nothing is added, and the lookup reads no freed slot.
  KUtils::HashSet<int64_t> set(4);
  for (int64_t i = 0; i < 200; ++i) {
    set.insert(i * 7919);
    const uint32_t slot = set.find(i / 2 * 7919);
    ASSERT_NE(slot, set.bucketCount());
    set.insert(set.key(slot));
  }
  EXPECT_EQ(set.count(), 200u);
}
