// The geographic sun animation: suns whose date and time run from a start
// to an end keyframe over the sun animation's span.
#include <algorithm>

#include "app/sun_animation_time.h"
#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"

namespace {

// The span of a sun animation when the scene offers no animation range.
constexpr double kDefaultSunAnimationSeconds = 10.0;
constexpr int kSunKeyframeStatusMs = 10000;

void setSunStart(SunAnimationKey& key, const ViewportRendering::SunDateTime& when) {
  key.startDay = when.day;
  key.startMonth = when.month;
  key.startYear = when.year;
  key.startHour = when.hour;
  key.startMinute = when.minute;
  key.startSecond = when.second;
}

void setSunEnd(SunAnimationKey& key, const ViewportRendering::SunDateTime& when) {
  key.endDay = when.day;
  key.endMonth = when.month;
  key.endYear = when.year;
  key.endHour = when.hour;
  key.endMinute = when.minute;
  key.endSecond = when.second;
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
    setSunStart(key, *now);
    setSunEnd(key, *now);
    sunAnimationKeys.push_back(key);
    // The renderer offers no scene animation range: the first sun gets the
    // span of a scene without one.
    if (sunAnimationKeys.size() == 1) sunAnimationSeconds = kDefaultSunAnimationSeconds;
    return;
  }
  if (entry == sunAnimationKeys.end()) return;
  // The last entry takes the removed one's place.
  *entry = sunAnimationKeys.back();
  sunAnimationKeys.pop_back();
  if (sunAnimationKeys.empty()) sunAnimationSeconds = 0.0;
}

void TirselApp::onSunGeoAnimationUpdated(int32_t sunUid, bool startKeyframe) {
  const auto entry = std::find_if(sunAnimationKeys.begin(), sunAnimationKeys.end(),
                                  [sunUid](const SunAnimationKey& key) { return key.sunId == static_cast<uint32_t>(sunUid); });
  const std::optional<ViewportRendering::SunDateTime> now = renderer->sunDateTime(sunUid);
  if (entry == sunAnimationKeys.end() || !now) return;
  if (startKeyframe)
    setSunStart(*entry, *now);
  else
    setSunEnd(*entry, *now);
  if (mainWindow) mainWindow->showStatusMessage(tr("Sun keyframe set"), kSunKeyframeStatusMs);
}

void TirselApp::onSunAnimationTime(double time) {
  for (const SunAnimationKey& key : sunAnimationKeys) {
    const auto id = static_cast<int32_t>(key.sunId);
    // A sun no longer in the scene is skipped.
    if (!renderer->sunDateTime(id)) continue;
    const std::optional<SunAnimationMoment> moment = sunAnimationMoment(key, time, sunAnimationSeconds);
    if (!moment) continue;
    const QDate date = moment->now.date();
    const QTime clock = moment->now.time();
    renderer->setSunDateTime(id, {date.day(), date.month(), date.year(), clock.hour(), clock.minute(), clock.second()});
  }
}
