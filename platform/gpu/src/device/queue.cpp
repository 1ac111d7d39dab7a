/*
 * Turns queue calls into steps in pending_, which one worker thread takes and runs in order.
 * Whoever pushes a step has already taken a use on each of its objects; endUses() gives those uses
 * back once the step has run, been dropped or been refused. mutex_ guards pending_, busy_, held_
 * and allowance_, and changed_ is notified after changes that may let a waiter go on. Steps
 * themselves run without the lock, so calls can keep submitting meanwhile.
 */
#include "device/queue.h"

#include <algorithm>
#include <vector>

#include "raytracing/accel.h"
#include "pipeline/execution.h"
#include "device/fence.h"

namespace gpu {

namespace {

// The allocator behind a step's object, or null for another kind; the kind
// is asked first, as most objects are not allocators.
CommandAllocator* allocatorOf(TrackedObject& object) {
  return object.kind() == testing::ObjectKind::CommandAllocator ? static_cast<CommandAllocator*>(&object) : nullptr;
}

}  // namespace

Queue::Queue(Device& owner, const D3D12_COMMAND_QUEUE_DESC& desc)
    : DeviceChild(owner, testing::ObjectKind::CommandQueue), desc_(desc) {
  owner.registerQueue(this);
  worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

Queue::~Queue() {
  owner().unregisterQueue(this);
  {
    // Whatever was submitted still runs; waits not yet satisfied are
    // abandoned, since nothing could end them once the queue is gone.
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  // The stop wakes an idle run() and is handed to a fence wait in progress. held_ has to be
  // cleared first: with steps pending and no allowance, run() would loop without returning and
  // join() would never end.
  worker_.request_stop();
  changed_.notify_all();
  worker_.join();
}

// Allocator counts go down first, while the step's use still keeps each allocator alive; after
// TrackedObject::endUses any of the objects may have been destroyed.
void Queue::endUses(Step& step) {
  if (step.kind == Step::Kind::Execute) {
    for (const HeldObject& held : step.objects) {
      if (auto* allocator = allocatorOf(*held.object)) --allocator->pendingSubmissions;
    }
  }
  TrackedObject::endUses(step.objects, step.fenceSettled ? step.fence : nullptr);
  step.objects.clear();
}

// The step's uses and allocator counts must be in place before this call, because the worker may
// run the step and end them at once.
void Queue::push(Step step) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(step));
  }
  changed_.notify_all();
}

// All or nothing: one bad list or vanished object refuses the whole call. Refusals inside the loop
// have nothing to undo, as no use is taken until every list has been checked.
void Queue::ExecuteCommandLists(UINT numLists, ID3D12CommandList* const* lists) {
  constexpr const char* kCall = "ID3D12CommandQueue::ExecuteCommandLists";
  const auto refuse = [&](testing::MessageId id, const std::string& why) {
    owner().report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR, id,
                   std::string(kCall) + ": " + why + " (queue " + label() + "); nothing is submitted");
  };
  owner().countSubmission();
  if (owner().removed()) return;
  Step step{Step::Kind::Execute, {}, {}, {}, nullptr, 0, {}};
  // Each closed list holds its objects in serial order, once each.
  std::vector<const RecordedObject*> needed;
  for (UINT i = 0; i < numLists; ++i) {
    auto* list = lists ? implOf<CommandList>(lists[i]) : nullptr;
    if (!list) return refuse(testing::kMessageBadArgument, "not a command list");
    if (!list->closed()) return refuse(testing::kMessageListNotClosed, "list " + list->label() + " is not closed");
    // Besides lists of its own type a direct queue takes compute lists, but neither copy lists nor
    // bundles; a compute queue given a direct list refuses it.
    const bool fits = desc_.Type == list->GetType() ||
                      (desc_.Type == D3D12_COMMAND_LIST_TYPE_DIRECT && list->GetType() != D3D12_COMMAND_LIST_TYPE_COPY &&
                       list->GetType() != D3D12_COMMAND_LIST_TYPE_BUNDLE);
    if (!fits) return refuse(testing::kMessageBadArgument, "list " + list->label() + " is of another type");
    step.recordings.push_back(list->recording());
    step.listLabels.push_back(list->label());
    // These pointers reach into the recording, which step.recordings keeps alive until the step is
    // pushed.
    for (const RecordedObject& object : step.recordings.back()->objects) needed.push_back(&object);
  }
  // A single list is already in order without repeats. Two lists naming serials 3, 7 and 5, 7 need
  // merging to 3, 5, 7, so that each object gets one use.
  if (numLists > 1) {
    // The first list to name an object gives the label its message uses.
    keepFirstOfEachSerial(needed, [](const RecordedObject* o) { return o->serial; });
  }
  step.objects.resize(needed.size());
  std::transform(needed.begin(), needed.end(), step.objects.begin(),
                 [](const RecordedObject* o) { return HeldObject{o->serial, nullptr}; });
  const size_t acquired = TrackedObject::acquire(step.objects);
  // The count taken is also the index of the object that failed: if 3 of 5 were taken, needed[3]
  // is the missing one. The entries from there on have no object and must be cut off before
  // endUses() dereferences them.
  if (acquired < needed.size()) {
    // Not an execution: the allocators' counts were never raised.
    step.kind = Step::Kind::Host;
    step.objects.resize(acquired);
    endUses(step);
    return refuse(testing::kMessageDestroyedObject, needed[acquired]->label() + " used by the lists no longer exists");
  }
  for (const HeldObject& held : step.objects) {
    if (auto* allocator = allocatorOf(*held.object)) ++allocator->pendingSubmissions;
  }
  push(std::move(step));
}

