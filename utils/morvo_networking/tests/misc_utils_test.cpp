/*
 * Checks the helpers for text decoding, integer parsing, path handling, directory clearing and
 * back-off sleeping. The decoding, parsing and path tests loop over tables and print the failing
 * input. The directory test works on a scratch tree under the system temp directory, and the
 * back-off test measures real time. None of them starts the networking context.
 */
#include "morvo_networking/misc_utils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "morvo_networking/err.h"

namespace Morvo::Networking {
namespace {

// A percent sign is dropped and the next character decides the rest. If that is no hex digit it is
// kept as plain text, so "%%41" gives "%41". If only the second digit is bad, both characters go,
// so "x%4zy" gives "xy". "%00" ends the visible text.
TEST(UnescapeString, DecodesPercentSequences) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%41", "A"},          {"a%4", "a"},       {"%zz", "zz"},  {"x%4zy", "xy"},   {"%", ""},
      {"a+b", "a+b"},        {"%6a%6A", "jj"},   {"ab%00cd", "ab"}, {"100%", "100"}, {"%%41", "%41"},
  };
  for (const Case& c : cases) {
    const KUtils::CharString decoded = unescapeString(c.in);
    // An empty result may hold a null pointer, which EXPECT_STREQ tells apart from "", so null is
    // mapped first.
    EXPECT_STREQ(decoded.ptr() ? decoded.ptr() : "", c.out) << c.in;
  }
  EXPECT_EQ(unescapeString(nullptr).ptr(), nullptr);
  EXPECT_EQ(unescapeString("").ptr(), nullptr);
}

// Signs, leading spaces and trailing characters are refused, but overflow succeeds and clamps to
// the type's maximum.
TEST(MiscUtils, ParsesStrictIntegers) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"123", true, 123},  {"-5", false, 0},  {" 5", false, 0}, {"12a", false, 0},
      {"", false, 0},      {"0", true, 0},    {"99999999999999999999", true, INT64_MAX},
  };
  for (const Case& c : cases) {
    int64_t value = -1;
    EXPECT_EQ(static_cast<bool>(MiscUtils::int64FromString(value, c.text)), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  uint64_t u = 0;
  EXPECT_TRUE(MiscUtils::uint64FromString(u, "18446744073709551615"));
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_TRUE(MiscUtils::uint64FromString(u, "99999999999999999999999"));
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_FALSE(MiscUtils::uint64FromString(u, "+1"));
  EXPECT_FALSE(MiscUtils::uint64FromString(u, nullptr));
}

// A drive letter counts only with a slash of either kind behind it, because "C:x" is relative to
// that drive's current directory.
TEST(MiscUtils, TellsAbsolutePaths) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {
      {"C:\\x", true},  {"c:/x", true},      {"\\\\?\\D:\\long", true}, {"C:", false}, {"C:x", false},
      {"\\\\server\\share", false}, {"rel/x", false}, {"/usr", true},  {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<bool>(MiscUtils::pathIsAbsolute(c.path)), c.absolute) << c.path;
  EXPECT_FALSE(MiscUtils::pathIsAbsolute(nullptr));
}

TEST(MiscUtils, NativeFormUsesThePlatformSeparator) {
  EXPECT_STREQ(MiscUtils::pathToNativeForm("a\\b/c\\").ptr(), "a/b/c/");
  EXPECT_EQ(MiscUtils::pathToNativeForm("").ptr(), nullptr);
  EXPECT_EQ(MiscUtils::pathToNativeForm(nullptr).ptr(), nullptr);
}

TEST(MiscUtils, EraseKeepsTheDirectoryAndNeverFollowsLinks) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's tree.
  const fs::path base = fs::temp_directory_path() / ("morvo_erase_" + std::to_string(::getpid()));
  const fs::path dir = base / "dir";
  const fs::path outside = base / "outside";
  fs::create_directories(dir / "sub" / "deeper");
  fs::create_directories(outside);
  std::ofstream(dir / "file") << "x";
  std::ofstream(dir / "sub" / "deeper" / "file") << "x";
  std::ofstream(outside / "keep") << "x";
  // Clearing that followed this link would delete "keep" in the outside directory.
  fs::create_directory_symlink(outside, dir / "link");
  Err err;
  EXPECT_TRUE(MiscUtils::eraseSubdirectoryContents(err, dir.c_str())) << err.getErrMsg();
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_TRUE(fs::exists(outside / "keep"));
  Err missing;
  EXPECT_FALSE(MiscUtils::eraseSubdirectoryContents(missing, (base / "none").c_str()));
  EXPECT_EQ(missing.getCode(), ErrFile);
  Err empty;
  EXPECT_FALSE(MiscUtils::eraseSubdirectoryContents(empty, ""));
  EXPECT_STREQ(empty.getErrMsg(), "path cannot be empty");
  fs::remove_all(base);
}

TEST(MiscUtils, BackOffSleepsGrowAndStayBounded) {
  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  busyWaitInternal(1, 10);  // a pause
  const auto paused = Clock::now() - begin;
  busyWaitInternal(30, 10);  // 16 ms
  const auto slept = Clock::now() - begin - paused;
  // A sleep may overrun but not end early, so the lower bound is exact and the upper one leaves
  // room for a busy machine.
  EXPECT_GE(slept, std::chrono::milliseconds(16));
  EXPECT_LT(slept, std::chrono::seconds(5));
}

}  // namespace
}  // namespace Morvo::Networking
