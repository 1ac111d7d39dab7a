#pragma once
// Hands the process's free heap memory back to the system on a thread of its
// own, so that a finished scene load returns without waiting for the trim
// (tens of milliseconds after a large load, most of it the kernel releasing
// pages). One trim runs at a time: a request while one runs is served by one
// more trim after it, which also covers the memory freed since the first
// began. Destruction waits for the trims asked for so far.
#include <functional>
#include <mutex>
#include <thread>

namespace kldx {

class BackgroundHeapTrim {
 public:
  // `trim` is each trim's work: the process heap's unless a caller gives its
  // own.
  explicit BackgroundHeapTrim(std::function<void()> trim = {});
  BackgroundHeapTrim(const BackgroundHeapTrim&) = delete;
  BackgroundHeapTrim& operator=(const BackgroundHeapTrim&) = delete;
  ~BackgroundHeapTrim();

  // Asks for a trim and returns at once.
  void request();

 private:
  void run();

  const std::function<void()> trim_;
  std::mutex mutex_;
  // Under `mutex_`: the thread is trimming, and another trim is asked for.
  bool running_ = false;
  bool again_ = false;
  std::thread thread_;
};

}  // namespace kldx
