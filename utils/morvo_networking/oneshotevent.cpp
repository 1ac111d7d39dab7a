/*
 * Implements an event that threads wait on until another thread sets it, with the lock and
 * condition variable kept in a Record. Records come from a pool of 6 groups of 64, and from the
 * heap when the pool is full or closed. Several OneShotEvent objects can share one Record, and the
 * last to let go releases it. An installed handler is asked before an operation and may answer in
 * its place. The networking context opens and retires the pool through the state word in detail.
 */
#include "morvo_networking/oneshotevent.h"

#include <array>
#include <bit>
#include <memory>
#include <new>

#include <condition_variable>

#include "morvo_networking/err.h"
#include "morvo_networking/misc_utils.h"
#include "morvo_networking_private/event_pool.h"
#include "morvo_networking_private/sys.h"

namespace Morvo {

// The manual-reset operating-system event of a record.
class ManualResetEvent {
 public:
  // Stays signalled until reset(), so a wait() that starts after set() returns at once. Notifying
  // under the lock keeps a waiter from leaving wait() before notify_all() is done.
  void set() {
    std::lock_guard guard(m_lock);
    m_signalled = true;
    m_changed.notify_all();
  }
  void reset() {
    std::lock_guard guard(m_lock);
    m_signalled = false;
  }
  bool isSet() {
    std::lock_guard guard(m_lock);
    return m_signalled;
  }
  void wait() {
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [this] { return m_signalled; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_signalled = false;
};

struct OneShotEvent::Record {
  ManualResetEvent handle;
  // 0 while one owner uses the record alone, otherwise the number of sharers.
  std::atomic<int64_t> extraSharers{0};
  // Position in the pool, or -1 for a record from the heap that is deleted on release.
  int32_t slot = -1;
};

struct OneShotEvent::HandlerRecord {
  Record* record = nullptr;
  NotifyHandler handler = nullptr;
  void* userData = nullptr;
};

namespace {

constexpr int kGroups = 6;
constexpr int kGroupSlots = 64;

using Record = OneShotEvent::Record;

// Records of the pool keep their operating-system event between users, so
// most constructions create no handle.
struct EventPool {
  std::mutex lock;
  std::array<uint64_t, kGroups> occupied{};
  std::array<std::unique_ptr<Record[]>, kGroups> blocks;
  int highWater = 0;
};

std::atomic<uint32_t> g_poolState{0};
EventPool* g_pool = new EventPool;

Record* acquireRecord() {
  if (g_poolState.load() == 1) {
    std::lock_guard guard(g_pool->lock);
    // Tested again, because the pool may have been retired while this thread waited for the lock.
    if (g_poolState.load() == 1) {
      for (int group = 0; group * kGroupSlots < g_pool->highWater; ++group) {
        const uint64_t mask = g_pool->occupied[static_cast<size_t>(group)];
        // The count of trailing ones is the lowest free bit: mask 0b0111 gives 3. With highWater
        // at 3 that slot was never handed out, so the search moves on and a new slot is opened
        // below. A full group gives 64 and is passed over.
        const int bit = std::countr_one(mask);
        if (bit < kGroupSlots && group * kGroupSlots + bit < g_pool->highWater) {
          g_pool->occupied[static_cast<size_t>(group)] |= uint64_t{1} << bit;
          return &g_pool->blocks[static_cast<size_t>(group)][static_cast<size_t>(bit)];
        }
      }
      if (g_pool->highWater < kGroups * kGroupSlots) {
        // Slot 70 lands in group 1, bit 6. A group's block of 64 records is allocated together
        // with its first slot.
        const int slot = g_pool->highWater++;
        const auto group = static_cast<size_t>(slot / kGroupSlots);
        const int bit = slot % kGroupSlots;
        if (!g_pool->blocks[group]) g_pool->blocks[group] = std::make_unique<Record[]>(kGroupSlots);
        g_pool->occupied[group] |= uint64_t{1} << bit;
        Record* record = &g_pool->blocks[group][static_cast<size_t>(bit)];
        record->slot = slot;
        return record;
      }
    }
  }
  return new Record;
}

void releaseRecord(Record* record) {
  // Cleared before the slot is offered again, so the next user starts with an unset event.
  record->handle.reset();
  record->extraSharers = 0;
  if (record->slot < 0) {
    delete record;
    return;
  }
  std::lock_guard guard(g_pool->lock);
  if (g_poolState.load() == 1)
    g_pool->occupied[static_cast<size_t>(record->slot / kGroupSlots)] &= ~(uint64_t{1} << (record->slot % kGroupSlots));
}

// Drops one user of a record; the last one releases it.
void dropRecord(Record* record) {
  // For two sharers the count goes 2, 1, 0, and the drop that finds 1 releases the record.
  if (record->extraSharers.load() == 0 || record->extraSharers.fetch_sub(1) == 1) releaseRecord(record);
}

}  // namespace

namespace detail {

std::atomic<uint32_t>& oneShotEventPoolState() { return g_poolState; }

// Destroys the pooled records, so the state must have left 1 first; acquireRecord() would
// otherwise fill the pool again.
void freeOneShotEventPool() {
  std::lock_guard guard(g_pool->lock);
  for (auto& block : g_pool->blocks) block.reset();
  g_pool->occupied = {};
  g_pool->highWater = 0;
}

int oneShotEventPoolSlotsInUse() {
  std::lock_guard guard(g_pool->lock);
  int count = 0;
  for (uint64_t mask : g_pool->occupied) count += std::popcount(mask);
  return count;
}

}  // namespace detail

OneShotEvent::OneShotEvent() : m_ptr(acquireRecord()) {}

OneShotEvent::OneShotEvent(const OneShotEvent& other) { setReferenceOf(other); }

OneShotEvent::~OneShotEvent() {
  if (HandlerRecord* h = handlerRecord(); h && h->handler) h->handler(this, OneShotNotify_Destroy, h->userData);
  // The record goes first, as record() reads it through the handler record deleted next.
  if (Record* r = record()) dropRecord(r);
  delete handlerRecord();
}

OneShotEvent::Record* OneShotEvent::record() const {
  // Bit 0 of m_flags tells what m_ptr points to: a HandlerRecord that wraps the Record, or the
  // Record itself.
  return (m_flags & 1u) ? static_cast<HandlerRecord*>(m_ptr)->record : static_cast<Record*>(m_ptr);
}

OneShotEvent::HandlerRecord* OneShotEvent::handlerRecord() const {
  return (m_flags & 1u) ? static_cast<HandlerRecord*>(m_ptr) : nullptr;
}

OneShotEvent::HandlerRecord* OneShotEvent::ensureHandlerRecord() {
  if (!(m_flags & 1u)) {
    auto* h = new HandlerRecord;
    h->record = static_cast<Record*>(m_ptr);
    m_ptr = h;
    m_flags |= 1u;
  }
  return static_cast<HandlerRecord*>(m_ptr);
}

// True tells the caller to carry out the operation, and result is then left unset. Otherwise
// result holds the answer: false for SkipFalse, true for other refusals.
bool OneShotEvent::askHandler(OneShotEventNotifyType type, mgbool& result) {
  HandlerRecord* h = handlerRecord();
  if (!h || !h->handler) return true;
  const OneShotEventNotifyResult answer = h->handler(this, type, h->userData);
  if (answer == OneShotResult_Perform) return true;
  result = answer != OneShotResult_SkipFalse;
  return false;
}

mgbool OneShotEvent::set() {
  mgbool result;
  if (!askHandler(OneShotNotify_Set, result)) return result;
  record()->handle.set();
  return true;
}

mgbool OneShotEvent::reset() {
  mgbool result;
  if (!askHandler(OneShotNotify_Reset, result)) return result;
  record()->handle.reset();
  return true;
}

mgbool OneShotEvent::check() {
  mgbool result;
  if (!askHandler(OneShotNotify_Check, result)) return result;
  return record()->handle.isSet();
}

mgbool OneShotEvent::wait() {
  mgbool result;
  if (!askHandler(OneShotNotify_Wait, result)) return result;
  record()->handle.wait();
  return true;
}

mgbool OneShotEvent::waitAndReset() {
  mgbool result;
  if (!askHandler(OneShotNotify_WaitAndReset, result)) return result;
  record()->handle.wait();
  record()->handle.reset();
  return true;
}

// Makes this object use the record of other. An object that already shares a record keeps it and
// the call does nothing.
void OneShotEvent::setReferenceOf(const OneShotEvent& other) {
  Record* own = record();
  if (own && own->extraSharers.load() != 0) return;
  Record* shared = other.record();
  if (shared == own) return;
  int64_t sharers = shared->extraSharers.load();
  // The first sharing jumps from 0 to 2, since both the owner and the newcomer count from now on;
  // later ones add 1.
  while (!shared->extraSharers.compare_exchange_weak(sharers, sharers == 0 ? 2 : sharers + 1)) {
  }
  if (own) dropRecord(own);
  ensureHandlerRecord()->record = shared;
}

mgbool OneShotEvent::installNotifyHandler(Err& err, NotifyHandler handler, void* userData) {
  if (err.hasError()) return false;
  HandlerRecord* h = handlerRecord();
  if (h && h->handler) return MORVO_ERR(err, ErrAlreadyDone, nullptr);
  h = ensureHandlerRecord();
  h->handler = handler;
  h->userData = userData;
  return true;
}

mgbool OneShotEvent::getInstalledNotifyHandler(NotifyHandler* handler, void** userData) const {
  HandlerRecord* h = handlerRecord();
  if (handler) *handler = h ? h->handler : nullptr;
  if (userData) *userData = h ? h->userData : nullptr;
  return h != nullptr;
}

void OneShotEvent::constructMultiple(OneShotEvent* array, int count) {
  for (int i = 0; i < count; ++i) new (&array[i]) OneShotEvent;
}

void OneShotEvent::destructMultiple(OneShotEvent* array, int count) {
  if (!array) return;
  for (int i = 0; i < count; ++i) array[i].~OneShotEvent();
}

// Waits for the events in turn, so it returns once the slowest is set. A handler that does not
// answer Perform skips its event.
void OneShotEvent::waitMultiple(OneShotEvent* array, int count) {
  for (int i = 0; i < count; ++i) {
    HandlerRecord* h = array[i].handlerRecord();
    if (h && h->handler && h->handler(&array[i], OneShotNotify_Wait, h->userData) != OneShotResult_Perform) continue;
    array[i].record()->handle.wait();
  }
}

// With an owner word, holding the section is not enough: while another thread's id stands in the
// word, the section is given back so that thread can lock it, and this one retries after a pause.
YieldingLockGuard::YieldingLockGuard(YieldingLock& lock) : m_lock(lock) {
  if (!lock.ownerWord) {
    lock.section.lock();
  } else {
    const uint64_t self = Networking::sys::currentThreadId();
    for (int32_t attempt = 1;; ++attempt) {
      lock.section.lock();
      const uint64_t owner = lock.ownerWord->load();
      if (owner == 0 || owner == self) break;
      lock.section.unlock();
      Networking::busyWaitInternal(attempt, 10);
    }
  }
  m_locked = true;
}

YieldingLockGuard::~YieldingLockGuard() {
  if (m_locked) m_lock.section.unlock();
}

}  // namespace Morvo
