/*
 * Hands renderer scenes to one scene's asynchronous deletion from two threads at once, then checks
 * that each was destroyed exactly once. Each renderer scene adds to its own slot of a shared
 * atomic array when destroyed, so a leak shows as 0 and a double deletion as 2 or more.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "kelo/scene.h"
#include "kldx/scene/scene.h"
#include "render_log_capture.h"
#include "scene_fixture.h"

namespace {

constexpr int kScenes = 24;

// A renderer scene that counts its own deletions by slot.
class CountedScene final : public KUtils::KeloScene {
 public:
  CountedScene(std::array<std::atomic<int>, kScenes>& deletions, int slot)
      : KeloScene(nullptr, nullptr, 0), deletions_(deletions), slot_(slot) {}
  // This may run on another thread than the test's, hence the atomic add; the array must outlive
  // every scene that refers to it.
  ~CountedScene() override { deletions_[static_cast<size_t>(slot_)].fetch_add(1); }

 private:
  std::array<std::atomic<int>, kScenes>& deletions_;
  int slot_;
};

class SceneDeletionConcurrency : public kldx_test::SceneTest {};

TEST_F(SceneDeletionConcurrency, EveryHandedOverSceneIsDeletedOnceAndTheCountReturnsToZero) {
  kldx::Scene& s = makeScene();
  std::array<std::atomic<int>, kScenes> deletions{};
  kldx_test::LogCapture log;

  // Two threads hand scenes over at once, as the render core and a
  // session export may.
  std::thread other([&] {
    // This thread takes slots 12 to 23 and the test's own thread 0 to 11, so no slot is handed
    // over twice.
    for (int i = kScenes / 2; i < kScenes; ++i) s.deleteRendererSceneAsync(new CountedScene(deletions, i));
  });
  for (int i = 0; i < kScenes / 2; ++i) s.deleteRendererSceneAsync(new CountedScene(deletions, i));
  other.join();

  // The deadline turns a count that never returns to zero into a failed expectation instead of an
  // endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (hub.pendingDeletions.load() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(hub.pendingDeletions.load(), 0);
  for (int i = 0; i < kScenes; ++i) EXPECT_EQ(deletions[static_cast<size_t>(i)].load(), 1) << i;

  int handed = 0, deleted = 0;
  for (const kldx_test::LogLine& line : log.lines()) {
    handed += line.text == "Deleting scene asynchronously...\n" && line.level == kldx::LogDev;
    deleted += line.text.rfind("Kelo scene deleted in ", 0) == 0;
  }
  EXPECT_EQ(handed, kScenes);
  EXPECT_EQ(deleted, kScenes);
}

}  // namespace
