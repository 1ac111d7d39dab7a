#pragma once
// Thread objects whose bodies run on pooled operating-system threads: when a
// body returns, its thread goes back to the cache's idle list and serves the
// next start.

#include <atomic>
#include <cstdint>

#include "morvo_networking/export.h"

namespace Morvo {

class Err;
class LongLivedThreadCache;
struct LongLivedThreadCacheRecord;
struct LongLivedThreadBinding;

class MORVO_API LongLivedThread {
 public:
  enum Priority : int32_t { Priority_Lowest = 1, Priority_Low = 2, Priority_Normal = 3 };
  struct StopInfo {
    uint32_t threadId;
    void* stopData;
  };

  virtual ~LongLivedThread();
  LongLivedThread(const LongLivedThread&) = delete;
  LongLivedThread& operator=(const LongLivedThread&) = delete;

  mgbool start(Err& err, void* argument);
  void stop(mgbool wait, void* stopData);
  mgbool isThreadRunning(uint32_t* threadId = nullptr) const;
  // Only from the pooled thread itself.
  void setThreadName(const char* name);
  void setThreadPriority(Priority priority);
  Priority getThreadPriority() const;
  static void releaseUnusedStandaloneThreads();

 protected:
  // A null cache (or a cache without record) means the process-wide default cache.
  explicit LongLivedThread(LongLivedThreadCache* cache);
  virtual void run() = 0;
  // Runs on the pooled thread before the body; false fails the start.
  virtual mgbool initialize(Err& err, void* argument);
  // Called by the first stop; wakes the body.
  virtual void onStopRequested(const StopInfo& info);

 private:
  friend struct LongLivedThreadRunner;
  std::atomic<uint32_t> m_threadId{~0u};
  std::atomic<uint32_t> m_flags{0};
  void* m_stopData = nullptr;
  LongLivedThreadBinding* m_binding;
};

class MORVO_API LongLivedThreadCache {
 public:
  LongLivedThreadCache();
  ~LongLivedThreadCache();
  LongLivedThreadCache(const LongLivedThreadCache&) = delete;
  LongLivedThreadCache& operator=(const LongLivedThreadCache&) = delete;

  void freeIdleThreads();
  // Stops every running thread object (without waiting on each) and waits
  // until all bodies have returned.
  void stopAll(void* stopData);
  int idleThreadCount() const;

 private:
  friend class LongLivedThread;
  LongLivedThreadCacheRecord* m_record;
};

}  // namespace Morvo
