/*
 * Runs the event loop engine on real threads and checks loop exit, notifications, events, timers
 * and notification targets. Most tests go through LoopThread: a worker binds the engine, makes the
 * test's objects in the setup step, loops, destroys them in the teardown step and unbinds.
 * Callbacks on the worker record what they see under a lock and wake the test thread, which waits
 * with a limit. Stopping the worker joins it, and after that the records can be read without the
 * lock.
 */
#include "morvo_networking/eventloop.h"

#include <event2/event.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "morvo_networking_private/sys.h"

namespace Morvo::Networking {
namespace {

using namespace std::chrono_literals;

// A worker thread that binds an engine, runs `setup` on the worker, loops
// until told to exit, runs `teardown` and unbinds.
class LoopThread : public IEventLoopThread {
 public:
  // One call of eventFired(), with all the values that call took from the event's queue; a signal
  // without a value leaves the list empty.
  struct Fired {
    EventLoopEvent* event;
    bool timedOut;
    std::vector<uint64_t> values;
  };
  using Notification = std::tuple<uint32_t, uint32_t, uint64_t>;

  // A failed ASSERT returns from the test early, and destroying a thread that is still joinable
  // would end the process.
  ~LoopThread() { stop(); }

  // Returns only after the binding and `setup` are done, so what `setup` creates can be used by
  // the test at once. The loop itself may start a little later.
  void start(std::function<void()> setup = {}, std::function<void()> teardown = {}) {
    m_setup = std::move(setup);
    m_teardown = std::move(teardown);
    std::promise<bool> bound;
    auto ready = bound.get_future();
    m_thread = std::thread([this, &bound] {
      const bool ok = engine.initializeOnWorker(nullptr, this);
      if (ok && m_setup) m_setup();
      bound.set_value(ok);
      if (!ok) return;
      m_loopResult = engine.doEvents(DoEvents_UntilExit);
      // Set before the teardown, so that stop() quits asking and goes on to join(), which waits
      // for the teardown and the unbinding.
      m_done = true;
      // Runs on the worker while the engine is still bound, so events and timers are destroyed on
      // the thread that served them.
      if (m_teardown) m_teardown();
      engine.shutdownOnWorker();
    });
    ASSERT_TRUE(ready.get());
  }

  DoEvResult stop() {
    if (m_thread.joinable()) {
      // The loop may not have started yet: ask until it ends.
      while (!m_done) {
        engine.exitDoEventsLoop();
        std::this_thread::sleep_for(2ms);
      }
      // After the join, the loop result and the recorded lists no longer change. A second stop(),
      // such as the one in the destructor, finds nothing to join and returns the same result.
      m_thread.join();
    }
    return m_loopResult;
  }

  // Waits until `predicate` holds over what was recorded, or 5 s passed.
  bool waitFor(const std::function<bool()>& predicate) {
    // The predicate runs with m_lock held: it may read the recorded lists, but must not call
    // record(), which would lock the same mutex again.
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, 5s, predicate);
  }

  EventLoopEngine* getEventLoopEngine() override { return &engine; }

  void eventFired(EventLoopEvent* event, mgbool timedOut) override {
    Fired fired{event, static_cast<bool>(timedOut), {}};
    uint64_t value;
    PopResult result;
    while ((result = event->popValue(value)) != Pop_Empty) fired.values.push_back(value);
    // Called without the lock and before the firing is recorded, so once the test sees a firing,
    // its hook has already run.
    if (onFired) onFired(event);
    record([&] { fires.push_back(fired); });
  }

  mgbool notificationReceived(uint32_t kind, uint32_t value, uint64_t data) override {
    record([&] { notifications.emplace_back(kind, value, data); });
    return IEventLoopThread::notificationReceived(kind, value, data);
  }

  // Applies the change under the lock and then wakes waitFor(). Changes that a predicate depends
  // on must go through here, or the waiter could miss them.
  template <typename F>
  void record(F f) {
    std::lock_guard lock(m_lock);
    f();
    m_changed.notify_all();
  }

  EventLoopEngine engine;
  std::function<void(EventLoopEvent*)> onFired;
  std::vector<Fired> fires;
  std::vector<Notification> notifications;
  std::mutex m_lock;

