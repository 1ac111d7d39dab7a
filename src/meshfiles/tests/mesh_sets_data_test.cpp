// Set names of mesh files, the map channels they stand for, and their
// serialized form.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "meshfiles/mesh_sets_data.h"
#include "meshfiles_test_support.h"

namespace {

using namespace meshfiles_test;
using KUtils::DefaultMeshSetsData;
using KUtils::MeshSetRecord;

// UV set 1 reads as "uvmap2" because the default names count from one while sets count from zero.
// The name is made for display only: findIndexOfType gives -1 for it, so a default name never
// resolves to a set. Set 2 lies past the count of 2 and has no name at all.
TEST(MeshSetsData, DefaultUvNamesAreNotIndexed) {
  DefaultMeshSetsData sets;
  sets.addDefaultUvSetNames(2);
  EXPECT_STREQ(sets.getName(0, 1), "uvmap2");
  EXPECT_EQ(sets.findIndexOfType(0, "uvmap2"), -1);
  EXPECT_EQ(sets.getName(0, 2), nullptr);
}

// A colour set name can carry one alias for each component, and a part counts only when a
// semicolon closes it. "r_A;g_B;b_C" therefore gives A and B, while C is not found until the last
// semicolon is there.
TEST(MeshSetsData, ColourSetNamesGiveComponentAliases) {
  struct Case {
    const char* name;
    std::vector<std::string> aliases;
  };
  const Case cases[] = {{"r_A;g_B;b_C;", {"A", "B", "C"}}, {"r_A;g_B;b_C", {"A", "B"}}};
  for (const Case& c : cases) {
    DefaultMeshSetsData sets;
    sets.setCount(0, 2);
    sets.setCount(1, 1);
    sets.setName(1, 0, c.name);
    for (size_t component = 0; component < 3; ++component) {
      const char* alias = component == 0 ? "A" : component == 1 ? "B" : "C";
      MeshSetRecord record;
      const bool expected = component < c.aliases.size();
      // lookup has three results: 1 for a name that is found, 0 for one that is unknown and -1 for
      // an empty name, which is tried at the end of this test.
      EXPECT_EQ(sets.lookup(alias, record), expected ? 1 : 0) << c.name << " " << alias;
      if (!expected) continue;
      EXPECT_EQ(record.kind, 3);
      EXPECT_EQ(record.index, 2);  // colour set 0 after two UV sets
      EXPECT_EQ(record.value, static_cast<int32_t>(component));
    }
    MeshSetRecord record;
    // The aliases come on top of the full name, which still finds the set when it is looked up as
    // type 1.
    EXPECT_EQ(sets.lookupOfType(1, c.name, record), 1);
    EXPECT_EQ(record.index, 2);
  }
  DefaultMeshSetsData sets;
  // The sevens are a fill that a real lookup would overwrite, so a kind of 7 afterwards shows that
  // the refused call left it alone.
  MeshSetRecord untouched{7, 7, 7, 7};
  EXPECT_EQ(sets.lookup("", untouched), -1);
  EXPECT_EQ(untouched.kind, 7);
  EXPECT_EQ(sets.findIndex(nullptr), -1);
}

// Type 2 names are objects, kept by key rather than by a count: key 3 can be named while key 2
// stays null. Types 0 and 1 are bounded by setCount, so naming UV set 5 of none neither stores a
// set nor raises the count.
TEST(MeshSetsData, ObjectKeysKeepTheirFirstName) {
  DefaultMeshSetsData sets;
  sets.setObjectName(3, "a");
  sets.setObjectName(3, "b");
  EXPECT_STREQ(sets.getName(2, 3), "a");
  EXPECT_EQ(sets.getName(2, 2), nullptr);
  sets.setName(0, 5, "beyond the count");
  EXPECT_EQ(sets.getCount(0), 0);
}

TEST(MeshSetsData, EmptySetsSerializeToSixteenBytes) {
  const DefaultMeshSetsData sets;
  Bytes expected;
  // In order these are the UV set count, the colour set count, the marker and the object count.
  // The marker is 1 even when there is nothing to list.
  for (int32_t v : {0, 0, 1, 0}) put<int32_t>(expected, v);
  EXPECT_EQ(sets.serialize(), expected);
}

TEST(MeshSetsData, ExplicitMapIndexTravelsInAnExtensionBlock) {
  DefaultMeshSetsData sets;
  sets.setCount(0, 2);
  sets.setName(0, 0, "st");
  sets.setName(0, 1, "uv2");
  sets.setObjectName(0, "body");
  // Only an index that differs from the set's own position is written. "uv2" is set 1 and moves to
  // 5, so it makes one entry; "st" is set 0 and stays at 0, so it makes none.
  sets.setSetIndex(0, "uv2", 5);
  sets.setSetIndex(0, "st", 0);  // already map channel 0: nothing
  const Bytes bytes = sets.serialize();
  // 16 + (4 + 2) + (4 + 3) + (4 + 4) + a block of 14 bytes.
  ASSERT_EQ(bytes.size(), 16u + 6 + 7 + 8 + 14);
  EXPECT_EQ(get<int32_t>(bytes, 4 + 6 + 7 + 4), 2);  // the marker
  // The block is the last thing in the payload: kind (1 byte), size (4), entry count (2), then for
  // the entry its type (1), set (2) and map index (4). That adds up to 14, so the size field
  // counts its own header too.
  const size_t block = bytes.size() - 14;
  EXPECT_EQ(bytes[block], 1);
  EXPECT_EQ(get<int32_t>(bytes, block + 1), 14);
  EXPECT_EQ(get<uint16_t>(bytes, block + 5), 1);
  EXPECT_EQ(bytes[block + 7], 0);
  EXPECT_EQ(get<uint16_t>(bytes, block + 8), 1);
  EXPECT_EQ(get<int32_t>(bytes, block + 10), 5);

  DefaultMeshSetsData back;
  ASSERT_FALSE(back.deserialize(bytes.data(), bytes.size()));
  EXPECT_EQ(back.serialize(), bytes);
  MeshSetRecord record;
  EXPECT_EQ(back.lookupOfType(0, "uv2", record), 1);
  EXPECT_EQ(record.index, 5);
  EXPECT_EQ(record.explicitIndex, 1);
  EXPECT_STREQ(back.getName(2, 0), "body");
}

TEST(MeshSetsData, MalformedPayloadsAreRefused) {
  DefaultMeshSetsData sets;
  sets.setCount(0, 1);
  sets.setName(0, 0, "uv");
  sets.setObjectName(0, "o");
  sets.setSetIndex(0, "uv", 3);
  const Bytes good = sets.serialize();
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  // Each proper prefix has to fail, from no bytes at all up to one byte short. The cut just before
  // the block fails as well, since the marker has already announced that a block follows.
  for (size_t size = 0; size < good.size(); ++size) {
    cases.push_back({"cut", Bytes(good.begin(), good.begin() + static_cast<long>(size))});
  }
  Bytes count;
  put<int32_t>(count, INT_MAX);
  cases.push_back({"huge count", count});
  Bytes longName;
  put<int32_t>(longName, 1);
  put<int32_t>(longName, 1025);
  longName.resize(longName.size() + 1025, 'x');
  cases.push_back({"name above 1024 bytes", longName});
  Bytes smallBlock = good;
  // Offset 1 of the block is the low byte of its size, so 14 becomes 2, less than the 5 bytes that
  // kind and size take by themselves.
  smallBlock[good.size() - 14 + 1] = 2;  // a block size below its own header
  cases.push_back({"block size 2", smallBlock});
  for (const Case& c : cases) {
    DefaultMeshSetsData back;
    EXPECT_TRUE(back.deserialize(c.bytes.data(), c.bytes.size())) << c.what << " " << c.bytes.size();
  }
  // Names of 1024 bytes are taken; longer ones are cut when written.
  DefaultMeshSetsData wide;
  wide.setCount(0, 1);
  wide.setName(0, 0, std::string(1500, 'n').c_str());
  const Bytes cut = wide.serialize();
  EXPECT_EQ(get<int32_t>(cut, 4), 1024);
  DefaultMeshSetsData back;
  EXPECT_FALSE(back.deserialize(cut.data(), cut.size()));
  EXPECT_EQ(std::strlen(back.getName(0, 0)), 1024u);
}

TEST(MeshSetsData, MarkerZeroHasNoObjectsAndUnknownBlocksAreSkipped) {
  Bytes bytes;
  for (int32_t v : {0, 0, 0}) put<int32_t>(bytes, v);
  DefaultMeshSetsData sets;
  EXPECT_FALSE(sets.deserialize(bytes.data(), bytes.size()));
  Bytes withBlocks;
  for (int32_t v : {1}) put<int32_t>(withBlocks, v);
  put<int32_t>(withBlocks, 1);
  withBlocks.push_back('u');
  // Colour set count 0, marker 3, object count 0. The marker is one more than the number of
  // blocks, so 3 announces the two blocks below, just as 2 announces one and 1 none.
  for (int32_t v : {0, 3, 0}) put<int32_t>(withBlocks, v);
  withBlocks.push_back(9);  // a block of another kind, 8 bytes
  put<int32_t>(withBlocks, 8);
  withBlocks.insert(withBlocks.end(), {1, 2, 3});
  withBlocks.push_back(1);  // an explicit index for a set that has no name
  put<int32_t>(withBlocks, 14);
  put<uint16_t>(withBlocks, 1);
  withBlocks.push_back(1);
  put<uint16_t>(withBlocks, 4);
  put<int32_t>(withBlocks, 9);
  EXPECT_FALSE(sets.deserialize(withBlocks.data(), withBlocks.size()));
  EXPECT_STREQ(sets.getName(0, 0), "u");
  EXPECT_EQ(sets.findIndexOfType(0, "u"), 0);
}

}  // namespace
