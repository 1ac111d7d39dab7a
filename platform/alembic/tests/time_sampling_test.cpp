// Sample times and the floor, ceiling and nearest samples of a time, for
// the three kinds of time sampling.
#include <gtest/gtest.h>

#include "Alembic/Abc/ISampleSelector.h"

namespace {

using namespace Alembic::Abc;

// Ten samples are passed to each lookup, which matters for the open-ended kinds: time 9.0 of the
// uniform sampling would be sample 16, but is held at 9. The acyclic one ends at its four stored
// times.
TEST(TimeSampling, FloorCeilAndNearIndices) {
  const TimeSampling uniform(TimeSamplingType(0.5), {1.0});
  // Two samples per cycle of length 1: index 5 is cycle 2, second slot, so 2 + 0.25 = 2.25.
  const TimeSampling cyclic(TimeSamplingType(2, 1.0), {0.0, 0.25});
  const TimeSampling acyclic(TimeSamplingType(TimeSamplingType::AcyclicNumSamples(), TimeSamplingType::AcyclicTimePerCycle()),
                             {0.0, 0.1, 0.5, 2.0});
  const struct {
    const TimeSampling* sampling;
    double time;
    index_t floor, ceil, near;
  } cases[] = {
      {&uniform, 0.0, 0, 0, 0},       // before the first sample
      {&uniform, 1.0, 0, 0, 0},
      {&uniform, 1.2, 0, 1, 0},       // samples at 1, 1.5, 2, ...
      {&uniform, 1.3, 0, 1, 1},
      {&uniform, 1.5 - 1e-7, 1, 1, 1},  // within the tolerance of a sample
      {&uniform, 9.0, 9, 9, 9},       // past the last of 10
      {&cyclic, 0.2, 0, 1, 1},        // samples at 0, .25, 1, 1.25, 2, ...
      {&cyclic, 1.1, 2, 3, 2},
      {&cyclic, 1.25, 3, 3, 3},
      {&acyclic, 0.3, 1, 2, 1},
      {&acyclic, 0.31, 1, 2, 2},
      {&acyclic, 1.9, 2, 3, 3},
      {&acyclic, 5.0, 3, 3, 3},
  };
  // At a midpoint the lower sample is nearest: 0.3 lies halfway between 0.1 and 0.5 and gives
  // index 1, while 0.31 gives 2.
  for (const auto& c : cases) {
    EXPECT_EQ(c.sampling->getFloorIndex(c.time, 10).first, c.floor) << c.time;
    EXPECT_EQ(c.sampling->getCeilIndex(c.time, 10).first, c.ceil) << c.time;
    EXPECT_EQ(c.sampling->getNearIndex(c.time, 10).first, c.near) << c.time;
  }
  EXPECT_DOUBLE_EQ(cyclic.getSampleTime(5), 2.25);
  EXPECT_DOUBLE_EQ(uniform.getSampleTime(3), 2.5);
}

TEST(TimeSampling, SelectorsClampToTheSamples) {
  const auto sampling = std::make_shared<TimeSampling>(TimeSamplingType(1.0), std::vector<chrono_t>{0.0});
  // Indices outside the four samples are pulled to the nearest end, 12 to 3 and -3 to 0.
  EXPECT_EQ(ISampleSelector(index_t(12)).getIndex(sampling, 4), 3);
  EXPECT_EQ(ISampleSelector(index_t(-3)).getIndex(sampling, 4), 0);
  EXPECT_EQ(ISampleSelector(2.6, ISampleSelector::kFloorIndex).getIndex(sampling, 4), 2);
  EXPECT_EQ(ISampleSelector(2.6, ISampleSelector::kCeilIndex).getIndex(sampling, 4), 3);
  // Without a mode the selector takes the nearest sample.
  EXPECT_EQ(ISampleSelector(2.4).getIndex(sampling, 4), 2);
  // With no samples the index is still 0, so it does not prove that a sample exists.
  EXPECT_EQ(ISampleSelector(2.4).getIndex(sampling, 0), 0);
}

}  // namespace
