/*
 * Follows entries of StringHashMap from insert to release: the map copies the key text, hands out
 * iterators that name a slot, and drops text and value on erase or destruction. Two counting
 * functors show how often texts are hashed and compared, and a shared_ptr's use count shows how
 * many values are alive.
 */
#include "kutils/containers/string_hash_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

TEST(StringHashMap, KeepsItsOwnCopyOfTheKey) {
  KUtils::StringHashMap<int> map;
  char buffer[16];
  std::strcpy(buffer, "material");
  const auto inserted = map.insert(buffer, 3);
  EXPECT_NE(inserted.key(), buffer);
  std::strcpy(buffer, "overwritten");

  const auto found = map.find("material");
  ASSERT_NE(found, map.end());
  EXPECT_EQ(found, inserted);
  EXPECT_STREQ(found.key(), "material");
  EXPECT_EQ(found.value(), 3);
  EXPECT_EQ(map.find("overwritten"), map.end());
}

TEST(StringHashMap, InsertFindAndErase) {
  KUtils::StringHashMap<int> map;
  map.insert("a", 1);
  map.insert("", 2);  // the empty text is a key like any other
  // Inserting a present key returns the existing entry and leaves its value at 1.
  const auto again = map.insert("a", 5);
  EXPECT_EQ(again.value(), 1);
  EXPECT_EQ(map.count(), 2u);
  EXPECT_EQ(map.find("").value(), 2);

  const KUtils::StringHashMap<int>& constMap = map;
  EXPECT_EQ(constMap.find("a").value(), 1);
  EXPECT_EQ(constMap.find("b"), constMap.end());
  // The end iterator holds the slot number one past the last slot.
  EXPECT_EQ(constMap.end().slot(), map.bucketCount());

  EXPECT_TRUE(map.erase("a"));
  EXPECT_FALSE(map.erase("a"));
  EXPECT_EQ(map.find("a"), map.end());
  EXPECT_EQ(map.count(), 1u);
}

// Counts the texts hashed; every key gets its own hash but all share home 0.
struct CountingHash {
  static inline int calls = 0;
  uint32_t operator()(const char* text) const {
    ++calls;
    // The shift leaves the low 12 bits zero, so keys of different lengths differ in hash but not
    // in home slot: length 3 gives 0x3000, and 0x3000 & 127 is 0.
    return static_cast<uint32_t>(std::strlen(text)) << 12;
  }
};
struct CountingCompare {
  static inline int calls = 0;
  bool operator()(const char* a, const char* b) const {
    ++calls;
    return std::strcmp(a, b) == 0;
  }
};

TEST(StringHashMap, ComparesStoredHashesBeforeTextsAndNeverRehashesTexts) {
  KUtils::StringHashMap<int, CountingHash, CountingCompare> map;
  // The counters are static and shared by all instances, so they are reset before each measured
  // part.
  CountingHash::calls = 0;
  std::string key;
  for (int i = 1; i <= 40; ++i) {
    key += 'k';
    map.insert(key.c_str(), i);  // the table grows four times on the way
  }
  EXPECT_EQ(map.bucketCount(), 128u);
  EXPECT_EQ(CountingHash::calls, 40);  // one per insert, none per rehash

  CountingCompare::calls = 0;
  EXPECT_EQ(map.find(key.c_str()).value(), 40);  // probes many slots of home 0
  // Only the wanted entry has the stored hash 40 << 12, so the other 39 are passed over without a
  // text comparison.
  EXPECT_EQ(CountingCompare::calls, 1);
}

TEST(StringHashMap, ValuesAreReleasedWithTheirEntries) {
  auto shared = std::make_shared<int>(1);
  {
    KUtils::StringHashMap<std::shared_ptr<int>> map;
    for (const char* name : {"one", "two", "three"}) map.insert(name, shared);
    EXPECT_EQ(shared.use_count(), 4);
    map.erase("two");
    EXPECT_EQ(shared.use_count(), 3);

    KUtils::StringHashMap<std::shared_ptr<int>> copy(map);
    // The copy holds its own two values: 3 + 2 = 5.
    EXPECT_EQ(shared.use_count(), 5);
    EXPECT_NE(copy.find("three").key(), map.find("three").key());

    std::set<std::string> keys;
    for (uint32_t slot = 0; slot < copy.bucketCount(); ++slot) {
      // A slot must be checked with isUsed() before its key is read, since free slots lie between
      // the entries.
      if (copy.isUsed(slot)) keys.insert(KUtils::StringHashMap<std::shared_ptr<int>>::Iterator(&copy, slot).key());
    }
    EXPECT_EQ(keys, (std::set<std::string>{"one", "three"}));
  }
  // Both maps are gone here, which leaves the local pointer as the only owner.
  EXPECT_EQ(shared.use_count(), 1);
}

}  // namespace
