#include "kutils/klimg/kelo_info_map.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(KeloInfoMap, BuildStampAndFirstValueWins) {
  EXPECT_EQ(nullptr, KeloInfoMap::buildStamp("").ptr());
  EXPECT_EQ(nullptr, KeloInfoMap::buildStamp(nullptr).ptr());
  const std::string stamp = KeloInfoMap::buildStamp("r1").ptr();
  // "r1", the compiler's date ("Mmm dd yyyy", a one-digit day padded with a
  // space) and time.
  EXPECT_TRUE(std::regex_match(stamp, std::regex("r1 [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
      << stamp;
  // The default build has no revision text: a new map is empty.
  KeloInfoMap map;
  EXPECT_EQ(0u, map.count());
  map.insert("kelorevision", KUtils::CharString("first"));
  map.insert("kelorevision", KUtils::CharString("second"));
  EXPECT_STREQ("first", map.find("kelorevision").value().ptr());
  EXPECT_EQ(1u, map.count());
}

}  // namespace
