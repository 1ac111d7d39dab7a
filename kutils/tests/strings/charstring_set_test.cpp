/*
 * Checks CharString as the key of a HashSet and as the value of a StringHashMap: its hash, the
 * sharing of text blocks and lookups across table resizes. The sharing tests read a block's
 * reference count while a container lives and again after it is gone, so a copied text or a
 * reference not given back shows up as a wrong number. A lookup that misses in the set returns
 * bucketCount().
 */
#include "kutils/strings/charstring.h"
#include "kutils/containers/farm_hash.h"
#include "kutils/containers/hash_set.h"
#include "kutils/containers/string_hash_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using KUtils::CharString;
using StringSet = KUtils::HashSet<CharString>;

// Needs a string that has a block: CharString() has none, and its null data() would be
// dereferenced here.
int32_t referencesOf(const CharString& s) { return s.data()->references.load(); }

TEST(CharStringSet, HashIsTheLowHalfOfTheTextsFarmHash) {
  const KUtils::DefaultHash<CharString> hash;
  EXPECT_EQ(hash(CharString()), 0x2f90404fu);  // empty: zero length
  EXPECT_EQ(hash(CharString("")), 0x2f90404fu);
  // Known FarmHash64 results (xo variant) of texts of each length class.
  const struct {
    std::string text;
    uint32_t hash;
  } cases[] = {
      {"a", 0xb6df75e3u},
      {"materials/wood", 0xe5e13362u},
      {"a longer name of a scene node, well past sixteen bytes", 0xbf6826dfu},
      {std::string(100, 'y'), 0x0a124603u},
      {std::string(600, 'z'), 0x8f07a390u},
  };
  for (const auto& c : cases) EXPECT_EQ(hash(CharString(c.text.c_str())), c.hash) << c.text.size();
}

TEST(CharStringSet, HoldsReferencesToItsStrings) {
  const CharString name("node");
  {
    StringSet set;
    set.insert(name);
    set.insert(CharString("node"));  // equal text: already present
    EXPECT_EQ(set.count(), 1u);
    // One reference is name's own, the other the stored key's; the temporary of equal text left
    // none behind.
    EXPECT_EQ(referencesOf(name), 2);
    const uint32_t slot = set.find(CharString("node"));
    ASSERT_NE(slot, set.bucketCount());
    EXPECT_EQ(set.key(slot).data(), name.data());

    set.insert(name, false);  // unchecked: stored twice
    EXPECT_EQ(set.count(), 2u);
    EXPECT_EQ(referencesOf(name), 3);
    // Takes out one of the two equal keys, so the count falls from 3 to 2 and not to 1.
    EXPECT_TRUE(set.erase(name));
    EXPECT_EQ(referencesOf(name), 2);
  }
  EXPECT_EQ(referencesOf(name), 1);
}

TEST(CharStringSet, EmptyAndBlankStringsAreDistinctKeys) {
  StringSet set;
  set.insert(CharString());
  set.insert(CharString(""));
  // Both keys have the same hash, so only the comparison of strings keeps them apart.
  EXPECT_EQ(set.count(), 2u);
  EXPECT_TRUE(set.erase(CharString()));
  EXPECT_NE(set.find(CharString("")), set.bucketCount());
  EXPECT_EQ(set.find(CharString()), set.bucketCount());
}

TEST(CharStringSet, SurvivesGrowthAndShrinking) {
  StringSet set;
  for (int i = 0; i < 200; ++i) set.insert(CharString(("name" + std::to_string(i)).c_str()));
  EXPECT_EQ(set.bucketCount(), 256u);
  for (int i = 0; i < 190; ++i) ASSERT_TRUE(set.erase(CharString(("name" + std::to_string(i)).c_str())));
  EXPECT_EQ(set.bucketCount(), 32u);  // 10 / 32 is not below the minimum load
  // The survivors name190 to name199 must be found after the table was rebuilt, and the erased
  // names must miss.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(set.find(CharString(("name" + std::to_string(i)).c_str())) != set.bucketCount(), i >= 190) << i;
  }
}

TEST(StringHashMap, SharesStringValues) {
  const CharString value("shared text");
  {
    KUtils::StringHashMap<CharString> map;
    map.insert("a", value);
    map.insert("b", value);
    EXPECT_EQ(referencesOf(value), 3);
    EXPECT_EQ(map.find("a").value().data(), value.data());
    map.erase("a");
    EXPECT_EQ(referencesOf(value), 2);
  }
  EXPECT_EQ(referencesOf(value), 1);
}

}  // namespace
