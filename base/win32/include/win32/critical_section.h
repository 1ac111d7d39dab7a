#pragma once
// A critical section: a recursive lock that the owning thread may enter again.
// A section made with a spin count first tries that many times without
// blocking before it waits in the kernel, as short-held locks prefer.

#include <mutex>

namespace win32 {

class CriticalSection {
 public:
  explicit CriticalSection(unsigned spinCount = 0) : spinCount_(spinCount) {}
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void enter();
  void leave() { mutex_.unlock(); }
  bool tryEnter() { return mutex_.try_lock(); }

  // BasicLockable, so std::lock_guard and std::unique_lock work on it.
  void lock() { enter(); }
  void unlock() { leave(); }
  bool try_lock() { return tryEnter(); }

 private:
  const unsigned spinCount_;
  std::recursive_mutex mutex_;
};

}  // namespace win32
