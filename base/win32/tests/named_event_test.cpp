#include "win32/named_event.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using win32::NamedEvent;

namespace {

// A scope of this test process alone.
std::string scope(const char* what) { return std::string("named-event-test ") + what + std::to_string(getpid()); }

TEST(NamedEvent, NamesCarryTheUserAndTheScope) {
  const std::string a = NamedEvent::systemName("KeloUninstallerStart", "/home/u/.config/pellorn/registry.ini");
  EXPECT_EQ(a.rfind("/KeloUninstallerStart." + std::to_string(getuid()) + ".", 0), 0u);
  EXPECT_NE(a, NamedEvent::systemName("KeloUninstallerStart", "/tmp/other/registry.ini"));
  EXPECT_EQ(a, NamedEvent::systemName("KeloUninstallerStart", "/home/u/.config/pellorn/registry.ini"));
  EXPECT_EQ(NamedEvent::systemName("a/b", "s").find('/', 1), std::string::npos);
}

TEST(NamedEvent, AutoResetSignalsAndTimeOuts) {
  const std::string s = scope("reset");
  EXPECT_EQ(NamedEvent::open("E", s), nullptr);  // nobody waits yet
  auto waiter = NamedEvent::create("E", s);
  ASSERT_NE(waiter, nullptr);
  EXPECT_FALSE(waiter->waitFor(10ms));
  auto signaller = NamedEvent::open("E", s);
  ASSERT_NE(signaller, nullptr);
  EXPECT_TRUE(signaller->set());
  EXPECT_TRUE(signaller->set());  // not counted twice
  EXPECT_TRUE(waiter->waitFor(0ms));
  EXPECT_FALSE(waiter->waitFor(0ms));
  // Other scopes are other events.
  EXPECT_EQ(NamedEvent::open("E", scope("other")), nullptr);
  waiter.reset();
  EXPECT_EQ(NamedEvent::open("E", s), nullptr);  // the creator removed the name
}

TEST(NamedEvent, AnotherProcessSignals) {
  const std::string s = scope("process");
  auto waiter = NamedEvent::create("Start", s);
  ASSERT_NE(waiter, nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto event = NamedEvent::open("Start", s);
    _exit(event && event->set() ? 0 : 1);
  }
  EXPECT_TRUE(waiter->waitFor(5000ms));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(NamedEvent, LeftOverNameIsReplaced) {
  const std::string s = scope("stale");
  const std::string system = NamedEvent::systemName("Old", s);
  sem_t* stale = sem_open(system.c_str(), O_CREAT, 0600, 3);
  ASSERT_NE(stale, SEM_FAILED);
  sem_close(stale);
  auto event = NamedEvent::create("Old", s);
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(event->waitFor(0ms));
}

}  // namespace
