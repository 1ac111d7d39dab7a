// Offline render batches framed by their start and end tasks.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "props/app_props.h"

namespace {

// Gives each batch task a processing pass of its own, so the effect of a start can be checked
// before its end is queued.
class BatchRendering : public AppTest {
 protected:
  void runBatchTask(std::shared_ptr<BaseTaskInfo> task) {
    app->addTask(std::move(task));
    app->processTasks();
  }
};

}  // namespace

TEST_F(BatchRendering, ABatchLeavesAlwaysOnTopAndItsEndRestoresIt) {
  // The first two fields set the case up; the last two are the settings expected before and after
  // the first end task.
  struct BatchCase {
    bool onTop;
    bool started;
    bool duringBatch;
    bool afterEnd;
  };
  // The first two rows show that the end restores the earlier value instead of simply switching
  // the setting on: true goes to false and back, while false stays false.
  const std::vector<BatchCase> cases = {
      {true, true, false, true},
      {false, true, false, false},
      // An end without a start leaves the setting as the user has it.
      {true, false, true, true},
      {false, false, false, false},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "on top " << c.onTop << ", started " << c.started);
    makeApp();
    app->appProps().setAlwaysOnTop(c.onTop);
    if (c.started) runBatchTask(std::make_shared<StartBatchTaskInfo>());
    EXPECT_EQ(app->appProps().alwaysOnTop(), c.duringBatch);
    runBatchTask(std::make_shared<EndBatchTaskInfo>());
    EXPECT_EQ(app->appProps().alwaysOnTop(), c.afterEnd);
    // A second end has nothing left to restore.
    app->appProps().setAlwaysOnTop(!c.afterEnd);
    // The setting was flipped just before, so an end that restored the old value a second time
    // would be noticed.
    runBatchTask(std::make_shared<EndBatchTaskInfo>());
    EXPECT_EQ(app->appProps().alwaysOnTop(), !c.afterEnd);
    // Destroys the application before the next case makes its own, so no remembered setting
    // carries over.
    app.reset();
  }
}

TEST_F(BatchRendering, BatchSizesAreCountedOnlyWithTelemetry) {
  for (const bool telemetry : {false, true}) {
    makeApp();
    app->appProps().setTelemetryEnabled(telemetry);
    app->onStartedBatchSize(4);
    app->onStartedBatchSize(2);
    const auto& counts = app->usageTelemetry().sceneEnd().batch_render_count();
    // With telemetry on, each batch keeps its own entry in order of arrival, 4 then 2, not a sum
    // of 6; with it off, the list stays empty.
    const std::vector<uint32_t> expected = telemetry ? std::vector<uint32_t>{4, 2} : std::vector<uint32_t>{};
    EXPECT_EQ(std::vector<uint32_t>(counts.begin(), counts.end()), expected);
    app.reset();
  }
}