HRESULT Queue::Signal(ID3D12Fence* fence, UINT64 value) {
  auto* f = implOf<Fence>(fence);
  if (!f) return E_INVALIDARG;
  if (owner().removed()) return DXGI_ERROR_DEVICE_REMOVED;
  f->addUse();
  push(Step{Step::Kind::Signal, {}, {}, {{f->serial(), f}}, f, value, {}});
  return S_OK;
}

// Blocks the queue's worker when it reaches the step, not the caller.
HRESULT Queue::Wait(ID3D12Fence* fence, UINT64 value) {
  auto* f = implOf<Fence>(fence);
  if (!f) return E_INVALIDARG;
  if (owner().removed()) return DXGI_ERROR_DEVICE_REMOVED;
  f->addUse();
  push(Step{Step::Kind::Wait, {}, {}, {{f->serial(), f}}, f, value, {}});
  return S_OK;
}

// The caller must keep `objects` alive until this returns. On a removed device the task is dropped
// without running, but the uses are still ended.
void Queue::enqueueHostTask(std::function<void()> task, std::vector<TrackedObject*> objects) {
  Step step{Step::Kind::Host, {}, {}, {}, nullptr, 0, std::move(task)};
  for (TrackedObject* o : objects) {
    o->addUse();
    step.objects.push_back({o->serial(), o});
  }
  push(std::move(step));
}

HRESULT Queue::GetTimestampFrequency(UINT64* frequency) {
  if (!frequency) return E_INVALIDARG;
  if (owner().removed()) return DXGI_ERROR_DEVICE_REMOVED;
  if (const HRESULT hr = owner().injectedFailure(testing::Operation::TimestampFrequency); FAILED(hr)) return hr;
  // Timestamps are steady-clock nanoseconds.
  *frequency = 1'000'000'000;
  return S_OK;
}

// Steps granted before this call are forgotten; a step already running goes on to its end.
void Queue::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
  allowance_ = 0;
}

// Grants add up: 2 and then 1 let three steps run. They are spent only while the queue is held.
void Queue::releaseSteps(UINT steps) {
  {
    std::lock_guard lock(mutex_);
    allowance_ += steps;
  }
  changed_.notify_all();
}

void Queue::resume() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

// A held queue with no allowance counts as idle even with steps left: with three pending and one
// released, this returns after that one, leaving two. Called from a host task on this queue it
// would never return, since busy_ stays set while the task runs.
void Queue::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_ && (pending_.empty() || (held_ && allowance_ == 0)); });
}

// Uses are ended outside the lock, because that may destroy objects. A step the worker has already
// taken is not affected.
void Queue::dropPending() {
  std::deque<Step> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(pending_);
  }
  for (Step& s : dropped) endUses(s);
  changed_.notify_all();
}

void Queue::run(std::stop_token stop) {
  for (;;) {
    Step step;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, stop, [&] { return !pending_.empty() && (!held_ || allowance_ > 0); });
      if (stop.stop_requested() && pending_.empty()) return;
      // A stop can end the wait before there is a step that may run. After a stop the remaining
      // steps still run, and the loop returns only once pending_ is empty.
      if (pending_.empty() || (held_ && allowance_ == 0)) continue;
      if (held_) --allowance_;
      step = std::move(pending_.front());
      pending_.pop_front();
      // Set under the same lock as the pop, so waitUntilIdle() cannot see an empty queue while the
      // step has yet to run.
      busy_ = true;
    }
    runStep(step, stop);
    // Comes before busy_ is cleared, so whoever waitUntilIdle() lets go finds the uses of finished
    // steps ended too.
    endUses(step);
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    changed_.notify_all();
  }
}

void Queue::settleScenesBeside() {
  for (const auto& weak : scenesBeside_) {
    if (const auto scene = weak.lock()) owner().accel().settle(*scene);
  }
  scenesBeside_.clear();
}

void Queue::runStep(Step& step, std::stop_token stop) {
  if (owner().removed()) return;
  switch (step.kind) {
    case Step::Kind::Execute:
      for (size_t i = 0; i < step.recordings.size(); ++i) {
        Execution execution(owner(), desc_.Type == D3D12_COMMAND_LIST_TYPE_COPY, step.listLabels[i], step.objects);
        for (const Command& c : step.recordings[i]->commands) {
          // Buffer copies in a row may stay outstanding together; any other command first has them
          // settled, so it sees their results.
          if (!c.bufferCopy()) execution.settleCopies();
          c.run(execution);
        }
        execution.finish();
        for (auto& scene : execution.takeScenesBeside()) scenesBeside_.push_back(std::move(scene));
      }
      // Keeps the list from growing with dead entries on a queue that seldom signals.
      std::erase_if(scenesBeside_, [](const auto& scene) { return scene.expired(); });
      break;
    case Step::Kind::Signal:
      // Builds overlap the lists up to their fence: a completed fence means
      // any failed build has been reported.
      settleScenesBeside();
      // Settling may have ended with the device removed; the fence then does not get this step's
      // value.
      if (owner().removed()) return;
      // Before the value is seen: whoever waited for it may release the
      // fence at once, which is not a release of a fence in use.
      step.fence->settleUse();
      // Tells endUses() to take back the settled mark together with the use, so it must be set
      // only after settleUse().
      step.fenceSettled = true;
      step.fence->signal(step.value);
      break;
    case Step::Kind::Wait:
      if (!step.fence->waitFor(step.value, stop)) {
        owner().report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_WARNING,
                       testing::kMessageQueueWaitAbandoned,
                       "ID3D12CommandQueue::Wait: queue " + label() + " was destroyed while waiting for " +
                           step.fence->label() + " to reach " + std::to_string(step.value));
      }
      break;
    case Step::Kind::Host:
      step.task();
      break;
  }
}

}  // namespace gpu
