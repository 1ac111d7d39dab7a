/*
 * Runs a libevent loop on one worker thread and lets other threads reach it. Their notifications
 * travel as 12-byte messages through a socket pair, while the worker's own go into a queue; both
 * end in notificationReceived, which calls a target, ends the loop or signals an event. Heap
 * records hold the state that libevent callbacks use, so an event object can go away while its
 * callback runs. An engine is constructed, initialized on its worker, run with doEvents and shut
 * down on that worker; events created before initialization wait in a list and are bound by it.
 */
#include "morvo_networking/eventloop.h"

#include <event2/event.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "morvo_networking/buffer.h"
#include "morvo_networking_private/sys.h"

namespace Morvo::Networking {

namespace {

// Four header bytes, holding 5 bits of kind and 26 of value, then eight bytes of data.
constexpr int kMessageSize = 12;
constexpr uint32_t kModeMask = 0x7;
constexpr uint32_t kTimedOut = 0x100;
constexpr uint32_t kCallbackRunning = 0x200;
constexpr uint32_t kRestartRequested = 0x400;
// These two split the value of an event signal, not the flags word: the low 24 bits name the slot
// and bit 24 says that data holds a value.
constexpr uint32_t kValueAttached = 1u << 24;
constexpr uint32_t kSlotMask = 0xFFFFFF;

// Only UntilExit can move to ExitRequested; a single pass ends by itself, so an exit request
// leaves it alone.
enum LoopState : int32_t { Idle = 0, SinglePass = 1, UntilExit = 2, ExitRequested = 3 };

// Kind 2 with value 0x1000005 gives the header bytes 11 00 00 05 in hex. Data stays in the
// machine's own byte order, as both ends are in one process.
void encodeMessage(unsigned char (&out)[kMessageSize], uint32_t kind, uint32_t value, uint64_t data) {
  out[0] = static_cast<unsigned char>(((kind & 0x1F) << 3) | ((value >> 24) & 0x3));
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
  std::memcpy(out + 4, &data, sizeof data);
}

using sys::isZero;

// Set on a thread while it runs an engine's loop.
thread_local bool t_eventLoopWorker = false;

}  // namespace

// State of one event, shared by the event object, the slot table and running callbacks. The table
// holds the first reference and onEvent takes another while it runs, so the record outlives a
// callback that destroys the event.
struct EventLoopEventRecord {
  event* ev = nullptr;
  std::atomic<uint32_t> flags{0};
  int32_t slot = -1;
  std::atomic<int32_t> refs{1};
  EventLoopEngineRecord* engine = nullptr;
  std::atomic<EventLoopEvent*> owner{nullptr};
  // Timeout for the next re-arm; zero means none, which libevent wants as a null pointer.
  timeval stored{0, 0};
  Buffer values;

  TimeoutMode mode() const { return static_cast<TimeoutMode>(flags.load() & kModeMask); }
  const timeval* storedOrNull() const { return isZero(stored) ? nullptr : &stored; }
  void release() {
    if (refs.fetch_sub(1) == 1) delete this;
  }
};

struct EventLoopEngineRecord {
  std::atomic<int> receiveSocket{-1};
  std::atomic<int> sendSocket{-1};
  // Held while the send socket is written or closed: a send never reaches a
  // descriptor that was closed (and perhaps reused) meanwhile, and the bytes
  // of one notification are never interleaved with another's.
  std::mutex sendLock;
  // Set before the worker takes sendLock to close the pair: a sender waiting
  // for room in a full pair gives up instead of keeping the worker out.
  std::atomic<bool> closing{false};
  event* readEvent = nullptr;
  // Notifications a worker sends to itself never go through the pair: only
  // the worker drains it, so a full pair would wait for ever. They queue here
  // (touched by the worker alone) and run from a libevent event.
  struct SelfNotification {
    uint32_t kind;
    uint32_t value;
    uint64_t data;
  };
  std::deque<SelfNotification> selfQueue;
  event* selfEvent = nullptr;
  bool selfActive = false;
  bool ownsBase = false;
  std::atomic<event_base*> base{nullptr};
  IEventLoopThread* worker = nullptr;
  // A message can arrive split over two reads. Its first part waits here, and bytesMissing, 1 to
  // 12 between reads, tells how much is still to come.
  unsigned char assembly[kMessageSize] = {};
  int32_t bytesMissing = kMessageSize;
  std::atomic<uint32_t> workerTid{~0u};
  // The index in this list travels in the notification, so a detached entry is set to null and
  // never erased.
  std::vector<DoWorkEventBase*> targets;
  std::atomic<int32_t> loopState{Idle};
  std::vector<EventLoopEventRecord*> eventSlots;
  EventLoopEngine* owner = nullptr;
  std::vector<std::pair<EventLoopEvent*, TimeoutMode>> pending;
  std::mutex lock;

