// Holds on the background deletion of renderer scenes.
#include "kldx/services/delete_scene_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

#include "kelo/scene.h"
#include "kutils/threads/thread_manager.h"

namespace {

// A renderer scene that counts its deletions.
class CountedScene final : public KUtils::KeloScene {
 public:
  explicit CountedScene(std::atomic<int>& deletions) : KeloScene(nullptr, nullptr, 0), deletions_(deletions) {}
  ~CountedScene() override { deletions_.fetch_add(1); }

 private:
  std::atomic<int>& deletions_;
};

// Whether `done` holds within a few seconds.
template <class Done>
bool becomes(const Done& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(DeleteSceneHoldConcurrency, AHandedOverSceneWaitsForTheLastHoldThenIsDeletedOnce) {
  KUtils::WinThreadManager pool{nullptr};
  std::atomic<int32_t> pending{0};
  std::atomic<int> deletions{0};
  kldx::DeleteSceneThread procedure(&pending);
  kldx::DeleteSceneThread::Hold first = procedure.hold();
  kldx::DeleteSceneThread::Hold second = procedure.hold();
  // A moved hold is still one hold; the emptied one releases nothing.
  kldx::DeleteSceneThread::Hold moved = std::move(second);
  second.release();
  procedure.deleteInBackground(&pool, new CountedScene(deletions));
  EXPECT_EQ(pending.load(), 1);

  first.release();
  first.release();
  // Time for a worker that did not wait to delete the scene.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(deletions.load(), 0);
  EXPECT_EQ(pending.load(), 1);

  moved = kldx::DeleteSceneThread::Hold();
  EXPECT_TRUE(becomes([&] { return pending.load() == 0; }));
  pool.terminateThreads(true);
  EXPECT_EQ(deletions.load(), 1);

  // With no hold left, a later deletion goes at once.
  procedure.deleteInBackground(&pool, new CountedScene(deletions));
  EXPECT_TRUE(becomes([&] { return pending.load() == 0; }));
  pool.terminateThreads(true);
  EXPECT_EQ(deletions.load(), 2);
}

TEST(DeleteSceneHoldConcurrency, WithoutAWorkerTheCallerDeletesAtOnceThoughItHoldsTheDeletions) {
  std::atomic<int32_t> pending{0};
  std::atomic<int> deletions{0};
  kldx::DeleteSceneThread procedure(&pending);
  const kldx::DeleteSceneThread::Hold held = procedure.hold();
  procedure.deleteInBackground(nullptr, new CountedScene(deletions));
  EXPECT_EQ(deletions.load(), 1);
  EXPECT_EQ(pending.load(), 0);
}

}  // namespace
