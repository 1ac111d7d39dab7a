/*
 * Checks the initial sample count chosen for a number of local lights, and the reservoir slot
 * choice, which depends on the calls made before it.
 */
#include "kldx/scene/frame/rtxdi_frame_state.h"

#include <gtest/gtest.h>

namespace kldx::testing {
namespace {

TEST(RtxdiInitialLightSamples, GrowsWithTheLocalLightCount) {
  struct Case {
    int64_t lights;
    int samples;
  };
  // Pairs such as 999 and 1000 (11, 12) or 9999 and 10000 (15, 16) pin the steps; no lights still
  // give 4, and 5000000 stays at 16.
  for (const Case& c : {Case{0, 4}, Case{3, 4}, Case{6, 6}, Case{8, 8}, Case{100, 8}, Case{999, 11},
                        Case{1000, 12}, Case{9999, 15}, Case{10000, 16}, Case{5000000, 16}}) {
    SCOPED_TRACE(c.lights);
    EXPECT_EQ(rtxdiInitialLightSamples(c.lights), c.samples);
  }
}

TEST(ReservoirSlot, FirstFrameAfterResetHasNoReuseThenSlotsAlternate) {
  struct Step {
    bool temporalReuse;
    ReservoirChoice expected;
    int storedAfter;
  };
  // One object runs through all rows, so their order matters: row two starts from the stored slot
  // 1 that row one left.
  ReservoirSlot slot;
  const Step steps[] = {
      {true, {false, 0, true}, 1},   // fresh: nothing to reuse yet
      {true, {true, 1, false}, 0},   // reuse writes the stored slot and flips it
      {true, {true, 0, true}, 1},
      {false, {false, 1, false}, 1},  // without reuse the slot stays
      {false, {false, 1, false}, 1},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const ReservoirChoice got = slot.next(steps[i].temporalReuse);
    EXPECT_EQ(got.temporalReuse, steps[i].expected.temporalReuse);
    EXPECT_EQ(got.slot, steps[i].expected.slot);
    EXPECT_EQ(got.slotIsZero, steps[i].expected.slotIsZero);
    EXPECT_EQ(slot.stored(), steps[i].storedAfter);
  }
  // The last row left slot 1 stored, so getting slot 0 shows that reset restarts the alternation
  // too.
  slot.reset();
  const ReservoirChoice afterReset = slot.next(true);
  EXPECT_FALSE(afterReset.temporalReuse);
  EXPECT_EQ(afterReset.slot, 0);
  EXPECT_EQ(slot.stored(), 1);
}

}  // namespace
}  // namespace kldx::testing
