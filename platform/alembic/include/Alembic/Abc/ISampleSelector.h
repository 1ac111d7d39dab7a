#pragma once
// Picks one sample of a property: by index, or by time with a rule.
#include "Alembic/Abc/TimeSampling.h"

namespace Alembic {
namespace Abc {

using namespace Alembic::AbcCoreAbstract;

class ISampleSelector {
 public:
  enum TimeIndexType { kFloorIndex, kCeilIndex, kNearIndex };

  ISampleSelector() = default;
  ISampleSelector(index_t index) : requestedIndex_(index) {}  // NOLINT: Alembic's implicit form
  explicit ISampleSelector(chrono_t time, TimeIndexType kind = kNearIndex)
      : requestedIndex_(-1), requestedTime_(time), requestedTimeIndexType_(kind) {}

  index_t getRequestedIndex() const { return requestedIndex_; }
  chrono_t getRequestedTime() const { return requestedTime_; }
  TimeIndexType getRequestedTimeIndexType() const { return requestedTimeIndexType_; }
  // The index among numSamples samples of `timeSampling`, clamped to them.
  index_t getIndex(const TimeSamplingPtr& timeSampling, index_t numSamples) const;

 private:
  index_t requestedIndex_ = 0;
  chrono_t requestedTime_ = 0.0;
  TimeIndexType requestedTimeIndexType_ = kNearIndex;
};

}  // namespace Abc
}  // namespace Alembic
