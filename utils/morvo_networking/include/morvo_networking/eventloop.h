#pragma once
// The libevent loop of one worker thread and the ways other threads reach it:
// 12-byte notifications over a local socket pair (exit the loop, signal an
// event, wake a registered notification target), timer events and timer
// entries.

#include <atomic>
#include <cstdint>

#include "morvo_networking/export.h"

struct event;
struct event_base;
struct timeval;

namespace Morvo::Networking {

class EventLoopEngine;
class EventLoopEvent;
class EventLoopTimer;
class DoWorkEventBase;
struct EventLoopEngineRecord;
struct EventLoopEventRecord;

enum TimeoutMode : int32_t {
  // Timer whose libevent event may also be activated directly.
  TimeoutMode_Timer = 0,
  // Timer only; cannot be signalled.
  TimeoutMode_TimerOnly = 1,
  // Re-armed with the stored timeout every time it fires; can be signalled.
  TimeoutMode_Inactivity = 2,
  // No libevent event and no timer: woken by signals only.
  TimeoutMode_SignalOnly = 4,
};

enum DoEventsType : int32_t {
  DoEvents_NonBlocking = 1,
  DoEvents_Once = 2,
  DoEvents_UntilExit = 3,
};

enum DoEvResult : int32_t {
  DoEv_Ran = 0,
  DoEv_NothingToRun = 1,
  DoEv_Failed = 2,
};

enum PopResult : int32_t {
  Pop_TookLast = 0,
  Pop_TookMore = 1,
  Pop_Empty = 2,
};

// Notification kinds the engine itself understands; workers may use others
// (up to 31) through their own notificationReceived.
enum NotifyKind : uint32_t {
  NotifyKind_Target = 1,
  NotifyKind_Exit = 2,
  NotifyKind_EventSignal = 3,
};

// What a worker thread implements to receive what its engine delivers.
class MORVO_API IEventLoopThread {
 public:
  virtual EventLoopEngine* getEventLoopEngine() = 0;
  // An event's timer fired (timedOut true) or the event was signalled.
  virtual void eventFired(EventLoopEvent* event, mgbool timedOut) = 0;
  // Every notification of the socket pair; the default handles kinds 1 to 3
  // and returns false for any other kind.
  virtual mgbool notificationReceived(uint32_t kind, uint32_t value, uint64_t data);

 protected:
  ~IEventLoopThread() = default;
};

class MORVO_API EventLoopEngine {
 public:
  EventLoopEngine();
  ~EventLoopEngine();
  EventLoopEngine(const EventLoopEngine&) = delete;
  EventLoopEngine& operator=(const EventLoopEngine&) = delete;

  // Binds the engine to the calling (worker) thread, with the given event
  // base or, for null, one the engine creates and owns.
  mgbool initializeOnWorker(event_base* base, IEventLoopThread* worker);
  DoEvResult doEvents(DoEventsType type);
  // From any thread: ends a loop run with DoEvents_UntilExit.
  void exitDoEventsLoop();
  // From any thread: one 12-byte notification; kind up to 31, value 26 bits.
  mgbool sendNotify(uint32_t kind, uint32_t value, uint64_t data);
  // On the worker: delivers an event signal as a kind-3 notification does.
  void handleCmdSignalEvent(uint32_t value, uint64_t data);
  uint32_t getWorkerTid() const;
  event_base* getEventBase() const;
  void shutdownOnWorker();
  // Returns the index of the new target slot.
  int32_t registerNotifyTarget(DoWorkEventBase* target);

 private:
  friend class EventLoopEvent;
  friend class DoWorkEventBase;
  friend class IEventLoopThread;
  EventLoopEngineRecord* m_record;
};

class MORVO_API EventLoopEvent {
 public:
  EventLoopEvent(EventLoopEngine* engine, TimeoutMode mode);
  ~EventLoopEvent();
  EventLoopEvent(const EventLoopEvent&) = delete;
  EventLoopEvent& operator=(const EventLoopEvent&) = delete;

  mgbool signal();
  mgbool signal(uint64_t value);
  mgbool startTimer(const timeval& time);
  mgbool setInactivityTimeout(int32_t milliseconds);
  void callEventAdd();
  void pushValueAtFront(uint64_t value);
  PopResult popValue(uint64_t& value);

 private:
  friend class EventLoopEngine;
  friend struct EventLoopEngineRecord;
  mgbool post(uint32_t value, uint64_t data);
  std::atomic<EventLoopEventRecord*> m_record{nullptr};
  EventLoopEngine* m_engine;
};

// What timer entries and notification targets report to their callback.
struct EventLoopCallbackRecord {
  EventLoopTimer* timer;      // set when a timer entry reports
  DoWorkEventBase* target;    // set when a notification target reports
  int32_t reason;             // 1 created or attached, 0 stopped or run now
  void* userData;
};
using EventLoopCallback = void (*)(const EventLoopCallbackRecord& record);

// A notification target: other threads wake it with a 16-bit value, which
// its do-work operation receives on the worker.
class MORVO_API DoWorkEventBase {
 public:
  DoWorkEventBase(void* owner, EventLoopCallback callback, void* userData);
  virtual bool doWork(uint16_t value) = 0;
  virtual ~DoWorkEventBase();
  DoWorkEventBase(const DoWorkEventBase&) = delete;
  DoWorkEventBase& operator=(const DoWorkEventBase&) = delete;

  void attach(EventLoopEngine* engine);
  // From any thread; false while detached, true at once for value 0.
  mgbool notify(uint16_t value);
  // Calls the callback with reason 0 unless detached or disabled.
  void runNow();
  void detach();
  void setDisabled(bool disabled);
  int32_t getIndex() const { return m_index; }

 protected:
  void* m_owner;

 private:
  std::atomic<EventLoopEngine*> m_engine{nullptr};
  EventLoopCallback m_callback;
  void* m_userData;
  std::atomic<int32_t> m_index{-1};
  uint32_t m_flags = 0;
};

template <bool (*Function)(uint16_t value, void* owner)>
class DoWorkEvent final : public DoWorkEventBase {
 public:
  using DoWorkEventBase::DoWorkEventBase;
  bool doWork(uint16_t value) override { return Function(value, m_owner); }
};

// A timer of a worker's loop that calls its fire function when it expires.
class MORVO_API EventLoopTimer {
 public:
  using FireFunction = void (*)(EventLoopTimer* timer);
  EventLoopTimer(FireFunction fire, EventLoopCallback callback, void* userData, void* owner);
  ~EventLoopTimer();
  EventLoopTimer(const EventLoopTimer&) = delete;
  EventLoopTimer& operator=(const EventLoopTimer&) = delete;

  void start(event_base* base, const timeval& time);
  void cancel();
  void fireNow();
  void free();
  bool isArmed() const { return (m_flags & 1u) != 0; }
  void* getOwner() const { return m_owner; }
  void* getUserData() const { return m_userData; }

 private:
  static void onTimer(int fd, short what, void* arg);
  event* m_event = nullptr;
  uint32_t m_flags = 0;
  FireFunction m_fire;
  EventLoopCallback m_callback;
  void* m_userData;
  void* m_owner;
};

}  // namespace Morvo::Networking
