// Signals emitted on worker threads reach the application on the GUI thread.
#include <gtest/gtest.h>

#include <QThread>

#include "app_fixture.h"

namespace {

using AppSignalConcurrency = AppTest;

}  // namespace

TEST_F(AppSignalConcurrency, ARemoteChangeFromAWorkerThreadIsQueuedToTheGuiThread) {
  makeApp();
  auto task = std::make_shared<LiveLinkRemoteUpdateTaskInfo>(QByteArray("x"), QVariant(1));
  QThread* worker = QThread::create([this, task] { Q_EMIT app->componentChangedRemotely(task); });
  worker->start();
  ASSERT_TRUE(worker->wait(5000));
  delete worker;
  // Not queued on the worker: the queue numbers a task when it takes it.
  EXPECT_EQ(task->taskId, -1);
  QCoreApplication::processEvents();
  EXPECT_NE(task->taskId, -1);
}
