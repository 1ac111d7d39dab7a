#pragma once
// A window fixture `Base` whose tests each run in a fresh start of the test
// executable, for what a process can do only once (Qt Quick's scene graph
// starts once a process, and a second application in it faults there):
// only that start makes the display and the window, so the process that
// runs the other suites, in whatever order, never starts them for it.
//
//   TEST_F(Suite, Name) { EXPECT_IN_FRESH_PROCESS(passes([&] { ...the test... })); }

#include <gtest/gtest.h>

#include "fresh_process.h"

template <typename Base>
class InFreshProcess : public Base {
 protected:
  static void SetUpTestSuite() {
    if (inFreshProcess()) Base::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    if (inFreshProcess()) Base::TearDownTestSuite();
  }
  void SetUp() override {
    if (inFreshProcess()) Base::SetUp();
  }
  void TearDown() override {
    if (inFreshProcess()) Base::TearDown();
  }

  // Runs `steps`, the test, in the fresh start, then the fixture's tear-down
  // (its private display, its scratch home), which the start's exit would
  // skip; whether the test passed.
  template <typename Steps>
  bool passes(Steps&& steps) {
    steps();
    Base::TearDown();
    Base::TearDownTestSuite();
    return !::testing::Test::HasFailure();
  }
};
