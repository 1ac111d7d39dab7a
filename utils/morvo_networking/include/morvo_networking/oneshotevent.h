#pragma once
// A manual-reset event drawn from a process-wide pool of operating-system
// events, with an optional notify handler that may take over each operation;
// and the lock guard of the HTTP client worker queues.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "morvo_networking/export.h"

namespace Morvo {

class Err;

enum OneShotEventNotifyType : int32_t {
  OneShotNotify_Set = 1,
  OneShotNotify_Reset = 2,
  OneShotNotify_Check = 3,
  OneShotNotify_Wait = 4,
  OneShotNotify_WaitAndReset = 5,
  OneShotNotify_Destroy = 6,
};

// 1 performs the operation as usual; 3 skips it and reports false; any other
// value skips it and reports true.
enum OneShotEventNotifyResult : int32_t {
  OneShotResult_Perform = 1,
  OneShotResult_SkipTrue = 2,
  OneShotResult_SkipFalse = 3,
};

class MORVO_API OneShotEvent {
 public:
  using NotifyHandler = OneShotEventNotifyResult (*)(OneShotEvent* event, OneShotEventNotifyType type,
                                                     void* userData);

  OneShotEvent();
  // Shares the other event's record.
  OneShotEvent(const OneShotEvent& other);
  OneShotEvent& operator=(const OneShotEvent&) = delete;
  ~OneShotEvent();

  mgbool set();
  mgbool reset();
  mgbool check();
  mgbool wait();
  mgbool waitAndReset();
  void setReferenceOf(const OneShotEvent& other);
  mgbool installNotifyHandler(Err& err, NotifyHandler handler, void* userData);
  mgbool getInstalledNotifyHandler(NotifyHandler* handler, void** userData) const;

  static void constructMultiple(OneShotEvent* array, int count);
  static void destructMultiple(OneShotEvent* array, int count);
  static void waitMultiple(OneShotEvent* array, int count);

  struct Record;
  struct HandlerRecord;

 private:
  Record* record() const;
  HandlerRecord* handlerRecord() const;
  HandlerRecord* ensureHandlerRecord();
  // False when the handler decided the result (stored in `result`).
  bool askHandler(OneShotEventNotifyType type, mgbool& result);

  void* m_ptr = nullptr;
  uint32_t m_flags = 0;
};

// A critical section with an optional owner word: while the word names
// another thread, lockers back off instead of entering.
struct YieldingLock {
  std::recursive_mutex section;
  std::atomic<uint64_t>* ownerWord = nullptr;
};

class MORVO_API YieldingLockGuard {
 public:
  explicit YieldingLockGuard(YieldingLock& lock);
  ~YieldingLockGuard();
  YieldingLockGuard(const YieldingLockGuard&) = delete;
  YieldingLockGuard& operator=(const YieldingLockGuard&) = delete;

 private:
  YieldingLock& m_lock;
  bool m_locked = false;
};

}  // namespace Morvo
