#include "win32/event.h"

namespace win32 {

Event::Event(Reset reset, bool signalled) : reset_(reset), signalled_(signalled) {}

void Event::set() {
  // Notifying under the lock keeps a woken waiter from destroying the event
  // while this call still touches it.
  std::lock_guard lock(mutex_);
  signalled_ = true;
  if (reset_ == Reset::Auto) {
    changed_.notify_one();
  } else {
    changed_.notify_all();
  }
}

void Event::reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

void Event::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return signalled_; });
  if (reset_ == Reset::Auto) signalled_ = false;
}

bool Event::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
  if (reset_ == Reset::Auto) signalled_ = false;
  return true;
}

}  // namespace win32
