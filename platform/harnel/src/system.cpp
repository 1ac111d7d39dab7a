/*
 * Offers process-level services: a start-up count, large-page advice, random bytes from the
 * kernel, aligned memory and the stop exception. Failures to get random bytes or memory are
 * thrown, while the page advice is a hint whose result is ignored.
 */
#include "harnel/system.h"

#include <sys/mman.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "harnel/containers.h"
#include "harnel/stop_exception.h"

namespace Harnel {

namespace {
std::atomic<int> startups{0};
}  // namespace

void Lib::startup() { ++startups; }

void Lib::shutdown() {
  int count = startups.load();
  // A failed exchange reloads count, so concurrent shutdowns cannot take it below zero.
  while (count > 0 && !startups.compare_exchange_weak(count, count - 1)) {
  }
}

bool Lib::isStarted() { return startups.load() > 0; }

void adviseLargePages(void* data, size_t bytes) {
  constexpr uintptr_t large = uintptr_t{1} << 21;
  const auto start = reinterpret_cast<uintptr_t>(data);
  // Just the whole 2 MiB pages inside the range are advised: 4 MiB starting at address 1 MiB gives
  // 2 MiB to 4 MiB. A range that holds none is skipped.
  const uintptr_t begin = (start + large - 1) & ~(large - 1);
  const uintptr_t end = (start + bytes) & ~(large - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void secureRandom(void* data, size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    // The kernel may deliver fewer bytes than asked, so the loop continues with the rest.
    const ssize_t got = getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    bytes += got;
    size -= static_cast<size_t>(got);
  }
}

void* harnelMalloc(size_t size, size_t alignment) {
  // posix_memalign refuses alignments smaller than a pointer.
  alignment = std::max(alignment, sizeof(void*));
  void* memory = nullptr;
  if (posix_memalign(&memory, alignment, size == 0 ? 1 : size) != 0) throw std::bad_alloc();
  return memory;
}

namespace Detail {
void harnelFreeNonNull(void* memory) { std::free(memory); }

[[noreturn]] void throwStopException(const char* path, int line) { throw StopException(path ? path : "", line); }
}  // namespace Detail

StopException::StopException(std::string path, int line)
    : std::runtime_error("stopped at " + path + ":" + std::to_string(line)), path_(std::move(path)), line_(line) {}

}  // namespace Harnel
