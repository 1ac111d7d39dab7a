#pragma once
// Activity tracks one operation that a thread begins and later ends, aborts
// or abandons; other threads wait for its end and read its outcome.
// NThreadRWLock is a lock whose holders each own one of 32 slot bits.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "morvo_networking/err.h"
#include "morvo_networking/export.h"

namespace Morvo {
class OneShotEvent;
}

namespace Morvo::Networking {

class MORVO_API Activity {
 public:
  enum AEv : int32_t { AEv_None = 0, AEv_Event = 1, AEv_EventBegun = 2 };
  enum ARestartable : int32_t { ARestartable_No = 0, ARestartable_Yes = 1 };
  enum GSMask : uint32_t { GS_Began = 1, GS_Ended = 2, GS_Aborted = 4, GS_Sealed = 8, GS_Restartable = 0x10 };
  enum AwaitStatus : int32_t { Await_AbortedBeforeBegin = 1, Await_Ended = 2, Await_NotBegun = 3 };

  explicit Activity(AEv eventMode, ARestartable restartable = ARestartable_No);
  ~Activity();
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

  mgbool begin();
  mgbool beginEnd();
  void end(const Err* outcome);
  void endIfStarted();
  void abort();
  void awaitEnd(AwaitStatus* status = nullptr);
  void awaitBeganAndEnded();
  uint32_t getState() const;
  mgbool isStillRunning(mgbool seal);
  OneShotEvent& getEventObject();
  const Err& getOutcome() const { return m_outcome; }

  struct Record;

 private:
  void construct(AEv eventMode, ARestartable restartable, int reserved);
  std::unique_ptr<Record> m_record;
  Err m_outcome;
};

class MORVO_API NThreadRWLock {
 public:
  mgbool tryGetLock(mgbool exclusive, uint32_t holderSlot);
  void release(uint32_t holderSlot);

 private:
  std::mutex m_lock;
  uint32_t m_holders = 0;
};

}  // namespace Morvo::Networking
