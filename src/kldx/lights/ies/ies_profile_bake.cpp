/*
 * Samples a profile's smooth intensity at texel centres, one work item per row; items share the
 * output array but each writes only its own row, so rows can finish in any order.
 */
#include "ies_profile_bake.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kutils/threads/multithreaded.h"
#include "kutils/threads/thread_manager.h"

namespace kldx {
namespace {

// Texel centres: (i + 0.5) / count of the range.
double centre(int i, int count, double range) { return (i + 0.5) / count * range; }

// Theta is measured from -z, matching the arc cosine of -z that evaluate takes for type C.
KUtils::Vector direction(double theta, double phi) {
  return {static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::sin(theta) * std::sin(phi)),
          static_cast<float>(-std::cos(theta))};
}

class BakeRows final : public KUtils::MultiThreadedFor {
 public:
  BakeRows(const KUtils::IESProfile& profile, int width, int height, std::vector<float>& texels)
      : profile_(profile), width_(width), height_(height), texels_(texels) {}

  void processItem(int32_t row, std::atomic<int32_t>*, uint32_t, int32_t) override {
    // A lone row needs phi 0, as its centre would be pi; two rows get pi/2 and 3pi/2.
    const double phi = height_ == 1 ? 0.0 : centre(row, height_, 2 * std::numbers::pi);
    float* out = texels_.data() + static_cast<size_t>(row) * width_;
    for (int c = 0; c < width_; ++c)
      out[c] = profile_.evaluate(direction(centre(c, width_, std::numbers::pi), phi), KUtils::IESProfile::kSmooth);
  }

 private:
  const KUtils::IESProfile& profile_;
  int width_;
  int height_;
  // Must be at full size before the run, since rows write through its data pointer.
  std::vector<float>& texels_;
};

}  // namespace

std::vector<float> bakeIESProfile(const KUtils::IESProfile& profile, int width, int height,
                                  KUtils::ThreadManager* pool) {
  std::vector<float> texels(static_cast<size_t>(width) * height);
  BakeRows rows(profile, width, height, texels);
  // Asks for at least one thread, even if the processor count is 0.
  const int threads = pool ? std::max(KUtils::getNumProcessors(false), 1) : 1;
  KUtils::runMultiThreaded(&rows, pool, height, threads, nullptr, 0);
  return texels;
}

}  // namespace kldx
