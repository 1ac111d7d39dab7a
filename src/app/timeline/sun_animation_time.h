#pragma once
// The date and time a sun shows at a moment of the sun animation: its
// record's start and end in UTC, interpolated by the animation's progress.

#include <QDateTime>

#include <cstdint>
#include <optional>

#include "anim/sun_animation.h"

struct SunAnimationMoment {
  QDateTime now;       // UTC
  int64_t offset = 0;  // whole seconds from the start
};

// The moment at `time` of an animation lasting `duration` seconds; none for
// a duration of 0, which leaves the suns as they are.
std::optional<SunAnimationMoment> sunAnimationMoment(const SunKey& key, double time, double duration);
