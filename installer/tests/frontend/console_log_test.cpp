// Log lines: prefixes, CR LF, never cut, and the file console.

#include <gtest/gtest.h>

#include <fstream>
#include <cstdio>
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
  // "   0:  [2024/Oct/8|09:05:03]    *** ALERT! broken"
  int year = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  char month[4] = {};
  ASSERT_EQ(std::sscanf(stamped.text.c_str(), "   0:  [%4d/%3[A-Za-z]/%d|%2d:%2d:%2d]%n", &year, month, &day, &hour,
                        &minute, &second, &used),
            6)
      << stamped.text;
  EXPECT_EQ(stamped.text.substr(size_t(used)), "    *** ALERT! broken\r\n");
  EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(month), std::string::npos);
  EXPECT_EQ(stamped.text.find("/0"), std::string::npos);  // no leading zero in the day
  EXPECT_EQ(stamped.text[size_t(used) - 4], ':');  // seconds on two digits

  RecordingConsole threaded;
  threaded.flags = PConsole::kThreadId;
  threaded.print("t");
  ASSERT_EQ(threaded.text.size(), std::string("[TID:0x12345678] t\r\n").size()) << threaded.text;
  EXPECT_EQ(threaded.text.rfind("[TID:0x", 0), 0u);
  EXPECT_EQ(threaded.text.substr(7).find_first_not_of("0123456789ABCDEF"), 8u);
  EXPECT_EQ(threaded.text.substr(15), "] t\r\n");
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
