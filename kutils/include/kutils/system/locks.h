#pragma once
// Locks shared by the pool and the rest of the suite: a one-word reader-writer
// spin lock with writer preference, a plain spin lock, and critical sections
// (recursive locks) with their scope guard.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include <win32/critical_section.h>

namespace KUtils {

// Bits 0-15 count the readers holding the lock, bit 16 marks a writer holding
// it, bit 17 a waiting writer, which keeps new readers out. Spinning never
// enters the kernel; the processor is yielded every 20000 attempts.
class SpinRWLock {
 public:
  static constexpr uint32_t kReaderMask = 0xFFFF;
  static constexpr uint32_t kWriter = 0x10000;
  static constexpr uint32_t kWriterWaiting = 0x20000;

  void lockRead();
  void lockWrite();
  void unlockRead() { word_.fetch_sub(1, std::memory_order_release); }
  void unlockWrite() { word_.fetch_sub(kWriter, std::memory_order_release); }

  uint32_t word() const { return word_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> word_{0};
};

// Shared and exclusive holds of a SpinRWLock for one scope.
class SpinReadHold {
 public:
  explicit SpinReadHold(SpinRWLock& lock) : lock_(lock) { lock_.lockRead(); }
  ~SpinReadHold() { lock_.unlockRead(); }
  SpinReadHold(const SpinReadHold&) = delete;
  SpinReadHold& operator=(const SpinReadHold&) = delete;

 private:
  SpinRWLock& lock_;
};

class SpinWriteHold {
 public:
  explicit SpinWriteHold(SpinRWLock& lock) : lock_(lock) { lock_.lockWrite(); }
  ~SpinWriteHold() { lock_.unlockWrite(); }
  SpinWriteHold(const SpinWriteHold&) = delete;
  SpinWriteHold& operator=(const SpinWriteHold&) = delete;

 private:
  SpinRWLock& lock_;
};

// A plain spin lock: one word, non-zero while held.
class SpinLock {
 public:
  void lock();
  void unlock() { word_.exchange(0, std::memory_order_release); }

 private:
  std::atomic<uint32_t> word_{0};
};

// A critical section: a recursive lock, made plain or spinning 2000 times
// before it waits (kCriticalSectionSpin).
using CriticalSection = win32::CriticalSection;
inline constexpr unsigned kCriticalSectionSpin = 2000;

// Raw storage for a section with a Windows-style lifetime: made and deleted at
// set points (for example when a buffer family is set up and torn down)
// rather than by its owner's constructor and destructor.
struct CriticalSectionStorage {
  alignas(CriticalSection) unsigned char bytes[sizeof(CriticalSection)];
};

// Makes a plain section in the storage and returns it.
inline CriticalSection* initCriticalSection(CriticalSectionStorage& storage) {
  return new (storage.bytes) CriticalSection();
}
// Makes a section spinning kCriticalSectionSpin times before it waits.
inline CriticalSection* initCriticalSectionSpin(CriticalSectionStorage& storage) {
  return new (storage.bytes) CriticalSection(kCriticalSectionSpin);
}
// Ends a section made by one of the two above; its storage may be made again.
inline void deleteCriticalSection(CriticalSection* section) { section->~CriticalSection(); }

// Holds an entered critical section and leaves it when the scope ends, also
// when an exception passes.
using CriticalSectionGuard = std::lock_guard<CriticalSection>;

}  // namespace KUtils
