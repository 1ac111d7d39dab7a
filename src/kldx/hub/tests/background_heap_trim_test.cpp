#include "kldx/hub/background_heap_trim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A trim that counts its runs and the most that ran at once, and holds its
// first run until the test lets it go.
struct HeldTrims {
  std::promise<void> release;
  std::once_flag releasedOnce;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> firstStarted;
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};

  void operator()() {
    const int now = ++running;
    int most = mostAtOnce.load();
    while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
    }
    if (++started == 1) {
      firstStarted.set_value();
      released.wait();
    }
    --running;
    ++finished;
  }

  void letGo() {
    std::call_once(releasedOnce, [this] { release.set_value(); });
  }
};

// Lets a held trim go when a test leaves early (a failed assertion), so the
// trim's owner, destroyed after it, does not wait forever.
struct LetGoOnExit {
  HeldTrims& trims;
  ~LetGoOnExit() { trims.letGo(); }
};

TEST(BackgroundHeapTrimConcurrency, ARequestReturnsWhileItsTrimRunsAndTheEndWaitsForIt) {
  HeldTrims trims;
  std::optional<kldx::BackgroundHeapTrim> trim(std::in_place, [&trims] { trims(); });
  const LetGoOnExit letGo{trims};
  std::future<void> firstStarted = trims.firstStarted.get_future();
  trim->request();
  ASSERT_EQ(firstStarted.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(trims.finished.load(), 0);
  // The release comes from another thread while the owner is being destroyed.
  std::thread releaser([&trims] {
    std::this_thread::sleep_for(20ms);
    trims.letGo();
  });
  trim.reset();
  EXPECT_EQ(trims.finished.load(), 1);
  releaser.join();
}

TEST(BackgroundHeapTrimConcurrency, RequestsDuringATrimAreServedByOneMoreTrimAfterIt) {
  HeldTrims trims;
  {
    kldx::BackgroundHeapTrim trim([&trims] { trims(); });
    const LetGoOnExit letGo{trims};
    std::future<void> firstStarted = trims.firstStarted.get_future();
    trim.request();
    ASSERT_EQ(firstStarted.wait_for(5s), std::future_status::ready);
    for (int i = 0; i < 3; ++i) trim.request();
    trims.letGo();
  }
  EXPECT_EQ(trims.started.load(), 2);
  EXPECT_EQ(trims.finished.load(), 2);
  EXPECT_EQ(trims.mostAtOnce.load(), 1);
}

TEST(BackgroundHeapTrimConcurrency, EachRequestAfterTheEarlierTrimsIsServed) {
  std::atomic<int> runs{0};
  kldx::BackgroundHeapTrim trim([&runs] { ++runs; });
  for (int expected = 1; expected <= 3; ++expected) {
    trim.request();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (runs.load() < expected && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(runs.load(), expected);
  }
}

}  // namespace
