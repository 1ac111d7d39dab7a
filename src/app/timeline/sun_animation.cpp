// The geographic sun animation: suns whose date and time run from a start
// to an end keyframe over the sun animation's span.
#include <algorithm>
#include <array>

#include "app/timeline/animation_tracks.h"
#include "app/timeline/app_timeline.h"
#include "app/timeline/sun_animation_time.h"
#include "app/tirsel_app.h"
#include "gui/main_window/tirsel_main_window.h"

namespace {

// The span of a sun animation when the scene offers no animation range.
constexpr double kDefaultSunAnimationSeconds = 10.0;
constexpr int kSunKeyframeStatusMs = 10000;

// The keyframe fields of one end of an entry, in the date and time's
// order.
using SunKeyField = int SunKey::*;
using SunKeyFields = std::array<SunKeyField, 6>;
constexpr SunKeyFields kSunStartFields{&SunKey::startDay,  &SunKey::startMonth,
                                       &SunKey::startYear, &SunKey::startHour,
                                       &SunKey::startMinute, &SunKey::startSecond};
constexpr SunKeyFields kSunEndFields{&SunKey::endDay,  &SunKey::endMonth,
                                     &SunKey::endYear, &SunKey::endHour,
                                     &SunKey::endMinute, &SunKey::endSecond};

void setSunKeyframe(SunKey& key, const SunKeyFields& fields, const ViewportRendering::SunDateTime& when) {
  const std::array<int, 6> values{when.day, when.month, when.year, when.hour, when.minute, when.second};
  for (size_t i = 0; i < fields.size(); ++i) key.*fields[i] = values[i];
}

}  // namespace

void AppTimeline::onSunGeoAnimationToggled(int32_t sunUid, bool enabled) {
  ViewportRendering* renderer = app.viewportRenderer();
  SunAnimation& sun = *tracks->sunAnimation;
  std::vector<SunKey>& keys = sun.keys;
  const auto entry = std::find_if(keys.begin(), keys.end(),
                                  [sunUid](const SunKey& key) { return key.sunId == static_cast<uint32_t>(sunUid); });
  if (enabled) {
    const std::optional<ViewportRendering::SunDateTime> now = renderer->sunDateTime(sunUid);
    if (entry != keys.end() || !now) return;
    SunKey key;
    key.sunId = static_cast<uint32_t>(sunUid);
    setSunKeyframe(key, kSunStartFields, *now);
    setSunKeyframe(key, kSunEndFields, *now);
    keys.push_back(key);
    // The first sun spans the scene's animation range; a scene without one
    // (or with an empty one) gets a span of its own from the range's start.
    if (keys.size() == 1) {
      const std::optional<std::pair<double, double>> range = renderer->animationTimeRange();
      const double length = range ? range->second - range->first : 0.0;
      sun.setSpan(range ? range->first : 0.0, length == 0.0 ? kDefaultSunAnimationSeconds : length);
    }
    return;
  }
  if (entry == keys.end()) return;
  // The last entry takes the removed one's place.
  *entry = keys.back();
  keys.pop_back();
  if (keys.empty()) tracks->resetSun();
}

void AppTimeline::onSunGeoAnimationUpdated(int32_t sunUid, bool startKeyframe) {
  std::vector<SunKey>& keys = tracks->sunAnimation->keys;
  const auto entry = std::find_if(keys.begin(), keys.end(),
                                  [sunUid](const SunKey& key) { return key.sunId == static_cast<uint32_t>(sunUid); });
  const std::optional<ViewportRendering::SunDateTime> now = app.viewportRenderer()->sunDateTime(sunUid);
  if (entry == keys.end() || !now) return;
  setSunKeyframe(*entry, startKeyframe ? kSunStartFields : kSunEndFields, *now);
  if (TirselMainWindow* window = app.window())
    window->showStatusMessage(TirselApp::tr("Sun keyframe set"), kSunKeyframeStatusMs);
}

void AppTimeline::onSunAnimationTime(double time) {
  ViewportRendering* renderer = app.viewportRenderer();
  const SunAnimation& sun = *tracks->sunAnimation;
  for (const SunKey& key : sun.keys) {
    const auto id = static_cast<int32_t>(key.sunId);
    // A sun no longer in the scene is skipped.
    if (!renderer->sunDateTime(id)) continue;
    // The keyframes stand at the span's ends, which begins at the range's
    // start.
    const std::optional<SunAnimationMoment> moment =
        sunAnimationMoment(key, time - sun.start(), sun.duration());
    if (!moment) continue;
    const QDate date = moment->now.date();
    const QTime clock = moment->now.time();
    renderer->setSunDateTime(id, {date.day(), date.month(), date.year(), clock.hour(), clock.minute(), clock.second()});
  }
}
