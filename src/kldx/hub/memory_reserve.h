#pragma once
// Room held back from the process's data limit for the work that follows a
// load that ran out of memory. A failed load's freed memory stays with the
// worker threads' heaps, which keep their mapped size, so the main thread's
// next allocations (the failure's report, the window's updates, the exit)
// would find the limit already used and fail where nothing can recover.
// The block is never touched: it costs address room, not resident memory.
#include <cstddef>
#include <memory>

namespace kldx {

class MemoryReserve {
 public:
  explicit MemoryReserve(size_t bytes);

  // Gives the room back to the process.
  void release() { block_.reset(); }
  // Takes the room again where it can; without it the reserve stays given
  // back.
  void retake();

 private:
  struct Free {
    void operator()(void* block) const;
  };
  const size_t bytes_;
  std::unique_ptr<void, Free> block_;
};

}  // namespace kldx
