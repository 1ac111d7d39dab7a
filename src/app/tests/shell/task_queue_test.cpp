/*
 * Checks how the queue numbers tasks, orders them and holds them back. Tasks get their ids on
 * add(), and process() hands them from the head to a handler whose false answer leaves the task in
 * place for the next run. The tests read the order back from the ids the handler saw.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/startup/task_queue.h"

namespace {

// Records the order the handler saw and answers "not yet" for the kinds in
// `blocked`.
struct Recorder {
  std::vector<int> seen;
  std::vector<int> blocked;
  bool operator()(BaseTaskInfo& task) {
    seen.push_back(task.taskId);
    return std::find(blocked.begin(), blocked.end(), task.type) == blocked.end();
  }
};

TEST(TaskQueue, NumbersInArrivalAndPutsContinueAndCancelFirst) {
  TaskQueue queue;
  queue.add(std::make_shared<LoadSceneTaskInfo>("a"));
  auto render = std::make_shared<OfflineRenderTaskInfo>();
  queue.add(render);
  auto own = std::make_shared<SetCameraTaskInfo>("c");
  own->taskId = 40;  // numbered by its sender
  queue.add(own);
  queue.add(std::make_shared<OfflineCancelTaskInfo>());
  queue.add(std::make_shared<OfflineContinueTaskInfo>());
  EXPECT_EQ(render->offlineState, OfflineQueued);

  Recorder recorder;
  queue.process(std::ref(recorder));
  // Ids follow arrival, 0 to 3, with 40 left as sent. Continue (3) arrived after cancel (2) and
  // still goes ahead of it, and both pass the waiting tasks.
  EXPECT_EQ(recorder.seen, (std::vector<int>{3, 2, 0, 1, 40}));
  EXPECT_EQ(queue.lastProcessedTaskId(), 40);
  EXPECT_TRUE(queue.empty());
}

TEST(TaskQueue, AnUnfinishedHeadHoldsTheRestUntilALaterTick) {
  TaskQueue queue;
  queue.add(std::make_shared<OfflineRenderTaskInfo>());
  queue.add(std::make_shared<OfflineWaitDoneTaskInfo>());
  queue.add(std::make_shared<OfflineRenderTaskInfo>());
  Recorder recorder{{}, {TaskOfflineWaitDone}};
  queue.process(std::ref(recorder));
  queue.process(std::ref(recorder));
  // Task 1 is seen once per run while blocked, and task 2 not at all.
  EXPECT_EQ(recorder.seen, (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.lastProcessedTaskId(), 0);

  recorder.blocked.clear();
  queue.process(std::ref(recorder));
  EXPECT_EQ(recorder.seen.back(), 2);
  EXPECT_TRUE(queue.empty());
}

TEST(TaskQueue, AHandlerThatEmptiesTheQueueEndsTheRun) {
  TaskQueue queue;
  for (int i = 0; i < 3; ++i) queue.add(std::make_shared<LoadSceneTaskInfo>("x"));
  int calls = 0;
  queue.process([&](BaseTaskInfo&) {
    ++calls;
    queue.clear();
    return true;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(queue.empty());
  // Task 0 counts as processed although its handler emptied the queue.
  EXPECT_EQ(queue.lastProcessedTaskId(), 0);
}

TEST(TaskQueue, UnknownKindsCountAsFinished) {
  TaskQueue queue;
  struct Odd : BaseTaskInfo {
    Odd() : BaseTaskInfo(99) {}
  };
  queue.add(std::make_shared<Odd>());
  int calls = 0;
  // The handler would answer "not yet", but the task leaves the queue without it being asked.
  queue.process([&](BaseTaskInfo&) { return ++calls, false; });
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(queue.empty());
}

}  // namespace
