// Signals emitted on worker threads reach the application on the GUI thread.
#include <gtest/gtest.h>

#include <thread>

#include "app_fixture.h"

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
