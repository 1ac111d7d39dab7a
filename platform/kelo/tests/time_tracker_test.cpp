/*
 * Checks that events come back in recording order with their fields intact.
 */
#include "kelo/time_tracker.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeTracker, RecordsEventsInOrder) {
  kelo::TimeTracker tracker;
  tracker.trackEvent("load tiled bitmap", 0, 2);
  tracker.trackEvent("load tiled bitmap", 1, 2);
  const auto events = tracker.events();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ("load tiled bitmap", events[0].name);
  EXPECT_EQ(0, events[0].phase);
  EXPECT_EQ(1, events[1].phase);
  EXPECT_EQ(2, events[1].threadIndex);
  // Equal stamps pass, since the clock may not advance between two calls.
  EXPECT_LE(events[0].when, events[1].when);
}

}  // namespace
