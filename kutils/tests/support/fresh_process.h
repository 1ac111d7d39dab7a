// Runs part of a test in a process started afresh for that test alone, for
// state a program fixes once per process (a setting read on first use, a
// list extended by the first set-up): earlier tests of the same executable,
// in whatever order they ran, may already have fixed it in this one, and a
// forked child would inherit what they fixed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

// GoogleTest prints nothing of a death-test child's own test; a fresh
// start writes the failures its test recorded to standard error, which the
// test that started it shows beside the exit code. Whether it passed.
inline bool reportFreshProcessResult(bool held) {
  if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
    const ::testing::TestResult& result = *test->result();
    for (int i = 0; i < result.total_part_count(); ++i) {
      const ::testing::TestPartResult& part = result.GetTestPartResult(i);
      if (part.failed())
        std::fprintf(stderr, "%s:%d: Failure\n%s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                     part.message());
    }
  }
  std::fflush(stderr);
  return held;
}

// Expects `body`, a bool expression, to hold in a fresh start of this test
// executable that runs only the current test: GoogleTest's "threadsafe"
// death-test style executes the program again rather than forking it. The
// code of the test before this point runs again in that start.
#define EXPECT_IN_FRESH_PROCESS(body)                                                         \
  do {                                                                                        \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                           \
    EXPECT_EXIT(_exit(reportFreshProcessResult(body) ? 0 : 1), ::testing::ExitedWithCode(0), ""); \
  } while (false)

// Whether this process is such a fresh start: GoogleTest gives the program
// it executes for an EXPECT_IN_FRESH_PROCESS the death-test flag.
inline bool inFreshProcess() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }
