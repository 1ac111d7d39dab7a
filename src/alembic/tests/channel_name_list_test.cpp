// Map-channel numbering by the ordered channel-name list.
#include <gtest/gtest.h>

#include <string>

#include "alembic/channel_name_list.h"

namespace {

using KUtils::ChannelNameList;

std::vector<std::string> namesOf(const ChannelNameList& list) {
  std::vector<std::string> names;
  for (const auto& entry : list.entries()) names.emplace_back(entry.name ? entry.name : "-");
  return names;
}

TEST(ChannelNameList, NumbersInNamesPlaceThem) {
  ChannelNameList oneBased;
  oneBased.insert("uv2", 3, 0, 0, true, false);
  oneBased.insert("uv1", 3, 0, 0, true, false);
  EXPECT_EQ(namesOf(oneBased), (std::vector<std::string>{"uv1", "uv2"}));
  oneBased.insert("uv3", 3, 0, 0, true, false);
  oneBased.insert("map3", 4, 0, 0, true, false);  // the same place, a later kind
  EXPECT_EQ(namesOf(oneBased), (std::vector<std::string>{"uv1", "uv2", "uv3", "map3"}));
  // Without digits a non-zero kind becomes 6 and walks from the start.
  oneBased.insert("Cd", 5, 1, 0, true, false);
  EXPECT_EQ(oneBased.entries().back().kind, 6);
  EXPECT_EQ(namesOf(oneBased).back(), "Cd");

  ChannelNameList asGiven;
  asGiven.insert("uv1", 3, 0, 0, true, true);
  EXPECT_EQ(namesOf(asGiven), (std::vector<std::string>{"-", "uv1"}));
  // Kind 0 takes the hook's number; an earlier kind displaces a later one.
  asGiven.insert("fixed", 0, 0, 1, false, true);
  EXPECT_EQ(namesOf(asGiven), (std::vector<std::string>{"-", "fixed", "uv1"}));
}

TEST(ChannelNameList, EqualKindsSortByPrefixThenNumber) {
  ChannelNameList list;
  list.insert("uvb1", 3, 0, 0, true, true);
  list.insert("uva1", 3, 0, 0, true, true);  // a smaller prefix goes first
  EXPECT_EQ(namesOf(list), (std::vector<std::string>{"-", "uva1", "uvb1"}));
  ChannelNameList unparsed;
  // Without numbers all become kind 6: equal kinds and numbers put a
  // newcomer before another name, after its own twin.
  unparsed.insert("b", 4, 0, 0, false, false);
  unparsed.insert("a", 4, 0, 0, false, false);
  EXPECT_EQ(namesOf(unparsed), (std::vector<std::string>{"a", "b"}));
  unparsed.insert("a", 5, 0, 0, false, false);
  EXPECT_EQ(namesOf(unparsed), (std::vector<std::string>{"a", "a", "b"}));
}

}  // namespace

namespace {

// A name from a file ending in a huge number (or a huge given number)
// takes the last place a channel id holds, not billions of empty ones.
TEST(ChannelNameList, AHugeNumberTakesTheLastPlace) {
  ChannelNameList list;
  list.insert("uv2147483647", 3, 0, 0, true, false);
  list.insert("fixed", 0, 0, 0x7FFFFFFF, false, true);
  // Both want the last place; kind 0 sorts first and the other moves on.
  ASSERT_EQ(list.entries().size(), 0x10001u);
  EXPECT_STREQ(list.entries()[0xFFFF].name, "fixed");
  EXPECT_STREQ(list.entries()[0x10000].name, "uv2147483647");
}

}  // namespace
