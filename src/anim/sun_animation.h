#pragma once
// The sun track's animation: suns whose date and time run from a start to
// an end over the animation's span.

#include <cstdint>
#include <vector>

#include "anim/animation.h"

// One animated sun: its object id, then the start and the end date and
// time.
struct SunKey {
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

class SunAnimation : public Animation {
  Q_OBJECT

 public:
  Q_INVOKABLE explicit SunAnimation(QObject* parent = nullptr) : Animation(parent) {}

  // No keys, no trims, an empty span.
  void reset() override;

  std::vector<SunKey> keys;
};

Q_DECLARE_METATYPE(SunAnimation*)
