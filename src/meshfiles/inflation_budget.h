#pragma once
// What the voxels one load of a mesh file draws may inflate to in all,
// shared by the workers that read them: a voxel counts every time the load
// draws it (its own table entry, another entry naming the same block, an
// instance drawing it as its source), as each drawing is a copy of its own.
#include <atomic>
#include <cstdint>

namespace KUtils {

class InflationBudget {
 public:
  explicit InflationBudget(uint64_t bytes) : limit_(bytes) {}
  InflationBudget(const InflationBudget&) = delete;
  InflationBudget& operator=(const InflationBudget&) = delete;

  // Whether `bytes` fit what is left, taking nothing: a voxel that would
  // not is refused (and counted) before it is inflated.
  bool fits(uint64_t bytes) {
    if (bytes <= limit_ - used_.load(std::memory_order_relaxed)) return true;
    refused_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // Takes `bytes` of what is left; false, taking nothing and counted as
  // refused, when less is left.
  bool take(uint64_t bytes) {
    uint64_t used = used_.load(std::memory_order_relaxed);
    do {
      if (bytes > limit_ - used) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
  }
  uint64_t limit() const { return limit_; }
  // How many voxels found too little left.
  int32_t refused() const { return refused_.load(std::memory_order_relaxed); }

 private:
  const uint64_t limit_;
  std::atomic<uint64_t> used_{0};
  std::atomic<int32_t> refused_{0};
};

}  // namespace KUtils
