// Offline render batches framed by their start and end tasks.
#include <gtest/gtest.h>

#include <QThread>

#include "app/navigation/camera_moves.h"
#include "app_fixture.h"
#include "props/app_props.h"
#include "undo_fakes.h"

namespace {

class BatchRendering : public AppTest {
 protected:
  void runBatchTask(std::shared_ptr<BaseTaskInfo> task) {
    app->addTask(std::move(task));
    app->processTasks();
  }
};

}  // namespace

TEST_F(BatchRendering, ABatchLeavesAlwaysOnTopAndItsEndRestoresIt) {
  struct BatchCase {
    bool onTop;
    bool started;
    bool duringBatch;
    bool afterEnd;
  };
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
    runBatchTask(std::make_shared<EndBatchTaskInfo>());
    EXPECT_EQ(app->appProps().alwaysOnTop(), !c.afterEnd);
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
    const std::vector<uint32_t> expected = telemetry ? std::vector<uint32_t>{4, 2} : std::vector<uint32_t>{};
    EXPECT_EQ(std::vector<uint32_t>(counts.begin(), counts.end()), expected);
    app.reset();
  }
}

// A batch keeps the scene as "CURRENT": what the batch's renders change is
// put back at its end, and "CURRENT" leaves the scene states and the
// sub-states again without an undo step.
TEST_F(BatchRendering, TheBatchsEndAppliesTheSceneStateItsStartKeptAndTakesItAway) {
  undo_test::SceneStatesFixture states;
  kldx::Property& intensity = states.props["light_intensity"];
  states.model.sceneStates.push_back({"Evening", {}});
  states.edit(intensity, 5);
  makeApp();
  app->setSceneStateEditing(&states.app);

  runBatchTask(std::make_shared<StartBatchTaskInfo>());
  ASSERT_TRUE(app->hasCurrentSceneState());
  EXPECT_EQ(states.model.sceneStateNames(), (QStringList{"Evening", "CURRENT"}));
  EXPECT_TRUE(states.names(SubStateType::Lights).contains("CURRENT"));
  EXPECT_EQ(app->undoHistory().stack(false).count(), 0);

  // A queue entry's own state.
  states.edit(intensity, 9);
  runBatchTask(std::make_shared<EndBatchTaskInfo>());
  EXPECT_FALSE(app->hasCurrentSceneState());
  EXPECT_EQ(undo_test::floatOf(intensity), 5.0f);
  EXPECT_EQ(states.model.sceneStateNames(), QStringList{"Evening"});
  EXPECT_FALSE(states.names(SubStateType::Lights).contains("CURRENT"));
  EXPECT_EQ(app->undoHistory().stack(false).count(), 0);
  app.reset();
}

// A camera move still running when a batch starts lands on its end first.
TEST_F(BatchRendering, ABatchStartFinishesARunningCameraMoveAtOnce) {
  FakeRenderer* renderer = nullptr;
  makeApp(false, [&renderer](FakeRenderer& made) { renderer = &made; });
  app->appProps().setCamTransitionTime(30.0f);
  const CameraMoveTarget target{{{KUtils::Matrix::identity(), {6, 0, 0}}, 0.0f, 0.0f}, QSize(), -1};
  app->moveCameraTo(target, CameraSettings{}, true, false, SmoothChangeCameraAction::kMoveCamera);
  QThread::msleep(5);
  app->updateAndRenderFrame();
  ASSERT_TRUE(app->cameraMoving());
  ASSERT_LT(renderer->renderCameraPose().transform.offset.x, 1.0f);
  runBatchTask(std::make_shared<StartBatchTaskInfo>());
  EXPECT_FALSE(app->cameraMoving());
  EXPECT_FLOAT_EQ(renderer->renderCameraPose().transform.offset.x, 6.0f);
  app.reset();
}
