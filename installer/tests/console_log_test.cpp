// Log lines: prefixes, CR LF, never cut, and the file console.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "payload_test_support.h"
#include "recording_console.h"

namespace {

TEST(ConsoleLog, PrefixesAndLineEnds) {
  RecordingConsole plain;
  plain.print("value %d%%", 5);
  EXPECT_EQ(plain.text, "value 5%\r\n");

  RecordingConsole numbered;
  numbered.flags = PConsole::kLineNumbers;
  numbered.lineNumber = 9999;
  numbered.print("a");
  numbered.print("b");
  EXPECT_EQ(numbered.text, "9999:  a\r\n10000:  b\r\n");

  RecordingConsole stamped;
  stamped.flags = PConsole::kLineNumbers | PConsole::kTimeStamp;
  stamped.printAlert("%s", "broken");
  EXPECT_TRUE(std::regex_match(stamped.text, std::regex(R"(   0:  \[\d{4}/[A-Z][a-z]{2}/[1-9]\d?\|\d\d:\d\d:\d\d\]    \*\*\* ALERT! broken\r\n)")))
      << stamped.text;

  RecordingConsole threaded;
  threaded.flags = PConsole::kThreadId;
  threaded.print("t");
  EXPECT_TRUE(std::regex_match(threaded.text, std::regex(R"(\[TID:0x[0-9A-F]{8}\] t\r\n)"))) << threaded.text;
}

TEST(ConsoleLog, DisabledWritesNothingAndLongLinesStayWhole) {
  RecordingConsole console;
  console.flags = PConsole::kLineNumbers;
  console.enabled = false;
  console.print("x");
  EXPECT_EQ(console.text, "");
  EXPECT_EQ(console.lineNumber, 0);
  console.enabled = true;
  console.flags = 0;
  const std::string longText(5000, 'q');
  console.print("%s", longText.c_str());
  EXPECT_EQ(console.text, longText + "\r\n");
}

TEST(ConsoleLog, FileConsoleWritesOnlyWhenOpen) {
  PFileConsole console;
  console.print("dropped");
  EXPECT_EQ(console.lineNumber, 1);
  EXPECT_FALSE(console.isOpen());
  PayloadTest::ScratchDir dir;
  ASSERT_FALSE(console.open(dir.file("log.txt").c_str(), 0));
  EXPECT_TRUE(console.isOpen());
  console.flags = 0;
  console.print("REC\t%s", "one");
  console.close();
  EXPECT_FALSE(console.isOpen());
  EXPECT_EQ(PayloadTest::readFile(dir.file("log.txt")), "REC\tone\r\n");
  EXPECT_TRUE(console.open("", 0));  // the stream's own error
}

}  // namespace
