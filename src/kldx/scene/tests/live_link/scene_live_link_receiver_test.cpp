// The distributed renderer as the scene's live-link pass reads it: its lock
// tried a bounded number of times while the receiving side holds it, the
// received batch taken once, and the renderer's plug-in records following
// what the scene made, let go of and could not convert.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "kldx/livelink/tests/change_buffer_builder.h"
#include "kldx/livelink/tests/live_link_fixture.h"
#include "kldx/scene/live_link/scene_live_link_receiver.h"

namespace kldx_test {
namespace {

using kldx::testing::ChangeBufferBuilder;

// Time that passes only while the lock tries wait.
class LiveLinkReceiverClock final : public kldx::SleepClock {
 public:
  std::chrono::nanoseconds now() const override { return now_; }
  void waitFor(std::chrono::nanoseconds duration) override {
    now_ += duration;
    ++waits;
  }
  int waits = 0;

 private:
  std::chrono::nanoseconds now_{0};
};

class LiveLinkReceiverTest : public kldx::testing::LiveLinkFixture {
 protected:
  // A session's scene, taken whole by a load.
  void sendScene(ChangeBufferBuilder builder) {
    apply(builder.complete().bytes());
    renderer->changesConsumed();
  }

  LiveLinkReceiverClock clock;
  kldx::LiveLinkReceiverChanges changes{*renderer, &clock};
};

TEST_F(LiveLinkReceiverTest, TheLockIsTriedItsAttemptsAboutAMillisecondApartWhileTheReceiverHoldsIt) {
  std::promise<void> held, release;
  std::thread receiving([&] {
    renderer->lock().lock();
    held.set_value();
    release.get_future().wait();
    renderer->lock().unlock();
  });
  held.get_future().wait();
  EXPECT_FALSE(changes.tryLock(30));
  // One sleep between each two of the 30 tries, none after the last; each
  // stops short of its millisecond by the overshoot the sleep expects.
  EXPECT_EQ(clock.waits, 29);
  EXPECT_GE(clock.now(), std::chrono::microseconds(29 * 500));
  EXPECT_LE(clock.now(), std::chrono::milliseconds(29));
  release.set_value();
  receiving.join();

  // Taken at the first try: no more sleeps.
  ASSERT_TRUE(changes.tryLock(30));
  changes.unlock();
  EXPECT_TRUE(changes.tryLock(1));
  changes.unlock();
  EXPECT_EQ(clock.waits, 29);
}

TEST_F(LiveLinkReceiverTest, AReceivedBatchIsCollectedOnceWithTheHostsFrame) {
  sendScene(ChangeBufferBuilder(1).newPlugin(1, kldx::testing::kNode, "n").newPlugin(2, kldx::testing::kSettingsCurrentFrame,
                                                                                     "frame"));
  renderer->nodeMap().registerNodeInstance(1, 5, 6);
  EXPECT_FALSE(changes.hasPendingChanges());
  apply(ChangeBufferBuilder(2).paramInt(1, "visible", 0).paramInt(2, "current_frame", 12).complete().bytes());
  ASSERT_TRUE(changes.hasPendingChanges());
  kldx::CollectedChanges batch;
  changes.collectChanges(batch);
  EXPECT_EQ(batch.changedInstances, (std::vector<kldx::CollectedChanges::Ids>{{5, 6, scene->findPlugin(1)}}));
  EXPECT_TRUE(batch.frameChanged);
  EXPECT_EQ(changes.currentFrame(), 12);
  changes.resetChanges();
  EXPECT_FALSE(changes.hasPendingChanges());
}

TEST_F(LiveLinkReceiverTest, ThePluginRecordsFollowWhatTheSceneMadeAndLetGo) {
  sendScene(ChangeBufferBuilder(1)
                .newPlugin(1, kldx::testing::kNode, "n")
                .newPlugin(2, kldx::testing::kLightOmni, "l")
                .newPlugin(3, kldx::testing::kNode, "unconverted"));
  kldx::PluginNodeMap& map = renderer->nodeMap();
  map.registerNodeInstance(1, 5, 6);
  map.registerNode(2, kldx::kNodeLight, 3, 4);
  map.registerNode(9, kldx::kNodeGeometry, 70);
  EXPECT_EQ(changes.nodeOf(scene->findPlugin(1)), 6);
  EXPECT_EQ(changes.nodeOf(scene->findPlugin(2)), 4);
  EXPECT_EQ(changes.nodeOf(scene->findPlugin(3)), -1);

  changes.recordInstance(scene->findPlugin(1), 8);
  ASSERT_NE(map.findByInstance(8), nullptr);
  EXPECT_EQ(map.findByInstance(8)->pluginId, 1u);
  EXPECT_EQ(map.findByInstance(5), nullptr);
  changes.forgetConverted(kldx::kNodeGeometry, 70);
  EXPECT_EQ(map.find(9), nullptr);
  changes.forgetPlugin(scene->findPlugin(2));
  EXPECT_EQ(map.find(2), nullptr);
  EXPECT_NE(map.find(1), nullptr);
}

}  // namespace
}  // namespace kldx_test
