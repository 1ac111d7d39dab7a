#pragma once
// An event object: signalled or not, waited on by any number of threads.
// An auto-reset event lets exactly one waiter through per signal and clears
// itself; a manual-reset event stays signalled until reset.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace win32 {

class Event {
 public:
  enum class Reset { Auto, Manual };

  explicit Event(Reset reset, bool signalled = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // Blocks until the event is signalled.
  void wait();
  // Returns true when the event was signalled within the time-out.
  bool waitFor(std::chrono::milliseconds timeout);

 private:
  const Reset reset_;
  bool signalled_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace win32
