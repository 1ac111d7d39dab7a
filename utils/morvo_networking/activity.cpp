/*
 * Tracks one unit of work through begin, end and abort, with its state in one atomic word and a
 * one-shot event that marks the end. Each transition takes the busy bit, decides from the state
 * before it and puts the result back, so transitions run one at a time. The outcome is written
 * while the bit is held, and the event is set after it is given back. A separate lock at the end
 * hands out slots by bit mask.
 */
#include "morvo_networking/activity.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "morvo_networking/oneshotevent.h"

namespace Morvo::Networking {

namespace {

enum State : uint32_t {
  Began = 0x1,
  Ended = 0x2,
  Aborted = 0x4,
  Sealed = 0x8,
  NoEventMode = 0x10,
  EventMode = 0x20,
  Busy = 0x40,
  Restartable = 0x80,
};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

struct Activity::Record {
  std::atomic<uint32_t> state{0};
  OneShotEvent event;

  // Takes the busy bit together with `bits`; returns the state before.
  uint32_t take(uint32_t bits) {
    // A failed exchange retries at once; the sleep is for another holder of the bit. The returned
    // state never contains Busy, and the caller must follow with put(), or later transitions wait
    // forever.
    for (;;) {
      uint32_t previous = state.load();
      if (!(previous & Busy) && state.compare_exchange_weak(previous, previous | Busy | bits)) return previous;
      if (previous & Busy) sleepMs(1);
    }
  }
  // Publishes the decided state and gives the busy bit back.
  void put(uint32_t decided) { state.store(decided & ~Busy); }

