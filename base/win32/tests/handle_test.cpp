#include "win32/handle.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Payload final : win32::HandleObject {
  explicit Payload(int v) : value(v) {}
  int value;
};

TEST(Handle, ClosedHandleStaysInvalidAndValuesAreNotReused) {
  const HANDLE first = win32::openHandle(std::make_shared<Payload>(7));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(win32::handleObjectAs<Payload>(first)->value, 7);
  EXPECT_EQ(win32::handleObjectAs<win32::EventObject>(first), nullptr);
  EXPECT_EQ(CloseHandle(first), TRUE);
  EXPECT_EQ(CloseHandle(first), FALSE);
  EXPECT_EQ(win32::handleObject(first), nullptr);
  const HANDLE second = win32::openHandle(std::make_shared<Payload>(8));
  EXPECT_NE(second, first);
  EXPECT_EQ(win32::openHandle(nullptr), nullptr);
  CloseHandle(second);
}

TEST(Handle, EventsThroughHandles) {
  struct Case {
    BOOL manual;
    DWORD secondWait;
  };
  for (const Case c : {Case{FALSE, WAIT_TIMEOUT}, Case{TRUE, WAIT_OBJECT_0}}) {
    const HANDLE event = CreateEvent(nullptr, c.manual, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(SetEvent(event), TRUE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 1), WAIT_TIMEOUT);
    EXPECT_EQ(CloseHandle(event), TRUE);
    EXPECT_EQ(SetEvent(event), FALSE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  }
}

TEST(Handle, NamedEventsAreRefused) {
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, L"Global\\x"), nullptr);
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "x"), nullptr);
}

TEST(Handle, WaitForAnyGivesTheIndexOfTheSignalledEvent) {
  HANDLE events[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 2), WAIT_TIMEOUT);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  SetEvent(events[0]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT);
  const HANDLE bad[2] = {events[0], nullptr};
  EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
  for (HANDLE e : events) CloseHandle(e);
}

TEST(HandleConcurrency, InfiniteWaitForAnyWakesOnAnotherThreadsSignal) {
  HANDLE events[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::thread signaller([&] { SetEvent(events[1]); });
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  signaller.join();
  for (HANDLE e : events) CloseHandle(e);
}

}  // namespace
