// Signals emitted on worker threads reach the application on the GUI thread;
// remote changes made there apply in their order at the next tick.
#include <gtest/gtest.h>

#include <QObject>

#include <thread>
#include <vector>

#include "app_fixture.h"
#include "props/scene_props.h"

namespace {

using AppSignalConcurrency = AppTest;

}  // namespace

TEST_F(AppSignalConcurrency, ARemoteChangeFromAWorkerThreadIsQueuedToTheGuiThread) {
  makeApp();
  auto task = std::make_shared<LiveLinkRemoteUpdateTaskInfo>(QByteArray("x"), QVariant(1));
  // A standard thread, joined: Qt's own thread ends through its futex-based
  // locks, which ThreadSanitizer cannot see into.
  std::thread worker([this, task] { Q_EMIT app->componentChangedRemotely(task); });
  worker.join();
  // Not queued on the worker: the queue numbers a task when it takes it.
  EXPECT_EQ(task->taskId, -1);
  QCoreApplication::processEvents();
  EXPECT_NE(task->taskId, -1);
}

TEST_F(AppSignalConcurrency, RemoteChangesFromAWorkerThreadApplyInTheirOrderOnTheGuiThread) {
  makeApp();
  std::vector<double> fields;
  const QObject scope;  // ends the connections below with the locals they write
  QObject::connect(&app->sceneProps(), &SceneProps::camFovChanged, &scope,
                   [&fields](double value) { fields.push_back(value); });
  std::thread worker([this] {
    for (const double field : {50.0, 60.0, 70.0}) {
      kldx::Variant value;
      value.resetType(kldx::Variant::Type::Double);
      value.asDouble() = field;
      TirselApp::onComponentChangedRemotely(app.get(), 4, "camFov", value);
    }
  });
  worker.join();
  EXPECT_TRUE(fields.empty());
  QCoreApplication::processEvents();
  app->onIdleTick();
  EXPECT_EQ(fields, (std::vector<double>{50.0, 60.0, 70.0}));
  // Shown by the window's fields, none of them is an undo step.
  EXPECT_EQ(app->undoHistory().stack(false).count(), 0);
}
