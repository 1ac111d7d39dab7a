#pragma once
// Hand-offs through oneTBB, told to ThreadSanitizer: the system's oneTBB is
// not instrumented, so the order its queues give (a submit before the task
// runs, a chunk before the parallel-for returns) is announced here. Without
// ThreadSanitizer these do nothing.
#if defined(__SANITIZE_THREAD__)
#define HARNEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HARNEL_THREAD_SANITIZER 1
#endif
#endif

#ifdef HARNEL_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace Harnel::Detail {

inline void announceRelease([[maybe_unused]] void* address) {
#ifdef HARNEL_THREAD_SANITIZER
  __tsan_release(address);
#endif
}

inline void announceAcquire([[maybe_unused]] void* address) {
#ifdef HARNEL_THREAD_SANITIZER
  __tsan_acquire(address);
#endif
}

// Acquires at construction and releases at destruction, also when the scope
// is left by an exception.
class HandOffScope {
 public:
  HandOffScope(void* in, void* out) : out_(out) { announceAcquire(in); }
  ~HandOffScope() { announceRelease(out_); }
  HandOffScope(const HandOffScope&) = delete;
  HandOffScope& operator=(const HandOffScope&) = delete;

 private:
  void* out_;
};

}  // namespace Harnel::Detail
