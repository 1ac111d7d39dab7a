#pragma once
// Time samplings: when the samples of a property lie. Uniform (one stored
// time and a time per cycle), cyclic (several stored times repeating every
// cycle) or acyclic (every sample's time stored).
#include <memory>
#include <utility>
#include <vector>

#include "Alembic/Abc/Foundation.h"

namespace Alembic {
namespace AbcCoreAbstract {

class TimeSamplingType {
 public:
  // The time per cycle that marks an acyclic sampling.
  static chrono_t AcyclicTimePerCycle();
  static uint32_t AcyclicNumSamples() { return 0xFFFFFFFFu; }

  TimeSamplingType() = default;  // uniform, one second per sample
  explicit TimeSamplingType(chrono_t timePerCycle) : samplesPerCycle_(1), timePerCycle_(timePerCycle) {}
  TimeSamplingType(uint32_t samplesPerCycle, chrono_t timePerCycle)
      : samplesPerCycle_(samplesPerCycle), timePerCycle_(timePerCycle) {}

  bool isUniform() const { return samplesPerCycle_ == 1; }
  bool isCyclic() const { return samplesPerCycle_ > 1 && samplesPerCycle_ != AcyclicNumSamples(); }
  bool isAcyclic() const { return samplesPerCycle_ == AcyclicNumSamples(); }
  uint32_t getNumSamplesPerCycle() const { return samplesPerCycle_; }
  chrono_t getTimePerCycle() const { return timePerCycle_; }

 private:
  uint32_t samplesPerCycle_ = 1;
  chrono_t timePerCycle_ = 1.0;
};

class TimeSampling {
 public:
  TimeSampling() : storedTimes_{0.0} {}
  // `storedTimes` must not be empty.
  TimeSampling(const TimeSamplingType& type, std::vector<chrono_t> storedTimes);
  // A uniform sampling starting at `startTime`.
  TimeSampling(chrono_t timePerCycle, chrono_t startTime);

  size_t getNumStoredTimes() const { return storedTimes_.size(); }
  const std::vector<chrono_t>& getStoredTimes() const { return storedTimes_; }
  const TimeSamplingType& getTimeSamplingType() const { return type_; }
  chrono_t getSampleTime(index_t index) const;
  // The index and time of the last sample at or before `time` (clamped to
  // the numSamples samples), of the first at or after it, and of the nearer.
  std::pair<index_t, chrono_t> getFloorIndex(chrono_t time, index_t numSamples) const;
  std::pair<index_t, chrono_t> getCeilIndex(chrono_t time, index_t numSamples) const;
  std::pair<index_t, chrono_t> getNearIndex(chrono_t time, index_t numSamples) const;
  bool operator==(const TimeSampling& other) const;

 private:
  TimeSamplingType type_;
  std::vector<chrono_t> storedTimes_;
};

using TimeSamplingPtr = std::shared_ptr<TimeSampling>;

}  // namespace AbcCoreAbstract
}  // namespace Alembic
