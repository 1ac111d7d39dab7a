// Review sessions on the render core: the create and join tasks on the
// task manager and the participants' points of interest.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "render_log_capture.h"
#include "win32/event.h"

namespace kldx_test {
namespace {

// The session dialog's progress: texts, finishes, and an event set at each
// finish.
class RecordedSessionProgress final : public kldx::SessionProgress {
 public:
  // Totals and steps are dropped, since the tests judge only the texts and the finishes.
  void setTotal(int) override {}
  void setStep(int) override {}
  void setText(const char* text) override {
    // The texts arrive from the task while the test thread is waiting. The tests read the list
    // without the lock, but only after `run` has waited for the tasks.
    const std::lock_guard lock(mutex);
    texts.emplace_back(text);
  }
  bool finished() const override { return finishes > 0; }
  void finish() override {
    // Counted before the event is set, so a thread woken by the event already sees the new count.
    ++finishes;
    done.set();
  }

  std::mutex mutex;
  std::vector<std::string> texts;
  std::atomic<int32_t> finishes = 0;
  // Manual reset: once set it stays set, so a wait that begins after the finish returns at once.
  win32::Event done{win32::Event::Reset::Manual};
};

// Finishes the progress as a started session would.
class RecordedSessionController final : public kldx::DalmoSessionControlling {
 public:
  bool createSession(const kldx::DalmoCreateSessionRequest& request, kldx::SessionProgress* progress) override {
    // Keeps what the core handed over as the exported scene, then finishes the progress before
    // returning, which wakes `run` while the task is still inside this call.
    created.push_back(request.output);
    progress->finish();
    return true;
  }
  bool joinSession(const kldx::DalmoSessionRequest& request, kldx::SessionProgress* progress) override {
    joined.push_back(request.address);
    progress->finish();
    return true;
  }
  bool updateCamera(const std::array<float, 12>&) override { return false; }
  std::vector<std::string> created;
  std::vector<std::string> joined;
};

class ReviewSessionCoreTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    makeCore();
    leastScene->controller = &controller;
  }

  // Runs the task and waits for its report.
  void run(bool create, kldx::DalmoCreateSessionRequest request = {}) {
    EXPECT_GE(core->startDalmoSessionTask(request, progress, create), 0);
    // The time limit turns a missing finish into a failure instead of a hang. The assertion leaves
    // only this function; the calling test goes on to its own checks.
    ASSERT_TRUE(progress.done.waitFor(std::chrono::seconds(10)));
    // The finish is signalled from within the task, which may still be running afterwards. Waiting
    // for it makes the later reads of the texts and the controller's lists free of races.
    core->asyncTasks->waitAll(nullptr, 100);
  }

  RecordedSessionProgress progress;
  RecordedSessionController controller;
};

TEST_F(ReviewSessionCoreTest, CreatingFromANonRendererSceneFinishesTheProgress) {
  // The scene exports nothing here, so the controller is never called and the single finish has to
  // come from the core.
  run(true);
  EXPECT_EQ(progress.finishes.load(), 1);
  EXPECT_EQ(progress.texts, (std::vector<std::string>{"exporting"}));
  EXPECT_TRUE(controller.created.empty());
}

TEST_F(ReviewSessionCoreTest, AFailedExportAfterAFinishSignalsDoneAgain) {
  // Makes `finished()` true while the event is still unset. If the failed export skipped its
  // finish because of that, the wait in `run` would time out; instead the count goes from 1 to 2.
  progress.finishes = 1;
  run(true);
  EXPECT_EQ(progress.finishes.load(), 2);
}

TEST_F(ReviewSessionCoreTest, TheExportedSceneGoesToTheController) {
  leastScene->exportOutput = "scene data";
  kldx::DalmoCreateSessionRequest request;
  // The export must replace this text, as the controller is expected to see only the scene's data.
  request.output = "left over";
  run(true, request);
  EXPECT_EQ(controller.created, (std::vector<std::string>{"scene data"}));
  EXPECT_EQ(progress.finishes.load(), 1);
  EXPECT_EQ(progress.texts, (std::vector<std::string>{"exporting", "exported"}));
}

TEST_F(ReviewSessionCoreTest, JoiningHandsTheRequestOn) {
  kldx::DalmoCreateSessionRequest request;
  request.address = "https://review.example/join/room";
  run(false, request);
  EXPECT_EQ(controller.joined, (std::vector<std::string>{"https://review.example/join/room"}));
  EXPECT_EQ(progress.finishes.load(), 1);
}

TEST_F(ReviewSessionCoreTest, PointsOfInterestOfAcceptedTypesOnly) {
  LogCapture log;
  // Without a list of points the call is ignored, and silently. The arguments are the id, the type
  // and the position.
  core->addDalmoPointOfInterest(1, 2, {1, 2, 3});
  EXPECT_TRUE(log.lines().empty());
  core->dalmoPointsOfInterest = std::make_unique<kldx::DalmoPointsOfInterest>();
  core->dalmoPointsOfInterest->acceptedTypes = {2, 4};
  core->addDalmoPointOfInterest(7, 3, {0, 0, 0});
  EXPECT_TRUE(core->dalmoPointsOfInterest->points.empty());
  // A refused point must not mark the list as changed.
  EXPECT_FALSE(core->dalmoPointsOfInterest->changed);
  EXPECT_TRUE(log.contains("ERROR: Could not add Dalmo point of interest with id: 7 and type: 3\n"));
  core->addDalmoPointOfInterest(8, 4, {1, 2, 3});
  ASSERT_EQ(core->dalmoPointsOfInterest->points.size(), 1u);
  EXPECT_EQ(core->dalmoPointsOfInterest->points[0].id, 8u);
  EXPECT_EQ(core->dalmoPointsOfInterest->points[0].position, (std::array<float, 3>{1, 2, 3}));
  EXPECT_TRUE(core->dalmoPointsOfInterest->changed);
}

// The peer names the points: an id sent again moves its point, and the list
// stops growing at its bound.
TEST_F(ReviewSessionCoreTest, PointsOfInterestAreOnePerIdAndBounded) {
  core->dalmoPointsOfInterest = std::make_unique<kldx::DalmoPointsOfInterest>();
  core->dalmoPointsOfInterest->acceptedTypes = {2};
  core->addDalmoPointOfInterest(8, 2, {1, 2, 3});
  core->addDalmoPointOfInterest(8, 2, {4, 5, 6});
  ASSERT_EQ(core->dalmoPointsOfInterest->points.size(), 1u);
  EXPECT_EQ(core->dalmoPointsOfInterest->points[0].position, (std::array<float, 3>{4, 5, 6}));
  // Point 8 is already in the list, so ids 100 to 4194 fill the remaining 4095 places and the
  // other 905 are dropped.
  for (uint32_t id = 100; id < 100 + 5000; ++id) core->addDalmoPointOfInterest(id, 2, {0, 0, 0});
  EXPECT_EQ(core->dalmoPointsOfInterest->points.size(), 4096u);
}

}  // namespace
}  // namespace kldx_test
