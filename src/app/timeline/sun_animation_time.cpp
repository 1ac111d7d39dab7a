/*
 * Maps an animation time onto the whole-second span between a key's start and end dates; the
 * fraction isn't clamped, so times past the duration land after the end.
 */
#include "app/timeline/sun_animation_time.h"

#include <QTimeZone>

std::optional<SunAnimationMoment> sunAnimationMoment(const SunKey& key, double time, double duration) {
  if (duration == 0.0) return std::nullopt;
  const double fraction = time / duration;
  const QDateTime start(QDate(key.startYear, key.startMonth, key.startDay),
                        QTime(key.startHour, key.startMinute, key.startSecond), QTimeZone::utc());
  const QDateTime end(QDate(key.endYear, key.endMonth, key.endDay), QTime(key.endHour, key.endMinute, key.endSecond),
                      QTimeZone::utc());
  // The cast drops the fraction: 3600 seconds at time 1 of 7 gives 514.
  const auto offset = static_cast<int64_t>(static_cast<double>(start.secsTo(end)) * fraction);
  return SunAnimationMoment{start.addSecs(offset), offset};
}
