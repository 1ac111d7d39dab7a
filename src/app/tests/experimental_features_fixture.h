#pragma once
// A window fixture `Base` with the experimental features on (USD files open
// as scenes). The program reads that switch once per process, so each test
// runs in a fresh start of the test executable, and only that start turns
// the switch on and starts the window: the process that runs the other
// suites, in whatever order, keeps the switch as they expect it.
//
//   TEST_F(Suite, Name) { EXPECT_IN_FRESH_PROCESS(passes([&] { ...the test... })); }

#include <gtest/gtest.h>

#include <cstdlib>

#include "fresh_process_fixture.h"

template <typename Base>
class WithExperimentalFeatures : public InFreshProcess<Base> {
 protected:
  static void SetUpTestSuite() {
    if (!inFreshProcess()) return;
    ::setenv("KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1", 1);
    InFreshProcess<Base>::SetUpTestSuite();
  }
};
