/*
 * Checks vsnprintfSafe, which formats into a bounded buffer, and debugPrintf, which writes
 * formatted text to stderr only while a debugger is reported as present. formatSafe passes
 * variable arguments on to the first; the second is observed by capturing stderr under a replaced
 * debugger state.
 */
#include "kutils/strings/format_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "win32/debug_output.h"

namespace {

// The attribute makes the compiler check the arguments from the fourth on against the format,
// which is the third parameter.
int formatSafe(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));

int formatSafe(char* buffer, int size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int n = KUtils::vsnprintfSafe(buffer, size, format, arguments);
  va_end(arguments);
  return n;
}

TEST(VsnprintfSafe, ResultAndTermination) {
  // A text that is cut gives -1 but is still terminated: "abcd" needs 5 bytes, so size 4 keeps
  // "abc".
  const struct {
    const char* text;
    int size;
    int result;
    const char* kept;
  } cases[] = {
      {"abcdef", 4, -1, "abc"},
      {"abcd", 4, -1, "abc"},  // exactly size characters do not fit
      {"abc", 4, 3, "abc"},
      {"", 4, 0, ""},
      {"abc", 1, -1, ""},
  };
  for (const auto& c : cases) {
    char buffer[8] = "#######";
    EXPECT_EQ(formatSafe(buffer, c.size, "%s", c.text), c.result) << c.text << " into " << c.size;
    EXPECT_STREQ(buffer, c.kept);
  }
  char buffer[4] = "###";
  // With a size of 0 or less the buffer is not touched, not even for a terminator.
  EXPECT_EQ(formatSafe(buffer, 0, "%s", "x"), 0);
  EXPECT_EQ(formatSafe(buffer, -3, "%s", "x"), 0);
  EXPECT_STREQ(buffer, "###");
  EXPECT_EQ(formatSafe(buffer, 4, "%d", 42), 2);
  EXPECT_STREQ(buffer, "42");
}

TEST(DebugPrintf, WritesFormattedTextCutTo4095ToAnAttachedDebuggerOnly) {
  // Held in an optional so that the debugger state can be replaced halfway through the test.
  std::optional<win32::testing::ScopedDebuggerPresent> debugger(std::in_place, true);
  testing::internal::CaptureStderr();
  KUtils::debugPrintf("value %d: %s\n", 7, "\xC3\xA9");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "value 7: \xC3\xA9\n");

  const std::string huge(5000, 'x');
  testing::internal::CaptureStderr();
  KUtils::debugPrintf("%s", huge.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(4095, 'x'));

  // Without a debugger the text goes nowhere: a normal run's console stays
  // clean.
  debugger.emplace(false);
  testing::internal::CaptureStderr();
  KUtils::debugPrintf("hidden %d\n", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
