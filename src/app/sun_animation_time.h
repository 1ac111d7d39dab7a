#pragma once
// The date and time a sun shows at a moment of the sun animation: its
// record's start and end in UTC, interpolated by the animation's progress.

#include <QDateTime>

#include <cstdint>
#include <optional>

// One sun-animation record as the sun-animation commands fill it.
struct SunAnimationKey {
  uint32_t sunId = 0;
  int startDay = 1;
  int startMonth = 1;
  int startYear = 2000;
  int startHour = 0;
  int startMinute = 0;
  int startSecond = 0;
  int endDay = 1;
  int endMonth = 1;
  int endYear = 2000;
  int endHour = 0;
  int endMinute = 0;
  int endSecond = 0;
};

struct SunAnimationMoment {
  QDateTime now;       // UTC
  int64_t offset = 0;  // whole seconds from the start
};

// The moment at `time` of an animation lasting `duration` seconds; none for
// a duration of 0, which leaves the suns as they are.
std::optional<SunAnimationMoment> sunAnimationMoment(const SunAnimationKey& key, double time, double duration);