 private:
  std::condition_variable m_changed;
  std::thread m_thread;
  std::function<void()> m_setup, m_teardown;
  // Stays DoEv_Failed if the loop was never entered.
  DoEvResult m_loopResult = DoEv_Failed;
  // Atomic because the worker sets it while stop() polls it without the lock.
  std::atomic<bool> m_done{false};
};

TEST(EventLoopConcurrency, LoopUntilExitEndsOnExitFromAnotherThread) {
  LoopThread worker;
  worker.start();
  // start() returns before the worker enters its loop; the pause lets it get there, so that the
  // next call meets a running loop.
  std::this_thread::sleep_for(20ms);
  // A second loop on the same engine is refused without touching the first.
  EXPECT_EQ(worker.engine.doEvents(DoEvents_NonBlocking), DoEv_Failed);
  EXPECT_EQ(worker.stop(), DoEv_Ran);
  // The loop state is idle again: the engine runs another loop (nothing
  // pending after the unbinding, so there is nothing to run).
  EXPECT_EQ(worker.engine.doEvents(DoEvents_NonBlocking), DoEv_NothingToRun);
}

TEST(EventLoopConcurrency, ExitWithoutRunningLoopDoesNothing) {
  std::promise<void> exitCalled;
  auto exitDone = exitCalled.get_future();
  LoopThread worker;
  worker.start([&] {
    // On the worker, before the loop runs: there is no loop to stop.
    worker.engine.exitDoEventsLoop();
  });
  std::this_thread::sleep_for(50ms);
  // Still looping: a notification is still delivered.
  ASSERT_TRUE(worker.engine.sendNotify(20, 7, 9));
  EXPECT_TRUE(worker.waitFor([&] { return !worker.notifications.empty(); }));
  EXPECT_EQ(worker.stop(), DoEv_Ran);
}

// A sender waiting for room in a full socket pair gives way when the worker
// closes the pair, instead of keeping the worker out for ever.
TEST(EventLoopConcurrency, SenderWaitingOnAFullPairGivesWayToShutdown) {
  // A worker that binds the engine but never loops. LoopThread would not do, as its loop would
  // empty the pair.
  struct Unread : IEventLoopThread {
    EventLoopEngine engine;
    EventLoopEngine* getEventLoopEngine() override { return &engine; }
    void eventFired(EventLoopEvent*, mgbool) override {}
  } worker;
  // `bound` tells the test that the engine is ready, and `close` holds the owner thread until the
  // pair is full. Binding and unbinding thus happen on the same thread.
  std::promise<bool> bound;
  std::promise<void> close;
  std::thread owner([&] {
    bound.set_value(worker.engine.initializeOnWorker(nullptr, &worker));
    close.get_future().wait();
    worker.engine.shutdownOnWorker();
  });
  ASSERT_TRUE(bound.get_future().get());

  // Nothing reads the pair, so it fills and the sender waits for room.
  std::atomic<int> sent{0};
  // Sends until a call is refused, which happens once the engine has been unbound.
  auto sender = std::async(std::launch::async, [&] {
    while (worker.engine.sendNotify(20, 0, 0)) ++sent;
  });
  // The pair is taken as full when the count has not moved for 100 ms. Starting `last` at -1 makes
  // sure of at least one pause, even if nothing has been sent yet.
  for (int last = -1; last != sent.load();) {
    last = sent.load();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GT(sent.load(), 0);
  close.set_value();
  EXPECT_EQ(sender.wait_for(2s), std::future_status::ready);
  owner.join();
}

TEST(EventLoopEngine, UnboundEngineHasNothingToRun) {
  EventLoopEngine engine;
  // An engine without a worker is idle rather than broken, so a valid mode gives DoEv_NothingToRun
  // and only an invalid mode fails.
  EXPECT_EQ(engine.doEvents(DoEvents_Once), DoEv_NothingToRun);
  EXPECT_EQ(engine.doEvents(static_cast<DoEventsType>(4)), DoEv_Failed);
  // All bits set stands for "no worker thread".
  EXPECT_EQ(engine.getWorkerTid(), ~0u);
  EXPECT_FALSE(engine.sendNotify(1, 0, 0));
  engine.exitDoEventsLoop();
}

TEST(EventLoopEngine, RefusesAWorkerOfAnotherEngine) {
  LoopThread other;
  EventLoopEngine engine;
  // The worker names its own engine through getEventLoopEngine(); one that names a different
  // engine is refused, and so is null.
  EXPECT_FALSE(engine.initializeOnWorker(nullptr, &other));
  EXPECT_FALSE(engine.initializeOnWorker(nullptr, nullptr));
}

TEST(EventLoopConcurrency, NotificationsCarryEveryKindAndTheTopValueBits) {
  LoopThread worker;
  worker.start();
  std::vector<LoopThread::Notification> sent;
  for (uint32_t kind = 4; kind < 32; ++kind) {
    // Odd kinds set bits 24 and 25, even kinds only bit 25, and the low 24 bits repeat the kind in
    // each byte. Kind 5 gives 0x3050505 and kind 4 gives 0x2040404, so a lost top bit or a swapped
    // byte shows up.
    const uint32_t value = (kind % 2 ? 0x3000000u : 0x2000000u) | (kind * 0x10101u & 0xFFFFFF);
    const uint64_t data = 0x0102030405060708ull * kind;
    ASSERT_TRUE(worker.engine.sendNotify(kind, value, data));
    sent.emplace_back(kind, value, data);
  }
  // Wait for the full count before stopping, as an exit request could otherwise end the loop with
  // notifications still unread.
  ASSERT_TRUE(worker.waitFor([&] { return worker.notifications.size() == sent.size(); }));
  worker.stop();
  // Exit requests arrive as notifications too, and stop() may send several, so they are removed
  // before the comparison.
  std::erase_if(worker.notifications, [](const auto& n) { return std::get<0>(n) == NotifyKind_Exit; });
  EXPECT_EQ(worker.notifications, sent);
}

TEST(EventLoopConcurrency, SignalOnlyEventMadeBeforeBindingFiresAfterIt) {
  LoopThread worker;
  // Created on this thread while the engine is unbound: its record is made
  // when the worker binds.
  auto event = std::make_unique<EventLoopEvent>(&worker.engine, TimeoutMode_SignalOnly);
  // Kept for the comparison at the end, when the teardown has already destroyed the event.
  const EventLoopEvent* created = event.get();
  // A signal before the binding is refused and not saved up: only the two sent later lead to
  // firings.
  EXPECT_FALSE(event->signal());
  worker.start({}, [&] { event.reset(); });
  ASSERT_TRUE(event->signal());
  ASSERT_TRUE(event->signal(0xFEDCBA9876543210ull));
  ASSERT_TRUE(worker.waitFor([&] { return worker.fires.size() == 2; }));
  worker.stop();
  EXPECT_EQ(worker.fires[0].event, created);
  EXPECT_FALSE(worker.fires[0].timedOut);
  EXPECT_TRUE(worker.fires[0].values.empty());
  EXPECT_FALSE(worker.fires[1].timedOut);
  EXPECT_EQ(worker.fires[1].values, std::vector<uint64_t>{0xFEDCBA9876543210ull});
}

TEST(EventLoopConcurrency, EventMadeElsewhereAfterBindingNeverFires) {
  LoopThread worker;
  worker.start();
  // Neither made before the binding nor on the worker, so it never gets attached and its signals
  // are refused. Declared after the worker, it is also destroyed first, while the engine still
  // exists.
  EventLoopEvent late(&worker.engine, TimeoutMode_SignalOnly);
  EXPECT_FALSE(late.signal());
  worker.stop();
}

TEST(EventLoopConcurrency, PendingEventDestroyedBeforeBindingIsForgotten) {
  LoopThread worker;
  {
    // Destroying the event must also take it off the engine's list of pending ones, or the binding
    // below would reach a dead object.
    EventLoopEvent gone(&worker.engine, TimeoutMode_SignalOnly);
  }
  worker.start();
  worker.stop();
  EXPECT_TRUE(worker.fires.empty());
}

TEST(EventLoopConcurrency, TimerOnlyEventCannotBeSignalled) {
  LoopThread worker;
  std::unique_ptr<EventLoopEvent> timer;
  worker.start([&] { timer = std::make_unique<EventLoopEvent>(&worker.engine, TimeoutMode_TimerOnly); },
               [&] { timer.reset(); });
  EXPECT_FALSE(timer->signal());
  EXPECT_FALSE(timer->signal(5));
  // The inactivity time-out is refused here because the event is in another mode.
  EXPECT_FALSE(timer->setInactivityTimeout(10));
  worker.stop();
}

TEST(EventLoopConcurrency, TimersFireByTimeout) {
  LoopThread worker;
  std::unique_ptr<EventLoopEvent> timer, once;
  const EventLoopEvent* first = nullptr;
  worker.start(
      [&] {
        timer = std::make_unique<EventLoopEvent>(&worker.engine, TimeoutMode_Timer);
        first = timer.get();
        once = std::make_unique<EventLoopEvent>(&worker.engine, TimeoutMode_TimerOnly);
        // 10 ms against 15 ms fixes the order in which the two fire, which the checks on fires[0]
        // and fires[1] rely on.
        EXPECT_TRUE(timer->startTimer(timeval{0, 10000}));
        EXPECT_TRUE(once->startTimer(timeval{0, 15000}));
      },
      [&] {
        timer.reset();
        once.reset();
      });
  ASSERT_TRUE(worker.waitFor([&] { return worker.fires.size() == 2; }));
  // Several times longer than both periods, so a timer that wrongly repeated would raise the count
  // above two.
  std::this_thread::sleep_for(60ms);
  worker.stop();
  ASSERT_EQ(worker.fires.size(), 2u);
  EXPECT_EQ(worker.fires[0].event, first);
  EXPECT_TRUE(worker.fires[0].timedOut);
  EXPECT_TRUE(worker.fires[1].timedOut);
}

TEST(EventLoopConcurrency, RestartRequestedInsideTheCallbackRearms) {
  LoopThread worker;
  std::unique_ptr<EventLoopEvent> timer;
  // Counts down on the worker: the first two calls see 2 and 1 and start the timer again, the
  // third sees 0 and does not. With the start in the setup that makes three firings.
  int restarts = 2;
  worker.onFired = [&](EventLoopEvent* event) {
    if (restarts-- > 0) {
      EXPECT_TRUE(event->startTimer(timeval{0, 5000}));
    }
  };
  worker.start(
      [&] {
        timer = std::make_unique<EventLoopEvent>(&worker.engine, TimeoutMode_TimerOnly);
        timer->startTimer(timeval{0, 5000});
      },
      [&] { timer.reset(); });
  ASSERT_TRUE(worker.waitFor([&] { return worker.fires.size() == 3; }));
  // Leaves room for several more 5 ms periods, so an unwanted fourth firing would be seen.
  std::this_thread::sleep_for(40ms);
  worker.stop();
  EXPECT_EQ(worker.fires.size(), 3u);
}

TEST(EventLoopConcurrency, InactivityEventFiresRepeatedly) {
  LoopThread worker;
  std::unique_ptr<EventLoopEvent> idle;
  const auto begin = std::chrono::steady_clock::now();
  worker.start(
      [&] {
        idle = std::make_unique<EventLoopEvent>(&worker.engine, TimeoutMode_Inactivity);
        // This mode takes its period from setInactivityTimeout() alone; startTimer() and a
        // negative period are both refused.
        EXPECT_FALSE(idle->startTimer(timeval{0, 1000}));
        EXPECT_FALSE(idle->setInactivityTimeout(-1));
        EXPECT_TRUE(idle->setInactivityTimeout(20));
        // Setting the period comes first, then this call arms the event. It is not called again,
        // yet the event goes on firing.
        idle->callEventAdd();
      },
      [&] { idle.reset(); });
  ASSERT_TRUE(worker.waitFor([&] { return worker.fires.size() >= 3; }));
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  worker.stop();
  // Three periods of 20 ms make 60 ms; the limit is a little lower to allow for a timer that fires
  // slightly early.
  EXPECT_GE(elapsed, 55ms);
  for (const auto& fired : worker.fires) EXPECT_TRUE(fired.timedOut);
}

TEST(EventLoopConcurrency, ZeroTimeOnTimerModeKeepsTheEventUsable) {
  LoopThread worker;
  std::unique_ptr<EventLoopEvent> timer;
  worker.start(
      [&] {
        timer = std::make_unique<EventLoopEvent>(&worker.engine, TimeoutMode_Timer);
        timer->startTimer(timeval{0, 10000});
        // Removes the timeout: the timer never fires, signals still arrive.
        EXPECT_TRUE(timer->startTimer(timeval{0, 0}));
      },
      [&] { timer.reset(); });
  // Well past the 10 ms first asked for, so a timeout that had survived would be recorded ahead of
  // the signal.
  std::this_thread::sleep_for(40ms);
  ASSERT_TRUE(timer->signal());
  ASSERT_TRUE(worker.waitFor([&] { return !worker.fires.empty(); }));
  worker.stop();
  ASSERT_EQ(worker.fires.size(), 1u);
  EXPECT_FALSE(worker.fires[0].timedOut);
}

TEST(EventLoopConcurrency, ValuesQueueInOrderAndGoBackToTheFront) {
  LoopThread worker;
  std::vector<uint64_t> popped;
  std::vector<PopResult> results;
  std::unique_ptr<EventLoopEvent> event;
  worker.start(
      [&] {
        event = std::make_unique<EventLoopEvent>(&worker.engine, TimeoutMode_SignalOnly);
        event->pushValueAtFront(2);
        // Pushed at the front after 2, so 1 comes out first. The pops report Pop_TookMore for 1,
        // since 2 is still queued, then Pop_TookLast for 2, and Pop_Empty for the third try.
        event->pushValueAtFront(1);
        uint64_t v = 0;
        for (int i = 0; i < 3; ++i) {
          results.push_back(event->popValue(v));
          popped.push_back(v);
        }
      },
      [&] { event.reset(); });
  worker.stop();
  EXPECT_EQ(results, (std::vector<PopResult>{Pop_TookMore, Pop_TookLast, Pop_Empty}));
  EXPECT_EQ(popped[0], 1u);
  EXPECT_EQ(popped[1], 2u);
}

// Files the call under kind 0, which the test searches for, and stores the id of the running
// thread in the data field to show where the function ran.
bool recordWork(uint16_t value, void* owner) {
  auto* worker = static_cast<LoopThread*>(owner);
  worker->record([&] { worker->notifications.emplace_back(0, value, sys::currentThreadId()); });
  return true;
}

TEST(EventLoopConcurrency, NotificationTargetsRunOnTheWorker) {
  LoopThread worker;
  std::vector<std::pair<int32_t, bool>> callbacks;  // reason, was a target
  auto callback = [](const EventLoopCallbackRecord& record) {
    static_cast<std::vector<std::pair<int32_t, bool>>*>(record.userData)
        ->emplace_back(record.reason, record.target != nullptr && record.timer == nullptr);
  };
  DoWorkEvent<&recordWork> target(&worker, callback, &callbacks);
  // Without an engine there is nowhere to send to, so notify() fails; the same holds after
  // detach().
  EXPECT_FALSE(target.notify(3));
  worker.start([&] { target.attach(&worker.engine); });
  EXPECT_EQ(target.getIndex(), 0);
  // Value 0 is accepted but never reaches the work function: only the 0xBEEF call is found among
  // the records.
  EXPECT_TRUE(target.notify(0));
  ASSERT_TRUE(target.notify(0xBEEF));
  ASSERT_TRUE(worker.waitFor([&] {
    return std::any_of(worker.notifications.begin(), worker.notifications.end(),
                       [](const auto& n) { return std::get<0>(n) == 0; });
  }));
  // Read before stop(), because an unbound engine has no worker id to give.
  const uint32_t workerTid = worker.engine.getWorkerTid();
  worker.stop();
  target.detach();
  EXPECT_FALSE(target.notify(3));
  std::vector<LoopThread::Notification> work;
  for (const auto& n : worker.notifications)
    if (std::get<0>(n) == 0) work.push_back(n);
  ASSERT_EQ(work.size(), 1u);
  EXPECT_EQ(std::get<1>(work[0]), 0xBEEFu);
  EXPECT_EQ(std::get<2>(work[0]), workerTid);
  // A single callback is expected over the attach, both notifications and the detach.
  EXPECT_EQ(callbacks, (std::vector<std::pair<int32_t, bool>>{{1, true}}));
}

// Far more self-notifications than the socket pair holds, sent from inside a
// callback on the worker: only the worker drains the pair, so none of them
// may wait for room there; all arrive, in order.
struct SelfFlood {
  static constexpr int kCount = 200000;
  DoWorkEventBase* target = nullptr;
  // The counters and the flag are atomic because the worker writes them while the test thread
  // watches for progress.
  std::atomic<int> sent{0};
  std::atomic<int> received{0};
  std::atomic<bool> inOrder{true};
  // Gives 2 to 60001 and then starts again at 2, so it fits 16 bits and never yields 1, which
  // starts the flood, or 0, which would not be delivered.
  static uint16_t valueOf(int i) { return static_cast<uint16_t>(2 + i % 60000); }
};

// Plays both parts on the worker: value 1 sends the whole flood, and any other value is checked
// against the number received so far. With two already taken, for example, the next must be 4.
bool floodSelf(uint16_t value, void* owner) {
  auto* state = static_cast<SelfFlood*>(owner);
  if (value == 1) {
    for (int i = 0; i < SelfFlood::kCount; ++i) {
      // A refused send clears the same flag, so inOrder also stands for "nothing was turned away".
      if (!state->target->notify(SelfFlood::valueOf(i))) state->inOrder = false;
      ++state->sent;
    }
    return true;
  }
  if (value != SelfFlood::valueOf(state->received.load())) state->inOrder = false;
  ++state->received;
  return true;
}

TEST(EventLoopConcurrency, WorkerNotifyingItselfNeverWaitsOnItsOwnPair) {
  SelfFlood state;
  DoWorkEvent<&floodSelf> target(&state, nullptr, nullptr);
  state.target = &target;
  LoopThread worker;
  worker.start([&] { target.attach(&worker.engine); });
  ASSERT_TRUE(target.notify(1));
  // A worker that waits on its own pair stops sending and taking
  // notifications; a busy machine only slows both down.
  int seen = 0;
  auto lastProgress = std::chrono::steady_clock::now();
  // The 10 s limit counts from the last change in sent plus received, not from the start, so a
  // slow run may take as long as it needs.
  while (state.received.load() < SelfFlood::kCount && std::chrono::steady_clock::now() - lastProgress < 10s) {
    std::this_thread::sleep_for(5ms);
    if (const int now = state.sent.load() + state.received.load(); now != seen) {
      seen = now;
      lastProgress = std::chrono::steady_clock::now();
    }
  }
  if (state.received.load() < SelfFlood::kCount) {
    // The worker is stuck and cannot be stopped: fail loudly instead of hanging.
    std::fprintf(stderr, "worker stuck after sending %d and taking %d of %d self-notifications\n",
                 state.sent.load(), state.received.load(), SelfFlood::kCount);
    std::abort();
  }
  EXPECT_TRUE(state.inOrder.load());
  worker.stop();
  target.detach();
}

TEST(EventLoopConcurrency, TimerEntryCallsItsFireFunction) {
  LoopThread worker;
  struct State {
    std::vector<int32_t> reasons;
    int fires = 0;
  } state;
  auto callback = [](const EventLoopCallbackRecord& record) {
    static_cast<State*>(record.userData)->reasons.push_back(record.reason);
  };
  auto fire = [](EventLoopTimer* timer) {
    auto* self = static_cast<LoopThread*>(timer->getOwner());
    // Counted through record(), because the waiting test reads `fires` under the worker's lock and
    // has to be woken.
    self->record([&] { ++static_cast<State*>(timer->getUserData())->fires; });
  };
  std::unique_ptr<EventLoopTimer> timer;
  std::unique_ptr<EventLoopTimer> stopped;
  worker.start(
      [&] {
        timer = std::make_unique<EventLoopTimer>(fire, callback, &state, &worker);
        stopped = std::make_unique<EventLoopTimer>(fire, callback, &state, &worker);
        timer->start(worker.engine.getEventBase(), timeval{0, 5000});
        stopped->start(worker.engine.getEventBase(), timeval{0, 5000});
        // Disarms the second timer without calling its fire function, so only the first timer adds
        // to `fires`.
        stopped->fireNow();
        EXPECT_FALSE(stopped->isArmed());
      },
      [&] {
        timer.reset();
        stopped.reset();
      });
  ASSERT_TRUE(worker.waitFor([&] { return state.fires == 1; }));
  // Both timers were due after 5 ms, so a firing of the disarmed one would have shown by now.
  std::this_thread::sleep_for(30ms);
  worker.stop();
  EXPECT_EQ(state.fires, 1);
  EXPECT_EQ(state.reasons, (std::vector<int32_t>{1, 1, 0}));
}

}  // namespace
}  // namespace Morvo::Networking
