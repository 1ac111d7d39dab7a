#include "kutils/klimg/kelo_info_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kutils/strings/text_helpers.h"

namespace {

TEST(KeloInfoMap, BuildStampAndFirstValueWins) {
  EXPECT_EQ(nullptr, KeloInfoMap::buildStamp("").ptr());
  EXPECT_EQ(nullptr, KeloInfoMap::buildStamp(nullptr).ptr());
  const std::string stamp = KeloInfoMap::buildStamp("r1").ptr();
  // "r1", the compiler's date ("Mmm dd yyyy", a one-digit day padded with a
  // space) and time.
  // (std::regex is avoided: GCC 12 warns inside it under the sanitizers.)
  char month[4] = {};
  int day = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
  EXPECT_TRUE(KUtils::wildcardMatch("r1 ??? ?? ???? ??:??:??", stamp.c_str(), true)) << stamp;
  EXPECT_EQ(6, std::sscanf(stamp.c_str(), "r1 %3s %d %4d %2d:%2d:%2d", month, &day, &year, &hours, &minutes, &seconds))
      << stamp;
  EXPECT_TRUE(month[0] >= 'A' && month[0] <= 'Z' && month[1] >= 'a' && month[2] >= 'a') << stamp;
  // The default build has no revision text: a new map is empty.
  KeloInfoMap map;
  EXPECT_EQ(0u, map.count());
  map.insert("kelorevision", KUtils::CharString("first"));
  map.insert("kelorevision", KUtils::CharString("second"));
  EXPECT_STREQ("first", map.find("kelorevision").value().ptr());
  EXPECT_EQ(1u, map.count());
}

}  // namespace
