#pragma once
// Command queues: each runs its steps (list submissions, signals and waits)
// in order on its own thread, as a GPU engine does. A test may hold a queue
// and release its steps one by one.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pipeline/command_list.h"
#include "device/device_child.h"

namespace gpu {

struct AccelScene;

class Fence;

class Queue final : public DeviceChild<ID3D12CommandQueue> {
 public:
  Queue(Device& owner, const D3D12_COMMAND_QUEUE_DESC& desc);
  ~Queue() override;

  void ExecuteCommandLists(UINT numLists, ID3D12CommandList* const* lists) override;
  HRESULT Signal(ID3D12Fence* fence, UINT64 value) override;
  HRESULT Wait(ID3D12Fence* fence, UINT64 value) override;
  HRESULT GetTimestampFrequency(UINT64* frequency) override;
  D3D12_COMMAND_QUEUE_DESC GetDesc() override { return desc_; }

  // Runs `task` on the queue's thread after everything submitted before it,
  // holding a use on each of `objects` until then.
  void enqueueHostTask(std::function<void()> task, std::vector<TrackedObject*> objects);

  void hold();
  void releaseSteps(UINT steps);
  void resume();
  void waitUntilIdle();
  // Drops the steps not yet run (device removal).
  void dropPending();

 private:
  struct Step {
    enum class Kind { Execute, Signal, Wait, Host } kind;
    std::vector<std::shared_ptr<const Recording>> recordings;
    std::vector<std::string> listLabels;
    // The objects the step uses, each entry with one use taken; those of a
    // list submission in serial order, once each.
    std::vector<HeldObject> objects;
    Fence* fence = nullptr;
    UINT64 value = 0;
    std::function<void()> task;
    // A signal's use of its fence is settled once the value is set.
    bool fenceSettled = false;
  };
  void push(Step step);
  void run(std::stop_token stop);
  void runStep(Step& step, std::stop_token stop);
  static void endUses(Step& step);
  // Waits for the scenes the queue's lists handed to the thread pool.
  void settleScenesBeside();

  const D3D12_COMMAND_QUEUE_DESC desc_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Step> pending_;
  bool busy_ = false;
  bool held_ = false;
  UINT allowance_ = 0;
  // Scenes the lists run so far handed to the thread pool (the worker's
  // alone); an expired one was made and dropped.
  std::vector<std::weak_ptr<AccelScene>> scenesBeside_;
  std::jthread worker_;
};

}  // namespace gpu
