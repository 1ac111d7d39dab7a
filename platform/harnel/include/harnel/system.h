#pragma once
// Process services of the library: start-up, the secure random source, its
// mutex and advice on memory pages.
#include <cstddef>
#include <mutex>

namespace Harnel {

// Start-ups and shut-downs are paired; the library is started while more
// start-ups than shut-downs have run.
struct Lib {
  static void startup();
  static void shutdown();
  static bool isStarted();
};

// Fills `size` bytes from the operating system's random source; throws
// std::system_error when the source fails.
void secureRandom(void* data, size_t size);

// Asks the system to back the whole large pages (2 MiB) inside
// [data, data + bytes) with large pages at their first touch, where it
// offers them; only advice, so nothing changes where it does not.
void adviseLargePages(void* data, size_t bytes);

class Mutex {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

}  // namespace Harnel
