/*
 * Exercises the life cycle of Activity, from begin through end or abort to the outcome, and the
 * slot rules of NThreadRWLock. One test ends the activity from a worker thread; the others stay on
 * a single thread and await only after an end or abort, so an await that fails to return shows up
 * as a hang.
 */
#include "morvo_networking/activity.h"

#include "morvo_networking/oneshotevent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace Morvo::Networking {
namespace {

// A begin during a run is refused in both modes. The mode decides only after end: the third begin
// gives false in the first pass and true in the second.
TEST(Activity, RestartableActivityBeginsAgainAfterItEnded) {
  for (const bool restartable : {false, true}) {
    Activity activity(Activity::AEv_None, restartable ? Activity::ARestartable_Yes : Activity::ARestartable_No);
    EXPECT_TRUE(activity.begin());
    EXPECT_FALSE(activity.begin());
    activity.end(nullptr);
    EXPECT_EQ(static_cast<bool>(activity.begin()), restartable);
    EXPECT_EQ((activity.getState() & Activity::GS_Restartable) != 0, restartable);
  }
}

// Both awaits return although nothing ever ran; the status is what tells a waiter so.
TEST(Activity, AbortBeforeBeginIsReportedAndRefusesTheBegin) {
  Activity activity(Activity::AEv_None);
  activity.abort();
  Activity::AwaitStatus status{};
  activity.awaitEnd(&status);
  EXPECT_EQ(status, Activity::Await_AbortedBeforeBegin);
  EXPECT_FALSE(activity.begin());
  activity.awaitBeganAndEnded();  // returns: aborted before it began
}

// The abort ends the activity without a call to end. It shows in the state and the outcome, while
// the await status is that of an ordinary end.
TEST(Activity, AbortWhileRunningEndsWithTheAbortedOutcome) {
  Activity activity(Activity::AEv_None);
  ASSERT_TRUE(activity.begin());
  activity.abort();
  Activity::AwaitStatus status{};
  activity.awaitEnd(&status);
  EXPECT_EQ(status, Activity::Await_Ended);
  EXPECT_EQ(activity.getOutcome().getCode(), ErrApplication);
  EXPECT_STREQ(activity.getOutcome().getErrMsg(), "aborted");
  EXPECT_EQ(activity.getState() & (Activity::GS_Ended | Activity::GS_Aborted),
            static_cast<uint32_t>(Activity::GS_Ended | Activity::GS_Aborted));
}

TEST(Activity, SealingStopsLaterBegins) {
  Activity activity(Activity::AEv_None);
  // Passing true seals an activity found not running; the refused begins below add no further
  // state bits.
  EXPECT_FALSE(activity.isStillRunning(true));
  EXPECT_FALSE(activity.begin());
  EXPECT_FALSE(activity.beginEnd());
  EXPECT_EQ(activity.getState(), static_cast<uint32_t>(Activity::GS_Sealed));
}

TEST(Activity, BeginEndOnAFreshActivityEndsAtOnce) {
  Activity activity(Activity::AEv_None);
  EXPECT_TRUE(activity.beginEnd());
  Activity::AwaitStatus status{};
  activity.awaitEnd(&status);
  EXPECT_EQ(status, Activity::Await_Ended);
  EXPECT_FALSE(activity.beginEnd());
  EXPECT_FALSE(activity.getOutcome().hasError());
}

// The second row passes an Err without an error: it still counts as a failure, so code 0 comes out
// as ErrApplication.
TEST(Activity, EndCopiesTheOutcome) {
  struct Case {
    int32_t code;
    int32_t expected;
    const char* message;
  } cases[] = {{ErrFile, ErrFile, "disk"}, {0, ErrApplication, "unknown error"}};
  for (const Case& c : cases) {
    Activity activity(Activity::AEv_None);
    ASSERT_TRUE(activity.begin());
    Err outcome;
    if (c.code) MORVO_ERR(outcome, c.code, "disk");
    activity.end(&outcome);
    EXPECT_EQ(activity.getOutcome().getCode(), c.expected);
    EXPECT_STREQ(activity.getOutcome().getErrMsg(), c.message);
    EXPECT_FALSE(activity.isStillRunning(false));
  }
}

TEST(Activity, EndIfStartedLeavesAnUnstartedActivityUntouched) {
  Activity activity(Activity::AEv_None);
  activity.endIfStarted();
  EXPECT_EQ(activity.getState(), 0u);
  ASSERT_TRUE(activity.begin());
  activity.endIfStarted();
  EXPECT_EQ(activity.getState(), static_cast<uint32_t>(Activity::GS_Began | Activity::GS_Ended));
}

// This mode starts the activity already begun, which is why end follows without a begin.
TEST(Activity, EventModeKeepsTheEndedState) {
  Activity activity(Activity::AEv_EventBegun);
  EXPECT_TRUE(activity.isStillRunning(false));
  activity.end(nullptr);
  EXPECT_FALSE(activity.isStillRunning(false));
  EXPECT_TRUE(activity.getEventObject().check());
}

// The sleeps let the main thread normally reach its wait before begin and end happen; the expected
// result does not depend on that timing.
TEST(ActivityConcurrency, WaitersWakeWhenAnotherThreadEnds) {
  Activity activity(Activity::AEv_Event);
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(activity.begin());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Err outcome;
    MORVO_ERR(outcome, ErrRemote, "peer gone");
    activity.end(&outcome);
  });
  activity.awaitBeganAndEnded();
  EXPECT_EQ(activity.getOutcome().getCode(), ErrRemote);
  // The worker uses activity by reference, so it must finish before activity is destroyed.
  worker.join();
}

TEST(NThreadRWLock, ExclusiveRequestsWaitForEverySlot) {
  NThreadRWLock lock;
  EXPECT_TRUE(lock.tryGetLock(false, 1));
  EXPECT_TRUE(lock.tryGetLock(false, 2));
  EXPECT_FALSE(lock.tryGetLock(true, 3));
  // The refused exclusive request keeps new shared ones out: slot 31 fails here but succeeds once
  // slot 3 has released.
  EXPECT_FALSE(lock.tryGetLock(false, 31));
  lock.release(1);
  EXPECT_FALSE(lock.tryGetLock(true, 3));
  lock.release(2);
  EXPECT_TRUE(lock.tryGetLock(true, 3));
  EXPECT_FALSE(lock.tryGetLock(true, 4));
  lock.release(3);
  EXPECT_TRUE(lock.tryGetLock(false, 31));
}

}  // namespace
}  // namespace Morvo::Networking
