#include "kldx/convert/gpu_load_balancer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string_view>

namespace kldx {

namespace {

// The leading decimal number of a part, 0 when it has none.
int leadingNumber(std::string_view part) {
  int value = 0;
  std::from_chars(part.data(), part.data() + part.size(), value);
  return value;
}

std::vector<std::string_view> splitParts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(';', start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

constexpr double kMicrosecondsPerSecond = 1'000'000.0;

}  // namespace

GPULoadBalancer::GPULoadBalancer(int gpuCount) : GPULoadBalancer(gpuCount, std::getenv("KLDX_FORCE_LOAD_BALANCE")) {}

GPULoadBalancer::GPULoadBalancer(int gpuCount, const char* forcedSplit) {
  if (gpuCount < 2) return;
  gpus_.resize(static_cast<size_t>(gpuCount));
  if (forcedSplit == nullptr) return;
  const std::vector<std::string_view> parts = splitParts(forcedSplit);
  if (parts.size() != gpus_.size()) return;
  forced_ = true;
  for (size_t i = 0; i < parts.size(); ++i) gpus_[i].share = leadingNumber(parts[i]);
}

void GPULoadBalancer::record(std::span<const uint64_t> frameTimes, uint64_t extraTime, uint64_t reserveTime) {
  if (forced_ || gpus_.empty() || frameTimes.size() != gpus_.size()) return;
  for (size_t i = 0; i < gpus_.size(); ++i) gpus_[i].times[static_cast<size_t>(position_)] = frameTimes[i];
  extraTimes_[static_cast<size_t>(position_)] = extraTime;
  reserveTimes_[static_cast<size_t>(position_)] = reserveTime;
  samples_ = std::min(samples_ + 1, kWindow);
  position_ = (position_ + 1) % kWindow;
}

bool GPULoadBalancer::update() {
  if (forced_ || gpus_.empty() || samples_ < kWindow) return false;
  const int gpuCount = static_cast<int>(gpus_.size());
  const int units = kUnitsPerGpu * gpuCount;

  // Weights in work units per second over the window.
  double weightSum = 0.0;
  for (size_t i = 0; i < gpus_.size(); ++i) {
    uint64_t time = std::accumulate(gpus_[i].times.begin(), gpus_[i].times.end(), uint64_t{0});
    if (i == 0) time = std::accumulate(extraTimes_.begin(), extraTimes_.end(), time);
    // A GPU that reported no time gives no speed to split by.
    if (time == 0) return false;
    gpus_[i].weight = gpus_[i].share * kMicrosecondsPerSecond * kWindow / static_cast<double>(time);
    weightSum += gpus_[i].weight;
  }

  // GPU 0 keeps enough units to cover its reserve time.
  const double reserve =
      static_cast<double>(std::accumulate(reserveTimes_.begin(), reserveTimes_.end(), uint64_t{0}));
  const double reserveUnits =
      std::ceil(static_cast<float>(reserve / (kMicrosecondsPerSecond * kWindow) * gpus_[0].weight));
  const double minimum = std::min(static_cast<double>(kUnitsPerGpu), reserveUnits);
  if (gpus_[0].weight / weightSum * units < minimum) {
    const double raised = weightSum / units * (minimum + 0.001);
    weightSum += raised - gpus_[0].weight;
    gpus_[0].weight = raised;
  }

  std::vector<int> shares(gpus_.size());
  int given = 0;
  for (int i = 0; i + 1 < gpuCount; ++i) {
    shares[i] = std::max(2, static_cast<int>(std::floor(gpus_[i].weight / weightSum * units + 0.5)));
    given += shares[i];
  }
  // The last GPU gets the rest, at least 2; what that costs comes off the
  // second-to-last GPU down to its own 2, and any further excess one unit at
  // a time off the largest share, so no GPU falls below 2.
  int excess = 2 - (units - given);
  if (excess > 0) {
    const int fromSecondLast = std::min(excess, shares[gpuCount - 2] - 2);
    shares[gpuCount - 2] -= fromSecondLast;
    for (excess -= fromSecondLast; excess > 0; --excess) --*std::max_element(shares.begin(), shares.end() - 1);
  }
  shares[gpuCount - 1] = units - std::accumulate(shares.begin(), shares.end() - 1, 0);

  bool changed = false;
  for (size_t i = 0; i < gpus_.size(); ++i) {
    if (gpus_[i].share == shares[i]) continue;
    gpus_[i].share = shares[i];
    changed = true;
  }
  if (changed) position_ = samples_ = 0;
  return changed;
}

}  // namespace kldx