  // The set notification of an event-mode activity waits its turn behind
  // the state changes; the ended state is kept.
  static OneShotEventNotifyResult onNotify(OneShotEvent*, OneShotEventNotifyType type, void* userData) {
    if (type == OneShotNotify_Set) {
      auto* self = static_cast<Record*>(userData);
      self->put(self->take(0));
    }
    return OneShotResult_Perform;
  }
};

Activity::Activity(AEv eventMode, ARestartable restartable) { construct(eventMode, restartable, 0); }

void Activity::construct(AEv eventMode, ARestartable restartable, int) {
  m_record = std::make_unique<Record>();
  uint32_t state = eventMode == AEv_None ? NoEventMode : EventMode;
  if (eventMode == AEv_EventBegun) state |= Began;
  if (restartable == ARestartable_Yes) state |= Restartable;
  m_record->state = state;
  if (eventMode != AEv_None) {
    Err ignored;
    m_record->event.installNotifyHandler(ignored, &Record::onNotify, m_record.get());
  }
}

Activity::~Activity() {
  const uint32_t state = m_record->state.load();
  if ((state & Began) && !(state & Ended)) m_record->event.set();
}

mgbool Activity::begin() {
  const uint32_t previous = m_record->take(Began);
  if (previous & (Aborted | Sealed)) {
    m_record->put(previous & ~(Began | Ended));
    return false;
  }
  // A second begin succeeds just for a restartable activity that has ended: 0x93 (NoEventMode,
  // Restartable, Ended, Began) becomes 0x91, running again.
  if ((previous & Began) && !((previous & Ended) && (previous & Restartable))) {
    m_record->put(previous);
    return false;
  }
  m_record->put((previous | Began) & ~Ended);
  return true;
}

mgbool Activity::beginEnd() {
  const uint32_t previous = m_record->take(Began | Ended);
  if (previous & (Began | Ended)) {
    m_record->put(previous);
    return false;
  }
  if (previous & Sealed) {
    m_record->put(previous & ~(Began | Ended));
    return false;
  }
  m_outcome.setError(0, nullptr, 0, nullptr);
  m_record->put(previous | Began | Ended);
  m_record->event.set();
  return true;
}

void Activity::end(const Err* outcome) {
  const uint32_t previous = m_record->take(Began | Ended);
  if (!(previous & Began) && (previous & Aborted)) {
    m_record->put(previous | Began | Ended);
    return;
  }
  // The first end wins: a later one leaves the stored outcome alone, so an end() that follows the
  // abort of running work keeps the "aborted" error.
  if (previous & Ended) {
    m_record->put(previous);
    return;
  }
  // A null outcome leaves m_outcome as it is; one given without an error is stored as "unknown
  // error".
  if (outcome) {
    if (outcome->hasError())
      m_outcome.copyFrom(*outcome);
    else
      m_outcome.setApplicationError("unknown error");
  }
  m_record->put(previous | Began | Ended);
  m_record->event.set();
}

void Activity::endIfStarted() {
  const uint32_t previous = m_record->take(Began | Ended);
  if (previous & Ended) {
    m_record->put(previous);
  } else if (previous & Began) {
    m_record->put(previous | Ended);
    m_record->event.set();
  } else {
    m_record->put(previous & ~(Began | Ended));
  }
}

void Activity::abort() {
  const uint32_t previous = m_record->take(Aborted);
  // Running work is ended here with an error; before begin the bit is merely recorded, which makes
  // a later begin() fail.
  if (!(previous & Aborted) && (previous & Began) && !(previous & Ended)) {
    Err aborted;
    aborted.setApplicationError("aborted");
    aborted.becomeReported();
    m_outcome.copyFrom(aborted);
    m_record->put(previous | Aborted | Ended);
    m_record->event.set();
    return;
  }
  m_record->put(previous | Aborted);
}

void Activity::awaitEnd(AwaitStatus* status) {
  const uint32_t state = m_record->take(0);
  m_record->put(state);
  AwaitStatus result = Await_NotBegun;
  if (state & Began) {
    m_record->event.wait();
    result = Await_Ended;
  } else if (state & Aborted) {
    result = Await_AbortedBeforeBegin;
  }
  if (status) *status = result;
}

void Activity::awaitBeganAndEnded() {
  for (int poll = 1;; ++poll) {
    const uint32_t state = getState();
    if (state & GS_Began) break;
    if (state & GS_Aborted) return;
    // Polls 1 to 5 sleep 1 ms, then the delay grows by 1 ms a poll: 2 ms at poll 6, up to 40 ms
    // from poll 44.
    sleepMs(poll <= 5 ? 1 : std::min(poll - 4, 40));
  }
  m_record->event.wait();
}

uint32_t Activity::getState() const {
  uint32_t state;
  while ((state = m_record->state.load()) & Busy) sleepMs(1);
  const uint32_t restartable = (state & Restartable) ? uint32_t{GS_Restartable} : 0u;
  return (state & (Began | Ended | Aborted | Sealed)) | restartable;
}

mgbool Activity::isStillRunning(mgbool seal) {
  const uint32_t sealBit = seal ? uint32_t{Sealed} : 0u;
  // Sealing and the running test share one transition, so no begin() can slip in between; a sealed
  // activity refuses later ones, but running work may still end.
  const uint32_t previous = m_record->take(sealBit);
  m_record->put(previous | sealBit);
  return (previous & Began) && !(previous & Ended);
}

OneShotEvent& Activity::getEventObject() { return m_record->event; }

mgbool NThreadRWLock::tryGetLock(mgbool exclusive, uint32_t holderSlot) {
  if (holderSlot > 31) return false;
  std::lock_guard guard(m_lock);
  const uint32_t bit = 1u << holderSlot;
  if (m_holders == 0) {
    m_holders = bit | (exclusive ? 0x80000000u : 0);
    return true;
  }
  // Slot 31 has the same bit as the exclusive mark, 0x80000000, so it is granted only when nobody
  // holds the lock.
  if (exclusive || holderSlot == 31) return false;
  m_holders |= bit;
  return true;
}

void NThreadRWLock::release(uint32_t holderSlot) {
  if (holderSlot > 31) return;
  std::lock_guard guard(m_lock);
  m_holders &= ~((1u << holderSlot) | 0x80000000u);
}

}  // namespace Morvo::Networking
