/*
 * Lets worker threads run a function on the GUI thread and wait for its answer. One mutex and one
 * condition variable serve both the loop flag and the answers of all waiting callers, so a wake-up
 * can mean either that an answer arrived or that the loop stopped.
 */
#include "gui_thread_call.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <wx/app.h>
#include <wx/thread.h>

namespace {

struct LoopState {
  std::mutex lock;
  std::condition_variable changed;
  bool running = false;
};

LoopState& loopState() {
  static LoopState state;
  return state;
}

// One call's answer, shared with the queued work so that a late run after
// the caller gave up touches nothing that is gone.
struct Pending {
  bool done = false;
  int answer = 0;
};

}  // namespace

void setGuiLoopRunning(bool running) {
  LoopState& state = loopState();
  {
    std::lock_guard guard(state.lock);
    state.running = running;
  }
  state.changed.notify_all();
}

bool guiLoopRunning() {
  LoopState& state = loopState();
  std::lock_guard guard(state.lock);
  return state.running;
}

int callOnGuiThread(const std::function<int()>& work, int fallback) {
  if (wxThread::IsMain()) return work();
  LoopState& state = loopState();
  // The lock is held from this test until wait() releases it, so the loop can't be marked as
  // stopped in between without waking this caller.
  std::unique_lock guard(state.lock);
  if (!state.running || wxTheApp == nullptr) return fallback;
  auto pending = std::make_shared<Pending>();
  wxTheApp->CallAfter([pending, work] {
    // Runs without the lock, so the work may itself call guiLoopRunning() and other workers aren't
    // blocked meanwhile.
    const int answer = work();
    LoopState& shared = loopState();
    {
      std::lock_guard inner(shared.lock);
      pending->answer = answer;
      pending->done = true;
    }
    shared.changed.notify_all();
  });
  state.changed.wait(guard, [&] { return pending->done || !state.running; });
  // An answer that arrived wins even if the loop has stopped by now.
  return pending->done ? pending->answer : fallback;
}
