/*
 * Checks the text that Debug and the perf counters print, by capturing standard output and
 * comparing it with what is expected. Debug's flags, its main thread and its notion of a line
 * start are shared by the whole process, so the fixture saves the flags, ends any open line and
 * starts the capture before each test, then puts flags and main thread back. A test fetches its
 * output once, after the last call that prints, because fetching also ends the capture.
 */
#include "morvo_networking/debug.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "morvo_networking/perf.h"
#include "morvo_networking_private/sys.h"

namespace Morvo::Networking {
namespace {

// Call it on the thread whose traces are compared, as the id in the braces is the caller's own.
std::string threadPrefix() {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "{%llx} ", static_cast<unsigned long long>(sys::currentThreadId()));
  return prefix;
}

class DebugOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    m_flags = Debug::getFlags();
    // Start every test at the beginning of a line.
    Debug::traceIt("\n");
    ::testing::internal::CaptureStdout();
  }
  void TearDown() override {
    // The first argument sets bits and the second clears them, so passing the complement as well
    // drops whatever a test switched on.
    Debug::changeFlags(m_flags, ~m_flags);
    Debug::setMainThread(~0u);
  }
  std::string output() { return ::testing::internal::GetCapturedStdout(); }

 private:
  uint32_t m_flags = 0;
};

TEST_F(DebugOutput, TracesCarryTheThreadPrefixAtLineStarts) {
  Debug::traceIt("one ");
  Debug::traceIt("two\n");
  // The leading newline makes an empty line, which gets no prefix; "three" then starts a new line
  // and does get one.
  Debug::traceIt("\nthree\n");
  // traceString() writes the bare text even at a line start, and nothing at all for null.
  Debug::traceString("plain");
  Debug::traceString(nullptr);
  const std::string p = threadPrefix();
  EXPECT_EQ(output(), p + "one two\n\n" + p + "three\nplain");
}

TEST_F(DebugOutput, ClientAndServerChannelsFollowTheFlags) {
  Debug::changeFlags(Debug::PrintClient | Debug::PrintServer, 0);
  Debug::printClient("c %d\n", 1);
  Debug::printServer("s\n");
  Debug::changeFlags(0, Debug::PrintClient);
  Debug::printClient("hidden\n");
  EXPECT_FALSE(Debug::wantTrace(Debug::PrintClient));
  // A mask of several bits passes when one of them is set: the client bit is off here, the server
  // bit still on.
  EXPECT_TRUE(Debug::wantTrace(Debug::PrintClient | Debug::PrintServer));
  EXPECT_EQ(output(), "#C# c 1\n#S# s\n");
}

TEST_F(DebugOutput, MemoryDumpGroupsBytes) {
  const unsigned char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  Debug::traceMemDump(bytes, 10, "head\n");
  // With null the dump reads no bytes but still prints the size it was given; the null title is
  // left out.
  Debug::traceMemDump(nullptr, 3, nullptr);
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(bytes));
  EXPECT_EQ(output(), threadPrefix() + "head\naddr=" + address +
                          " bytes=10: 00 01 02  03 04 05 06  07 \n08 09 \naddr=!NULL! bytes=3\n");
}

TEST_F(DebugOutput, MainThreadFilterDropsOtherThreads) {
  Debug::setMainThread(sys::currentThreadId());
  Debug::changeFlags(Debug::OnlyMainThread, 0);
  // Joined before the main thread traces, so the worker's line has had its chance to appear when
  // the output is compared.
  std::thread([] { Debug::traceIt("from a worker\n"); }).join();
  Debug::traceIt("main\n");
  Debug::changeFlags(Debug::OnlyOtherThreads, Debug::OnlyMainThread);
  Debug::traceIt("main again\n");
  EXPECT_EQ(output(), threadPrefix() + "main\n");
}

TEST_F(DebugOutput, TimestampAndStackTrace) {
  Debug::printTimestamp("t");
  DebugCapturedStack stack;
  Debug::captureStackTrace(stack);
  Debug::printStackTrace(&stack);
  const std::string text = output();
  unsigned seconds = 0, hundredths = 0;
  int consumed = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "t timestamp %u.%2u\n%n", &seconds, &hundredths, &consumed), 2);
  EXPECT_GT(seconds, 1700000000u);
  ASSERT_GT(stack.count(), 0);
  const std::string first = stack[0].ptr();
  if (first != "(unresolved)") {
    // The prefix "[0] (0x" takes 7 characters and 16 hex digits follow, so the closing bracket
    // stands at 7 + 16 = 23.
    EXPECT_EQ(first.rfind("[0] (0x", 0), 0u) << first;
    EXPECT_EQ(first.find(") : "), 23u) << first;
    EXPECT_EQ(first.find("captureStackTrace"), std::string::npos) << first;
    EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF", 7), 23u) << first;
  }
  EXPECT_NE(text.find(std::string("  [") + stack[0].ptr() + "]\n"), std::string::npos);
}

TEST_F(DebugOutput, PerfCountersPrintThemselves) {
  Perf::TimeElapsed timer;
  timer.addSample(5);
  timer.addSample(15);
  timer.printToConsole(nullptr, true);
  // The samples 5 and 15 average to 10. The false below leaves the line open, so the next
  // counter's text follows directly.
  Perf::EventCount count;
  count.increment();
  count.printToConsole("events", false);
  Perf::MinMaxInt range;
  // With no value added yet, both ends print as -1.
  range.printToConsole(nullptr, true);
  range.add(-3);
  range.add(8);
  range.printToConsole(nullptr, true);
  EXPECT_EQ(output(),
            "timer [max 015 min 005 avg 010 ms (2 samples)]\nevents [occurred 1 times]minmaxint [min -1 max -1]\n"
            "minmaxint [min -3 max 8]\n");
  Perf::TimeElapsed::Measurement* measurements = Perf::TimeElapsed::Measurement::newArray(&timer, true, 2);
  ASSERT_NE(measurements, nullptr);
  EXPECT_TRUE(measurements[1].isRunning());
  // Only a plain stop() adds a sample: two were added by hand, this makes three, and the ignored
  // one leaves the count alone.
  measurements[0].stop();
  measurements[1].stopAndIgnore();
  EXPECT_EQ(timer.getSamples(), 3u);
  std::free(measurements);
  EXPECT_EQ(Perf::TimeElapsed::Measurement::newArray(&timer, false, 0), nullptr);
}

}  // namespace
}  // namespace Morvo::Networking