  bool onWorker() const { return workerTid.load() == sys::currentThreadId(); }
  void closeSockets();
  EventLoopEventRecord* createEventRecord(EventLoopEvent* owner, TimeoutMode mode);
  void destroyEventRecord(EventLoopEventRecord* record);
  static void onReadable(evutil_socket_t fd, short what, void* arg);
  static void onSelfNotifications(evutil_socket_t fd, short what, void* arg);
  static void onEvent(evutil_socket_t fd, short what, void* arg);
  // Reads what the pair holds now (one read) and delivers every whole
  // notification; false when nothing could be read.
  bool receiveFromPair(int fd);
  void queueSelf(uint32_t kind, uint32_t value, uint64_t data);
  void deliverSignal(uint32_t value, uint64_t data);
};

void EventLoopEngineRecord::closeSockets() {
  closing = true;
  std::lock_guard guard(sendLock);
  for (auto* sock : {&receiveSocket, &sendSocket}) {
    const int fd = sock->exchange(-1);
    if (fd != -1) ::close(fd);
  }
}

EventLoopEventRecord* EventLoopEngineRecord::createEventRecord(EventLoopEvent* eventOwner, TimeoutMode mode) {
  auto* record = new EventLoopEventRecord;
  record->engine = this;
  record->owner = eventOwner;
  record->flags = static_cast<uint32_t>(mode) & kModeMask;
  // Takes the lowest free slot: with slots 0 and 2 in use, the new record gets 1. The table grows
  // only when no gap is left.
  size_t slot = 0;
  while (slot < eventSlots.size() && eventSlots[slot]) ++slot;
  if (slot == eventSlots.size()) eventSlots.push_back(nullptr);
  eventSlots[slot] = record;
  record->slot = static_cast<int32_t>(slot);
  // A signal-only event needs no libevent object; it is fired straight from deliverSignal.
  if (mode != TimeoutMode_SignalOnly) record->ev = event_new(base.load(), -1, 0, &onEvent, record);
  return record;
}

// Clearing ev tells an onEvent still on the stack not to arm the event again.
void EventLoopEngineRecord::destroyEventRecord(EventLoopEventRecord* record) {
  if (record->ev) {
    event_free(record->ev);
    record->ev = nullptr;
  }
  if (record->slot >= 0) eventSlots[static_cast<size_t>(record->slot)] = nullptr;
  record->slot = -1;
  record->release();
}

bool EventLoopEngineRecord::receiveFromPair(int fd) {
  unsigned char area[kMessageSize * 10];
  // The request ends on a message boundary: with 12 bytes missing it asks for 120, ten messages
  // and the size of area; with 5 missing, for 113, the rest of one and nine more.
  const ssize_t received = ::recv(fd, area, static_cast<size_t>(bytesMissing) + 108, 0);
  if (received <= 0) return false;
  const unsigned char* p = area;
  size_t left = static_cast<size_t>(received);
  while (left > 0) {
    const size_t take = std::min(left, static_cast<size_t>(bytesMissing));
    std::memcpy(assembly + (kMessageSize - bytesMissing), p, take);
    p += take;
    left -= take;
    bytesMissing -= static_cast<int32_t>(take);
    if (bytesMissing > 0) break;
    bytesMissing = kMessageSize;
    const unsigned char* m = assembly;
    const uint32_t kind = m[0] >> 3;
    const uint32_t value = (uint32_t{m[0] & 0x3u} << 24) | (uint32_t{m[1]} << 16) | (uint32_t{m[2]} << 8) | m[3];
    uint64_t data;
    std::memcpy(&data, m + 4, sizeof data);
    // Checked for each message, since a handler may shut the engine down; what was read after that
    // is dropped.
    if (worker) worker->notificationReceived(kind, value, data);
  }
  return true;
}

void EventLoopEngineRecord::onReadable(evutil_socket_t fd, short, void* arg) {
  static_cast<EventLoopEngineRecord*>(arg)->receiveFromPair(fd);
}

void EventLoopEngineRecord::queueSelf(uint32_t kind, uint32_t value, uint64_t data) {
  selfQueue.push_back({kind, value, data});
  // One activation serves the whole queue, so selfActive holds back further ones until the
  // callback starts.
  if (!selfActive && selfEvent) {
    selfActive = true;
    event_active(selfEvent, 0, 0);
  }
}

void EventLoopEngineRecord::onSelfNotifications(evutil_socket_t, short, void* arg) {
  auto* self = static_cast<EventLoopEngineRecord*>(arg);
  // Cleared before any handler runs, so a notification queued by a handler activates the event
  // again.
  self->selfActive = false;
  // What other threads sent before is delivered first, as it would have been
  // had the worker's own notifications gone through the pair behind it. The
  // drain is bounded so that busy senders cannot hold the worker here.
  for (int reads = 0; reads < 64; ++reads) {
    // Loaded on each round because a handler may have closed the pair.
    const int fd = self->receiveSocket.load();
    if (fd == -1 || !self->receiveFromPair(fd)) break;
  }
  // Notifications queued while these run wait for the next pass, so that a
  // worker notifying itself in a loop still lets other events run.
  for (size_t count = self->selfQueue.size(); count > 0 && !self->selfQueue.empty(); --count) {
    // Copied and removed before delivery, because the handler may push to the queue or clear it by
    // shutting down.
    const SelfNotification n = self->selfQueue.front();
    self->selfQueue.pop_front();
    if (self->worker) self->worker->notificationReceived(n.kind, n.value, n.data);
  }
  if (!self->selfQueue.empty() && self->selfEvent && !self->selfActive) {
    self->selfActive = true;
    event_active(self->selfEvent, 0, 0);
  }
}

void EventLoopEngineRecord::onEvent(evutil_socket_t, short what, void* arg) {
  auto* record = static_cast<EventLoopEventRecord*>(arg);
  EventLoopEvent* eventOwner = record->owner.load();
  if (!eventOwner) return;
  // A timer expiry arrives as EV_TIMEOUT alone; the direct activation made in startTimer carries
  // EV_READ.
  const bool timedOut = what == EV_TIMEOUT;
  if (timedOut) record->flags |= kTimedOut;
  // A leftover request is wiped first, so the bit seen after the callback can only come from a
  // startTimer call made during it.
  record->flags &= ~kRestartRequested;
  record->flags |= kCallbackRunning;
  // The callback may destroy the event; the extra reference keeps the record.
  record->refs.fetch_add(1);
  record->engine->worker->eventFired(eventOwner, timedOut);
  const uint32_t flags = record->flags.fetch_and(~kCallbackRunning) & ~kCallbackRunning;
  const bool restart = (flags & kRestartRequested) != 0;
  if (restart) record->flags &= ~(kTimedOut | kCallbackRunning | kRestartRequested);
  // A callback that destroyed the event or shut the engine down has cleared ev and owner, so
  // nothing is armed.
  if (record->ev && record->owner.load()) {
    const TimeoutMode mode = record->mode();
    // A timer-only event runs again only if the callback called startTimer with a nonzero time. An
    // inactivity event is always armed again, other modes just on request.
    const bool rearm = mode == TimeoutMode_TimerOnly ? restart && !isZero(record->stored)
                                                      : restart || mode == TimeoutMode_Inactivity;
    if (rearm) event_add(record->ev, record->storedOrNull());
  }
  record->release();
}

void EventLoopEngineRecord::deliverSignal(uint32_t value, uint64_t data) {
  const size_t slot = value & kSlotMask;
  if (slot >= eventSlots.size() || !eventSlots[slot]) return;
  EventLoopEventRecord* record = eventSlots[slot];
  if (record->mode() == TimeoutMode_TimerOnly) return;
  EventLoopEvent* eventOwner = record->owner.load();
  if (!eventOwner) return;
  // The value is stored before the callback runs, so popValue finds it there. The record isn't
  // used after eventFired, so the callback may destroy the event.
  if (value & kValueAttached) record->values.append(&data, sizeof data);
  worker->eventFired(eventOwner, false);
}

// --- IEventLoopThread ---------------------------------------------------------

mgbool IEventLoopThread::notificationReceived(uint32_t kind, uint32_t value, uint64_t data) {
  EventLoopEngine* engine = getEventLoopEngine();
  EventLoopEngineRecord* r = engine->m_record;
  switch (kind) {
    case NotifyKind_Target: {
      // A target detached in the meantime leaves a null entry, which is skipped; the notification
      // still counts as handled.
      const auto index = static_cast<int32_t>(data);
      if (index >= 0 && static_cast<size_t>(index) < r->targets.size() && r->targets[static_cast<size_t>(index)])
        r->targets[static_cast<size_t>(index)]->doWork(static_cast<uint16_t>(value));
      return true;
    }
    case NotifyKind_Exit:
      engine->exitDoEventsLoop();
      return true;
    case NotifyKind_EventSignal:
      r->deliverSignal(value, data);
      return true;
    default:
      return false;
  }
}

// --- EventLoopEngine ----------------------------------------------------------

EventLoopEngine::EventLoopEngine() : m_record(new EventLoopEngineRecord) {
  m_record->owner = this;
  m_record->targets.reserve(32);
  m_record->eventSlots.reserve(32);
}

EventLoopEngine::~EventLoopEngine() {
  if (m_record->onWorker()) shutdownOnWorker();
  {
    // Events still waiting for a binding lose their engine.
    std::lock_guard guard(m_record->lock);
    m_record->pending.clear();
  }
  m_record->closeSockets();
  delete m_record;
}

bool sys::onEventLoopWorker() { return t_eventLoopWorker; }

mgbool EventLoopEngine::initializeOnWorker(event_base* base, IEventLoopThread* worker) {
  EventLoopEngineRecord* r = m_record;
  // Dispatch finds the record through the worker's getEventLoopEngine, so a worker that returns
  // another engine is refused.
  if (!worker || worker->getEventLoopEngine() != this) return false;
  t_eventLoopWorker = true;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  // Set back so that the engine can be initialized again after a shutdown.
  r->closing = false;
  r->receiveSocket = fds[0];
  r->sendSocket = fds[1];
  evutil_make_socket_nonblocking(fds[0]);
  // TCP_NODELAY has no meaning on a local pair; the attempt is harmless.
  const int one = 1;
  for (int fd : fds) (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  // A base passed in stays the caller's; one created here is freed on failure and at shutdown.
  r->ownsBase = base == nullptr;
  if (!base) {
    event_config* config = event_config_new();
    if (config) {
      event_config_set_flag(config, EVENT_BASE_FLAG_IGNORE_ENV);
      base = event_base_new_with_config(config);
      event_config_free(config);
    }
    if (!base) {
      r->closeSockets();
      return false;
    }
  }
  r->base = base;
  r->readEvent = event_new(base, fds[0], EV_READ | EV_PERSIST, &EventLoopEngineRecord::onReadable, r);
  r->selfEvent = event_new(base, -1, 0, &EventLoopEngineRecord::onSelfNotifications, r);
  if (!r->readEvent || !r->selfEvent || event_add(r->readEvent, nullptr) != 0) {
    if (r->readEvent) event_free(r->readEvent);
    if (r->selfEvent) event_free(r->selfEvent);
    r->readEvent = nullptr;
    r->selfEvent = nullptr;
    if (r->ownsBase) event_base_free(base);
    r->base = nullptr;
    r->closeSockets();
    return false;
  }
  r->workerTid = sys::currentThreadId();
  r->worker = worker;
  r->bytesMissing = kMessageSize;

  // Constructors on other threads may be adding to pending, so the lock is held until each waiting
  // event has its record.
  std::lock_guard guard(r->lock);
  for (auto& [eventObject, mode] : r->pending) {
    EventLoopEventRecord* record = r->createEventRecord(eventObject, mode);
    eventObject->m_record = record;
    if (record->ev && mode != TimeoutMode_TimerOnly) event_add(record->ev, record->storedOrNull());
  }
  r->pending.clear();
  return true;
}

DoEvResult EventLoopEngine::doEvents(DoEventsType type) {
  if (type < DoEvents_NonBlocking || type > DoEvents_UntilExit) return DoEv_Failed;
  event_base* base = m_record->base.load();
  if (!base) return DoEv_NothingToRun;
  int32_t expected = Idle;
  const int32_t running = type == DoEvents_UntilExit ? UntilExit : SinglePass;
  // Only an idle engine may start, so a nested or concurrent doEvents call fails here.
  if (!m_record->loopState.compare_exchange_strong(expected, running)) return DoEv_Failed;
  const int flags = type == DoEvents_NonBlocking ? EVLOOP_NONBLOCK
                    : type == DoEvents_Once      ? EVLOOP_ONCE
                                                 : EVLOOP_NO_EXIT_ON_EMPTY;
  const int result = event_base_loop(base, flags);
  m_record->loopState = Idle;
  return result == 0 ? DoEv_Ran : result == 1 ? DoEv_NothingToRun : DoEv_Failed;
}

// From another thread the state goes from UntilExit to ExitRequested and an Exit message is sent.
// The worker receives it and calls this again; it then moves ExitRequested to Idle and asks
// libevent to leave. In Idle or SinglePass the call does nothing.
void EventLoopEngine::exitDoEventsLoop() {
  event_base* base = m_record->base.load();
  if (!base) return;
  const bool onWorker = m_record->onWorker();
  int32_t expected = UntilExit;
  if (!m_record->loopState.compare_exchange_strong(expected, ExitRequested)) {
    // Only the worker completes a requested exit; another thread asking
    // again repeats the request instead of clearing it, so no exit is lost.
    if (expected != ExitRequested) return;
    if (onWorker && !m_record->loopState.compare_exchange_strong(expected, Idle)) return;
  }
  if (onWorker)
    event_base_loopexit(base, nullptr);
  else
    sendNotify(NotifyKind_Exit, 0, 0);
}

mgbool EventLoopEngine::sendNotify(uint32_t kind, uint32_t value, uint64_t data) {
  EventLoopEngineRecord* r = m_record;
  if (r->onWorker()) {
    if (!r->selfEvent) return false;
    // Kind and value keep only the bits the pair's form carries.
    r->queueSelf(kind & 0x1Fu, value & 0x3FFFFFFu, data);
    return true;
  }
  unsigned char message[kMessageSize];
  encodeMessage(message, kind, value, data);
  std::lock_guard guard(r->sendLock);
  const int fd = r->sendSocket.load();
  if (fd == -1) return false;
  size_t done = 0;
  while (done < sizeof message) {
    // MSG_NOSIGNAL turns a closed peer into an error return in place of SIGPIPE. The stream may
    // take part of a message, hence the running offset.
    const ssize_t sent = ::send(fd, message + done, sizeof message - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    // A full pair: wait for the worker to drain it, never blocking in send
    // itself, so that the worker can still close the pair.
    if (r->closing.load()) return false;
    // The wait is capped at 20 ms so that closing is looked at again even when no room appears.
    pollfd writable{fd, POLLOUT, 0};
    (void)::poll(&writable, 1, 20);
  }
  return true;
}

void EventLoopEngine::handleCmdSignalEvent(uint32_t value, uint64_t data) { m_record->deliverSignal(value, data); }

uint32_t EventLoopEngine::getWorkerTid() const { return m_record->workerTid.load(); }

event_base* EventLoopEngine::getEventBase() const { return m_record->base.load(); }

// The order matters: libevent events are freed first and the base last, because each event refers
// to its base. Own notifications still queued are dropped.
void EventLoopEngine::shutdownOnWorker() {
  EventLoopEngineRecord* r = m_record;
  if (r->onWorker()) t_eventLoopWorker = false;
  if (r->readEvent) {
    event_free(r->readEvent);
    r->readEvent = nullptr;
  }
  if (r->selfEvent) {
    event_free(r->selfEvent);
    r->selfEvent = nullptr;
  }
  r->selfQueue.clear();
  r->selfActive = false;
  r->closeSockets();
  {
    // Every event still alive loses its record here: its libevent part
    // belongs to the base that goes away.
    std::lock_guard guard(r->lock);
    for (EventLoopEventRecord* record : r->eventSlots) {
      if (!record) continue;
      // The event object lives on without a record, so later calls on it have no effect.
      if (EventLoopEvent* eventOwner = record->owner.exchange(nullptr)) eventOwner->m_record = nullptr;
      r->destroyEventRecord(record);
    }
    r->eventSlots.clear();
  }
  r->workerTid = ~0u;
  r->worker = nullptr;
  event_base* base = r->base.exchange(nullptr);
  if (r->ownsBase && base) event_base_free(base);
  r->ownsBase = false;
}

int32_t EventLoopEngine::registerNotifyTarget(DoWorkEventBase* target) {
  m_record->targets.push_back(target);
  return static_cast<int32_t>(m_record->targets.size() - 1);
}

// --- EventLoopEvent -----------------------------------------------------------

EventLoopEvent::EventLoopEvent(EventLoopEngine* engine, TimeoutMode mode) : m_engine(engine) {
  // On the worker the record is made at once; before initialization the event waits in pending
  // until the worker binds it.
  EventLoopEngineRecord* r = engine->m_record;
  if (r->onWorker()) {
    EventLoopEventRecord* record = r->createEventRecord(this, mode);
    if (record->ev) event_add(record->ev, nullptr);
    m_record = record;
    return;
  }
  std::lock_guard guard(r->lock);
  // Bound to another thread: the event gets no record and can never fire.
  if (r->base.load() == nullptr) r->pending.emplace_back(this, mode);
}

EventLoopEvent::~EventLoopEvent() {
  EventLoopEngineRecord* r = m_engine->m_record;
  {
    std::lock_guard guard(r->lock);
    // Otherwise initializeOnWorker would bind an object that no longer exists.
    std::erase_if(r->pending, [this](const auto& entry) { return entry.first == this; });
  }
  EventLoopEventRecord* record = m_record.load();
  if (!record) return;
  // Callbacks that start after this skip the object. Off the worker the record stays in its slot,
  // and shutdownOnWorker releases it.
  record->owner = nullptr;
  if (r->onWorker()) {
    m_record = nullptr;
    r->destroyEventRecord(record);
  }
}

mgbool EventLoopEvent::post(uint32_t value, uint64_t data) {
  EventLoopEventRecord* record = m_record.load();
  if (!record || record->mode() == TimeoutMode_TimerOnly) return false;
  // Slot 5 with a value attached is sent as 0x1000005.
  m_engine->sendNotify(NotifyKind_EventSignal, (static_cast<uint32_t>(record->slot) & kSlotMask) | value, data);
  return true;
}

mgbool EventLoopEvent::signal() { return post(0, 0); }

mgbool EventLoopEvent::signal(uint64_t value) { return post(kValueAttached, value); }

mgbool EventLoopEvent::startTimer(const timeval& time) {
  EventLoopEventRecord* record = m_record.load();
  if (!record || !record->ev) return false;
  const TimeoutMode mode = record->mode();
  if (mode == TimeoutMode_Inactivity) return false;
  // While the callback runs the time is only stored; onEvent arms the event when the callback
  // returns.
  if (record->flags & kCallbackRunning) {
    record->stored = time;
    record->flags |= kRestartRequested;
    return true;
  }
  record->flags &= ~kTimedOut;
  // A zero time cancels the timer. Modes other than timer-only lose just their timeout and stay
  // added to the base.
  if (!isZero(time)) {
    if (mode == TimeoutMode_TimerOnly) {
      event_add(record->ev, &time);
    } else {
      // A pending direct activation survives the restart.
      const bool active = event_pending(record->ev, EV_READ, nullptr) != 0;
      event_del(record->ev);
      event_add(record->ev, &time);
      if (active) event_active(record->ev, EV_READ, 0);
    }
  } else if (mode == TimeoutMode_TimerOnly) {
    event_del(record->ev);
  } else {
    event_remove_timer(record->ev);
  }
  return true;
}

mgbool EventLoopEvent::setInactivityTimeout(int32_t milliseconds) {
  EventLoopEventRecord* record = m_record.load();
  if (!record || milliseconds < 0 || record->mode() != TimeoutMode_Inactivity) return false;
  // 2500 ms become 2 s and 500000 us. The value takes effect at the next re-arm or callEventAdd;
  // zero also removes a running timer at once when called on the worker outside the callback.
  record->stored.tv_sec = milliseconds / 1000;
  record->stored.tv_usec = (milliseconds % 1000) * 1000;
  if (milliseconds == 0 && record->engine->onWorker() && !(record->flags & kCallbackRunning) && record->ev)
    event_remove_timer(record->ev);
  return true;
}

void EventLoopEvent::callEventAdd() {
  EventLoopEventRecord* record = m_record.load();
  if (record && record->ev) event_add(record->ev, record->storedOrNull());
}

void EventLoopEvent::pushValueAtFront(uint64_t value) {
  // Puts a value back in front, so the next popValue returns it first.
  if (EventLoopEventRecord* record = m_record.load()) record->values.prepend(&value, sizeof value);
}

PopResult EventLoopEvent::popValue(uint64_t& value) {
  EventLoopEventRecord* record = m_record.load();
  if (!record || record->values.getLength() < sizeof value) return Pop_Empty;
  // Taken before the drain: with 16 bytes held the answer is Pop_TookMore, with 8 it is
  // Pop_TookLast.
  const bool last = record->values.getLength() == sizeof value;
  std::memcpy(&value, record->values.pullup(sizeof value), sizeof value);
  record->values.drain(sizeof value);
  return last ? Pop_TookLast : Pop_TookMore;
}

// --- DoWorkEventBase ----------------------------------------------------------

DoWorkEventBase::DoWorkEventBase(void* owner, EventLoopCallback callback, void* userData)
    : m_owner(owner), m_callback(callback), m_userData(userData) {}

// The callback gets its 0 call here unless the object was detached, disabled or never attached.
DoWorkEventBase::~DoWorkEventBase() { runNow(); }

void DoWorkEventBase::attach(EventLoopEngine* engine) {
  // The index is stored before the engine, because notify tests the engine and then uses the
  // index.
  m_index = engine->registerNotifyTarget(this);
  m_engine = engine;
  if (m_callback) m_callback({nullptr, this, 1, m_userData});
}

mgbool DoWorkEventBase::notify(uint16_t value) {
  EventLoopEngine* engine = m_engine.load();
  if (!engine) return false;
  // Zero carries no work, so it succeeds without a message.
  if (value == 0) return true;
  return engine->sendNotify(NotifyKind_Target, value, static_cast<uint64_t>(static_cast<int64_t>(m_index.load())));
}

void DoWorkEventBase::runNow() {
  if (!m_engine.load() || (m_flags & 1u) || !m_callback) return;
  m_callback({nullptr, this, 0, m_userData});
}

void DoWorkEventBase::detach() {
  EventLoopEngine* engine = m_engine.exchange(nullptr);
  const int32_t index = m_index.exchange(-1);
  if (engine && index >= 0) engine->m_record->targets[static_cast<size_t>(index)] = nullptr;
}

void DoWorkEventBase::setDisabled(bool disabled) { m_flags = disabled ? (m_flags | 1u) : (m_flags & ~1u); }

// --- EventLoopTimer -----------------------------------------------------------

EventLoopTimer::EventLoopTimer(FireFunction fire, EventLoopCallback callback, void* userData, void* owner)
    : m_fire(fire), m_callback(callback), m_userData(userData), m_owner(owner) {}

EventLoopTimer::~EventLoopTimer() { free(); }

// The libevent event is made on the first start, with a 1 call to the callback; later starts reuse
// it and ignore base until free.
void EventLoopTimer::start(event_base* base, const timeval& time) {
  if (!m_event) {
    m_event = event_new(base, -1, 0, &EventLoopTimer::onTimer, this);
    if (!m_event) return;
    if (m_callback) m_callback({this, nullptr, 1, m_userData});
  }
  cancel();
  event_add(m_event, &time);
  m_flags |= 1u;
}

void EventLoopTimer::onTimer(int, short, void* arg) {
  auto* self = static_cast<EventLoopTimer*>(arg);
  // Cleared before m_fire, which may then start the timer again.
  self->m_flags &= ~1u;
  if (self->m_fire) self->m_fire(self);
}

void EventLoopTimer::cancel() {
  if (!(m_flags & 1u)) return;
  event_del(m_event);
  m_flags &= ~1u;
}

// Calls m_callback with 0, not m_fire, and does so even if the timer isn't running, as long as
// start has created the event.
void EventLoopTimer::fireNow() {
  if (!m_event) return;
  cancel();
  if (m_callback) m_callback({this, nullptr, 0, m_userData});
}

void EventLoopTimer::free() {
  if (!m_event) return;
  event_free(m_event);
  m_event = nullptr;
  m_flags &= ~1u;
}

}  // namespace Morvo::Networking
