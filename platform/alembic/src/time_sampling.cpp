// Sample times of the three kinds of time sampling, and the samples
// nearest a time.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Alembic/Abc/ISampleSelector.h"

namespace Alembic {
namespace AbcCoreAbstract {
namespace {
// A time this close to a sample's time selects that sample.
constexpr chrono_t kTimeTolerance = 1e-5;
}  // namespace

// A huge but finite marker, not a usable duration: getSampleTime and getFloorIndex test
// isAcyclic() before they multiply or divide by the time per cycle.
chrono_t TimeSamplingType::AcyclicTimePerCycle() { return DBL_MAX / 32.0; }

namespace {
// The last sample index among numSamples (at least one); an acyclic
// sampling has no more samples than stored times.
index_t lastIndex(const TimeSampling& sampling, index_t numSamples) {
  index_t count = std::max<index_t>(numSamples, 1);
  if (sampling.getTimeSamplingType().isAcyclic())
    count = std::min<index_t>(count, static_cast<index_t>(sampling.getNumStoredTimes()));
  return count - 1;
}
}  // namespace

TimeSampling::TimeSampling(const TimeSamplingType& type, std::vector<chrono_t> storedTimes)
    : type_(type), storedTimes_(std::move(storedTimes)) {
  // Keeps storedTimes_ non-empty, which front(), size() - 1 and the division by size() below rely
  // on.
  if (storedTimes_.empty()) storedTimes_.push_back(0.0);
}

TimeSampling::TimeSampling(chrono_t timePerCycle, chrono_t startTime)
    : type_(timePerCycle), storedTimes_{startTime} {}

// A cyclic sampling repeats its stored times shifted by whole cycles: with times {0, 0.25} and a
// cycle of 1, index 5 gives 0.25 + 2 * 1 = 2.25. An acyclic one returns its last stored time for
// an index past the end.
chrono_t TimeSampling::getSampleTime(index_t index) const {
  if (index < 0) index = 0;
  if (type_.isAcyclic()) return storedTimes_[std::min<size_t>(static_cast<size_t>(index), storedTimes_.size() - 1)];
  const index_t perCycle = static_cast<index_t>(storedTimes_.size());
  return storedTimes_[static_cast<size_t>(index % perCycle)] +
         static_cast<chrono_t>(index / perCycle) * type_.getTimePerCycle();
}

// Finds the last sample at or before time. Times outside the samples get the nearest end, so
// before the first sample the result is later than time. The search needs ascending stored times.
std::pair<index_t, chrono_t> TimeSampling::getFloorIndex(chrono_t time, index_t numSamples) const {
  const index_t last = lastIndex(*this, numSamples);
  if (last == 0 || time <= getSampleTime(0)) return {0, getSampleTime(0)};
  if (time >= getSampleTime(last)) return {last, getSampleTime(last)};
  // Lets a time just short of a sample reach it: 0.999995 becomes 1.000005 and selects a sample at
  // 1.0.
  const chrono_t target = time + kTimeTolerance;
  index_t index;
  if (type_.isAcyclic()) {
    const auto end = storedTimes_.begin() + std::min<index_t>(last + 1, static_cast<index_t>(storedTimes_.size()));
    index = static_cast<index_t>(std::upper_bound(storedTimes_.begin(), end, target) - storedTimes_.begin()) - 1;
  } else {
    const index_t perCycle = static_cast<index_t>(storedTimes_.size());
    const chrono_t cycles = std::floor((target - storedTimes_.front()) / type_.getTimePerCycle());
    // Clamping before the cast keeps a huge quotient within index_t. The product is the first
    // sample of the cycle, and the loops then walk to the exact one: with times {0, 0.25}, a cycle
    // of 1 and time 2.3, index 4 moves up to 5.
    index = static_cast<index_t>(std::clamp(cycles, 0.0, static_cast<chrono_t>(last))) * perCycle;
    while (index > 0 && getSampleTime(index) > target) --index;
    while (index < last && getSampleTime(index + 1) <= target) ++index;
  }
  index = std::clamp<index_t>(index, 0, last);
  return {index, getSampleTime(index)};
}

std::pair<index_t, chrono_t> TimeSampling::getCeilIndex(chrono_t time, index_t numSamples) const {
  const index_t last = lastIndex(*this, numSamples);
  auto [index, floorTime] = getFloorIndex(time, numSamples);
  // Stays on the floor sample when time practically equals it, precedes the first sample (negative
  // difference) or lies past the last.
  if (index < last && time - floorTime > kTimeTolerance) ++index;
  return {index, getSampleTime(index)};
}

std::pair<index_t, chrono_t> TimeSampling::getNearIndex(chrono_t time, index_t numSamples) const {
  const auto floor = getFloorIndex(time, numSamples);
  const auto ceil = getCeilIndex(time, numSamples);
  // A tie goes to the earlier sample.
  return std::abs(time - floor.second) <= std::abs(ceil.second - time) ? floor : ceil;
}

bool TimeSampling::operator==(const TimeSampling& other) const {
  return type_.getNumSamplesPerCycle() == other.type_.getNumSamplesPerCycle() &&
         type_.getTimePerCycle() == other.type_.getTimePerCycle() && storedTimes_ == other.storedTimes_;
}

}  // namespace AbcCoreAbstract

namespace Abc {

index_t ISampleSelector::getIndex(const TimeSamplingPtr& timeSampling, index_t numSamples) const {
  const index_t last = std::max<index_t>(numSamples, 1) - 1;
  // A non-negative index wins over the requested time. Without a sampling, a negative index
  // becomes 0.
  if (requestedIndex_ >= 0 || !timeSampling) return std::clamp<index_t>(requestedIndex_, 0, last);
  switch (requestedTimeIndexType_) {
    case kFloorIndex: return timeSampling->getFloorIndex(requestedTime_, numSamples).first;
    case kCeilIndex: return timeSampling->getCeilIndex(requestedTime_, numSamples).first;
    default: return timeSampling->getNearIndex(requestedTime_, numSamples).first;
  }
}

}  // namespace Abc
}  // namespace Alembic
