#include "kldx/hub/background_heap_trim.h"

#include <system_error>
#include <utility>

#include "kldx/accel/process_heap.h"

namespace kldx {

BackgroundHeapTrim::BackgroundHeapTrim(std::function<void()> trim)
    : trim_(trim ? std::move(trim) : std::function<void()>(trimProcessHeap)) {}

BackgroundHeapTrim::~BackgroundHeapTrim() {
  // No request comes any more: the thread ends after the trims asked for.
  if (thread_.joinable()) thread_.join();
}

void BackgroundHeapTrim::request() {
  std::lock_guard lock(mutex_);
  if (running_) {
    again_ = true;
    return;
  }
  // A thread that has left its loop only has to return.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread([this] { run(); });
    running_ = true;
  } catch (const std::system_error&) {
    // Without a thread of its own the trim runs here.
    trim_();
  }
}

void BackgroundHeapTrim::run() {
  for (;;) {
    trim_();
    std::lock_guard lock(mutex_);
    if (!std::exchange(again_, false)) {
      running_ = false;
      return;
    }
  }
}

}  // namespace kldx
