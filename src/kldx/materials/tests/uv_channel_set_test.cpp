// UV channel sets: collection with overflow and range checks, named
// channels, and merges into sorted state blocks.

#include <gtest/gtest.h>

#include <vector>

#include "kldx/material_records/channel_name_registry.h"
#include "kldx/material_records/uv_channel_set.h"
#include "material_test_support.h"

namespace {

using kldx::MaterialStateBlock;
using kldx::UVChannelEntry;
using kldx::UVChannelSet;
using kldx_test::channelNumbers;

TEST(UVChannelSet, AddsUpToEightChannelsWithinRange) {
  const struct {
    std::vector<int32_t> added;
    std::vector<int32_t> results;
    bool overflow;
    bool outOfRange;
    int32_t outOfRangeChannel;
  } cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, -1}, true, false, 0},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 1}, {0, 1, 2, 3, 4, 5, 6, 7, -1, 0}, true, false, 0},
      {{1, 2, 3, 4, 5, 6, 7, 8, 8}, {0, 1, 2, 3, 4, 5, 6, 7, 7}, false, false, 0},
      {{40000}, {-1}, false, true, 40000},
      {{-40000, 5}, {-1, 0}, false, true, -40000},
      {{32767, -32767, 32768}, {0, 1, -1}, false, true, 32768},
      {{INT32_MIN}, {-1}, false, true, INT32_MIN},
      {{0, 4}, {-1, 0}, false, false, 0},  // 0 is the default channel
      {{-1}, {-1}, false, false, 0},
  };
  for (const auto& c : cases) {
    UVChannelSet set;
    std::vector<int32_t> results;
    for (const int32_t n : c.added) results.push_back(set.addChannel(n, 0, false, false));
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(set.overflow(), c.overflow);
    EXPECT_EQ(set.outOfRange(), c.outOfRange);
    if (c.outOfRange) {
      EXPECT_EQ(set.outOfRangeChannel(), c.outOfRangeChannel);
    }
  }
}

TEST(UVChannelSet, FlagsAddUpAndTheDefaultChannelMarksBump) {
  UVChannelSet set;
  EXPECT_EQ(set.addChannel(3, 1, false, true), 0);
  EXPECT_EQ(set.addChannel(3, 1, true, false), 0);
  EXPECT_EQ(set.entry(0).first, 1);
  EXPECT_EQ(set.entry(0).second, 1);
  EXPECT_EQ(set.addChannel(1, 1, false, false), -1);
  EXPECT_FALSE(set.usesDefaultForSecond());
  EXPECT_EQ(set.addChannel(1, 1, true, false), -1);
  EXPECT_TRUE(set.usesDefaultForSecond());

  MaterialStateBlock state;
  set.mergeInto(state);
  EXPECT_EQ(state.hasBump, 1);
  EXPECT_EQ(channelNumbers(state), std::vector<int32_t>{3});
}

TEST(UVChannelSet, NamedChannelsTakeTheRegistrysNumbers) {
  kldx::ChannelNameRegistry registry;
  EXPECT_EQ(registry.getIndex(nullptr), -1);
  EXPECT_EQ(registry.getIndex(""), -1);
  EXPECT_EQ(registry.getIndex("map1"), 0);
  UVChannelSet set;
  set.setRegistry(&registry);
  EXPECT_EQ(set.addNamedChannel("uv2", false), 0);
  EXPECT_EQ(set.addNamedChannel("uv2", true), 0);
  EXPECT_EQ(set.entry(0).kind, 1);
  EXPECT_EQ(set.entry(0).channel, 1);
  EXPECT_EQ(set.entry(0).second, 1);
  EXPECT_EQ(set.addChannel(1, 0, false, false), 1);  // number 1 is another channel than name 1
  EXPECT_EQ(set.addNamedChannel("", true), -1);
  EXPECT_TRUE(set.usesDefaultForSecond());
}

std::vector<std::pair<int, int>> entriesOf(const MaterialStateBlock& state) {
  std::vector<std::pair<int, int>> entries;
  for (int32_t i = 0; i < state.channelCount; ++i) entries.emplace_back(state.channels[i].kind, state.channels[i].channel);
  return entries;
}

MaterialStateBlock stateOf(std::initializer_list<std::pair<int, int>> entries) {
  MaterialStateBlock state;
  for (const auto& [kind, channel] : entries) {
    state.insertSorted(UVChannelEntry{static_cast<uint8_t>(kind), channel, 0, 0});
  }
  return state;
}

TEST(UVChannelSet, MergesKeepTheSmallestEightSorted) {
  using Entries = std::vector<std::pair<int, int>>;
  const Entries fullOfKindZero = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}};
  const struct {
    Entries parent;
    Entries child;
    Entries merged;
  } cases[] = {
      {{{0, 2}}, {{0, 1}, {0, 4}}, {{0, 1}, {0, 2}, {0, 4}}},
      {fullOfKindZero, {{1, 5}}, fullOfKindZero},
      {fullOfKindZero, {{0, 0}}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}}},
      {{{1, 0}}, {{0, 9}}, {{0, 9}, {1, 0}}},
      {{{0, -3}, {0, 2}}, {{0, 2}, {0, -5}}, {{0, -5}, {0, -3}, {0, 2}}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    // The same through a set and through a child's state block.
    UVChannelSet set;
    for (const auto& [kind, channel] : c.child) set.add(UVChannelEntry{static_cast<uint8_t>(kind), channel, 0, 0});
    MaterialStateBlock parent;
    for (const auto& [kind, channel] : c.parent) parent.insertSorted(UVChannelEntry{uint8_t(kind), channel, 0, 0});
    MaterialStateBlock viaBlock = parent;
    set.mergeInto(parent);
    EXPECT_EQ(entriesOf(parent), c.merged);
    MaterialStateBlock child;
    for (const auto& [kind, channel] : c.child) child.insertSorted(UVChannelEntry{uint8_t(kind), channel, 0, 0});
    viaBlock.merge(child, false);
    EXPECT_EQ(entriesOf(viaBlock), c.merged);
  }
}

TEST(UVChannelSet, BlockMergeTakesFlagsMaskAndBump) {
  MaterialStateBlock parent = stateOf({{0, 2}});
  parent.rayMask = 1;
  parent.flags = 0x1;
  MaterialStateBlock child = stateOf({{0, 2}});
  child.channels[0].first = 1;
  child.rayMask = 6;
  child.flags = 0xffffffff;
  child.hasBump = 1;

  MaterialStateBlock noMask = parent;
  noMask.merge(child, false);
  EXPECT_EQ(noMask.flags, 0x1u | MaterialStateBlock::InheritedFlags);
  EXPECT_EQ(noMask.rayMask, 1);
  EXPECT_EQ(noMask.hasBump, 1);
  // Equal lists (kind, channel, second flag) are left as they are.
  EXPECT_EQ(noMask.channels[0].first, 0);

  child.channels[0].second = 1;
  MaterialStateBlock withMask = parent;
  withMask.merge(child, true);
  EXPECT_EQ(withMask.rayMask, 7);
  EXPECT_EQ(withMask.channels[0].first, 1);
  EXPECT_EQ(withMask.channels[0].second, 1);
}

}  // namespace
