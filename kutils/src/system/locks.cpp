#include "kutils/system/locks.h"

#include <immintrin.h>
#include <sched.h>

namespace KUtils {
namespace {

// Pauses between attempts and yields the processor every 20000 of them.
class Backoff {
 public:
  void pause() {
    _mm_pause();
    if (++attempts_ == 20000) {
      sched_yield();
      attempts_ = 0;
    }
  }

 private:
  int attempts_ = 0;
};

constexpr uint32_t kNotReaderBits = 0xFFFF0000;  // a writer holds or waits

}  // namespace

void SpinRWLock::lockRead() {
  for (Backoff backoff;; backoff.pause()) {
    if (word_.load(std::memory_order_relaxed) & kNotReaderBits) continue;
    if (!((word_.fetch_add(1, std::memory_order_acquire) + 1) & kNotReaderBits)) return;
    word_.fetch_sub(1, std::memory_order_relaxed);  // a writer came first
  }
}

void SpinRWLock::lockWrite() {
  for (Backoff backoff;; backoff.pause()) {
    uint32_t v = word_.load(std::memory_order_relaxed);
    // Taking the lock also clears the waiting bit.
    while (!(v & (kReaderMask | kWriter))) {
      if (word_.compare_exchange_weak(v, kWriter, std::memory_order_acquire, std::memory_order_relaxed)) return;
    }
    if (!(v & ~(kReaderMask | kWriter))) word_.fetch_add(kWriterWaiting, std::memory_order_relaxed);
  }
}

void SpinLock::lock() {
  for (Backoff backoff; word_.exchange(1, std::memory_order_acquire) != 0; backoff.pause()) {
  }
}

}  // namespace KUtils
