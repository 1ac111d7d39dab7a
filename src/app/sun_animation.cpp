// The geographic sun animation: suns whose date and time run from a start
// to an end keyframe over the sun animation's span.
#include <algorithm>
#include <array>

#include "app/sun_animation_time.h"
#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"

namespace {

// The span of a sun animation when the scene offers no animation range.
constexpr double kDefaultSunAnimationSeconds = 10.0;
constexpr int kSunKeyframeStatusMs = 10000;

// The keyframe fields of one end of an entry, in the date and time's
// order.
using SunKeyField = int SunAnimationKey::*;
using SunKeyFields = std::array<SunKeyField, 6>;
constexpr SunKeyFields kSunStartFields{&SunAnimationKey::startDay,  &SunAnimationKey::startMonth,
                                       &SunAnimationKey::startYear, &SunAnimationKey::startHour,
                                       &SunAnimationKey::startMinute, &SunAnimationKey::startSecond};
constexpr SunKeyFields kSunEndFields{&SunAnimationKey::endDay,  &SunAnimationKey::endMonth,
                                     &SunAnimationKey::endYear, &SunAnimationKey::endHour,
                                     &SunAnimationKey::endMinute, &SunAnimationKey::endSecond};

void setSunKeyframe(SunAnimationKey& key, const SunKeyFields& fields, const ViewportRendering::SunDateTime& when) {
  const std::array<int, 6> values{when.day, when.month, when.year, when.hour, when.minute, when.second};
  for (size_t i = 0; i < fields.size(); ++i) key.*fields[i] = values[i];
}

}  // namespace

void TirselApp::onSunGeoAnimationToggled(int32_t sunUid, bool enabled) {
  const auto entry = std::find_if(sunAnimationKeys.begin(), sunAnimationKeys.end(),
                                  [sunUid](const SunAnimationKey& key) { return key.sunId == static_cast<uint32_t>(sunUid); });
  if (enabled) {
    const std::optional<ViewportRendering::SunDateTime> now = renderer->sunDateTime(sunUid);
    if (entry != sunAnimationKeys.end() || !now) return;
    SunAnimationKey key;
    key.sunId = static_cast<uint32_t>(sunUid);
    setSunKeyframe(key, kSunStartFields, *now);
    setSunKeyframe(key, kSunEndFields, *now);
    sunAnimationKeys.push_back(key);
    // The first sun spans the scene's animation range; a scene without one
    // (or with an empty one) gets a span of its own from the range's start.
    if (sunAnimationKeys.size() == 1) {
      const std::optional<std::pair<double, double>> range = renderer->animationTimeRange();
      sunAnimationStart = range ? range->first : 0.0;
      const double length = range ? range->second - range->first : 0.0;
      sunAnimationSeconds = length == 0.0 ? kDefaultSunAnimationSeconds : length;
    }
    return;
  }
  if (entry == sunAnimationKeys.end()) return;
  // The last entry takes the removed one's place.
  *entry = sunAnimationKeys.back();
  sunAnimationKeys.pop_back();
  if (sunAnimationKeys.empty()) sunAnimationStart = sunAnimationSeconds = 0.0;
}

void TirselApp::onSunGeoAnimationUpdated(int32_t sunUid, bool startKeyframe) {
  const auto entry = std::find_if(sunAnimationKeys.begin(), sunAnimationKeys.end(),
                                  [sunUid](const SunAnimationKey& key) { return key.sunId == static_cast<uint32_t>(sunUid); });
  const std::optional<ViewportRendering::SunDateTime> now = renderer->sunDateTime(sunUid);
  if (entry == sunAnimationKeys.end() || !now) return;
  setSunKeyframe(*entry, startKeyframe ? kSunStartFields : kSunEndFields, *now);
  if (mainWindow) mainWindow->showStatusMessage(tr("Sun keyframe set"), kSunKeyframeStatusMs);
}

void TirselApp::onSunAnimationTime(double time) {
  for (const SunAnimationKey& key : sunAnimationKeys) {
    const auto id = static_cast<int32_t>(key.sunId);
    // A sun no longer in the scene is skipped.
    if (!renderer->sunDateTime(id)) continue;
    // The keyframes stand at the span's ends, which begins at the range's
    // start.
    const std::optional<SunAnimationMoment> moment =
        sunAnimationMoment(key, time - sunAnimationStart, sunAnimationSeconds);
    if (!moment) continue;
    const QDate date = moment->now.date();
    const QTime clock = moment->now.time();
    renderer->setSunDateTime(id, {date.day(), date.month(), date.year(), clock.hour(), clock.minute(), clock.second()});
  }
}
