#pragma once
// The clock of the undo actions: merge windows compare its milliseconds, and
// animated camera changes time their progress with it. Monotonic and 64-bit,
// so it neither wraps nor jumps with the wall-clock time; tests substitute
// their own.

#include <cstdint>

class UndoClock {
 public:
  // Microseconds since an arbitrary fixed point; never decreases.
  virtual int64_t microseconds() const = 0;

  int64_t milliseconds() const { return microseconds() / 1000; }

  // The process's steady clock.
  static const UndoClock& monotonic();

 protected:
  ~UndoClock() = default;
};

// Like edits (of one property, camera moves, graph edits) merge into one
// undo step when the following one is made at most this many milliseconds
// after the last one; an earlier time passes too.
inline constexpr int64_t kUndoMergeWindowMs = 1000;

constexpr bool withinMergeWindow(int64_t lastMs, int64_t followingMs) {
  return followingMs - lastMs <= kUndoMergeWindowMs;
}
