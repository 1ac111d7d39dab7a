#pragma once
// Room for Embree's builds of acceleration structures under the process's
// memory limits. An allocation Embree's parallel build is refused inside its
// thread pool's tasks cannot be recovered from soundly (the pool faults as
// it cancels the build), so a build that would not fit in what the limits
// leave is refused before Embree starts it.

#include <cstdint>
#include <mutex>
#include <optional>

namespace gpu {

struct AccelScene;

// The most bytes Embree may hold at once while it builds `scene`, from its
// primitives by kind: the peaks measured for triangles, boxes and instances
// of many sizes and a tenth more, and 2 MiB besides.
uint64_t buildPeakBytes(const AccelScene& scene);

// The builds under way, each holding what it may take while it runs.
class BuildRoom {
 public:
  // Ends a build's hold.
  class Hold {
   public:
    Hold(BuildRoom& room, uint64_t bytes) : room_(&room), bytes_(bytes) {}
    Hold(Hold&& other) noexcept : room_(other.room_), bytes_(other.bytes_) { other.room_ = nullptr; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&&) = delete;
    ~Hold();

   private:
    BuildRoom* room_;
    uint64_t bytes_;
  };

  // A hold of `bytes` when they fit in what the process may still map;
  // empty, and nothing held, when they do not.
  std::optional<Hold> take(uint64_t bytes);

  // Whether the process runs under a data or address-space limit.
  static bool limited();

 private:
  std::mutex mutex_;
  uint64_t held_ = 0;
};

}  // namespace gpu
