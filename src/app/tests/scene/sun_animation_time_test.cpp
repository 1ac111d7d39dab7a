// The sun's date and time along a sun animation.
#include <gtest/gtest.h>

#include "app/timeline/sun_animation_time.h"

TEST(SunAnimationTime, InterpolatesTheRecordInUtc) {
  struct SunMomentCase {
    const char* what;
    SunKey key;
    double time;
    double duration;
    const char* now;  // UTC
    int64_t offset;
  };
  // Id first, then day, month, year, hour, minute and second of the start, and the same six for
  // the end.
  const SunKey day{7, 1, 1, 2024, 0, 0, 0, 2, 1, 2024, 0, 0, 0};
  // The offset is the whole seconds from the start keyframe to the moment. Half of a 3 s record is
  // 1.5 s, cut to 1; a quarter of a record running back one day is -86400 / 4 = -21600.
  const std::vector<SunMomentCase> cases = {
      {"half of a one-second span of a day", day, 0.5, 1.0, "2024-01-01T12:00:00", 43200},
      {"the start", day, 0.0, 4.0, "2024-01-01T00:00:00", 0},
      {"the end", day, 4.0, 4.0, "2024-01-02T00:00:00", 86400},
      {"truncated toward zero", {1, 1, 1, 2024, 0, 0, 0, 1, 1, 2024, 0, 0, 3}, 1.0, 2.0, "2024-01-01T00:00:01", 1},
      {"backwards records run backwards", {1, 2, 1, 2024, 0, 0, 0, 1, 1, 2024, 0, 0, 0}, 0.25, 1.0,
       "2024-01-01T18:00:00", -21600},
      {"across a leap day", {1, 28, 2, 2024, 12, 0, 0, 1, 3, 2024, 12, 0, 0}, 0.5, 1.0, "2024-02-29T12:00:00",
       86400},
  };
  for (const SunMomentCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto moment = sunAnimationMoment(c.key, c.time, c.duration);
    ASSERT_TRUE(moment);
    // The text compared next carries no zone, so the moment itself has to be in UTC.
    EXPECT_EQ(moment->now.offsetFromUtc(), 0);
    EXPECT_EQ(moment->now.toString("yyyy-MM-ddTHH:mm:ss").toStdString(), c.now);
    EXPECT_EQ(moment->offset, c.offset);
  }
}

TEST(SunAnimationTime, AZeroDurationLeavesTheSunsAlone) {
  // No fraction of the span exists at zero duration, so the result is empty even though the time
  // is not zero.
  EXPECT_FALSE(sunAnimationMoment(SunKey{}, 1.0, 0.0));
}
