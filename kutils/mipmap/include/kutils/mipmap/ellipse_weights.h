#pragma once
// The Gaussian weight table of the elliptical footprint filter: 3000 weights
// falling from 1 over the squared distance, and the radius that widens the
// footprint for soft filters. A buffer publishes each table whole; lookups
// read it through one atomic load, and a table that a change of sharpness
// replaced stays alive until the buffer dies, so a lookup never sees a
// table being written.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace KUtils {

struct EllipseWeights {
  static constexpr int32_t kCount = 3000;
  float radius = 1.0f;
  float values[kCount];
};

// The table for `sharpness`: radius max(1, sqrt(ln 10000 / sharpness)) and
// weight i = exp(i × (sharpness × -1/3000) × radius²).
std::unique_ptr<EllipseWeights> buildEllipseWeights(float sharpness);

// The published table of one buffer and every table it replaced.
class EllipseWeightsSet {
 public:
  // The current table, or null before the first.
  const EllipseWeights* current() const { return current_.load(std::memory_order_acquire); }

  void publish(std::unique_ptr<EllipseWeights> table) {
    const std::lock_guard<std::mutex> guard(lock_);
    current_.store(table.get(), std::memory_order_release);
    tables_.push_back(std::move(table));
  }

 private:
  std::atomic<const EllipseWeights*> current_{nullptr};
  std::mutex lock_;
  std::vector<std::unique_ptr<EllipseWeights>> tables_;
};

}  // namespace KUtils
