// The geographic sun animation's entries on a renderer double with two
// suns: switching on and off, keyframes, and the moments each time hands
// the suns.
#include <gtest/gtest.h>

#include <map>

#include "app_fixture.h"

namespace {

// Lights 3 and 5 are suns with a date and time; every other id is no light.
struct SunAnimationRenderer : FakeRenderer {
  using FakeRenderer::FakeRenderer;
  std::optional<SunDateTime> sunDateTime(int32_t id) const override {
    const auto found = suns.find(id);
    if (found == suns.end()) return std::nullopt;
    return found->second;
  }
  void setSunDateTime(int32_t id, const SunDateTime& when) override {
    suns[id] = when;
    ++sets;
  }
  std::optional<std::pair<double, double>> animationTimeRange() const override { return range; }
  std::map<int32_t, SunDateTime> suns{{3, {21, 6, 2024, 6, 0, 0}}, {5, {1, 1, 2025, 12, 0, 0}}};
  int sets = 0;
  std::optional<std::pair<double, double>> range;
};

class SunAnimationTest : public AppTest {
 protected:
  TirselApp& start() {
    auto made = std::make_unique<SunAnimationRenderer>(calls);
    suns = made.get();
    return makeAppOn(std::move(made));
  }
  SunAnimationRenderer* suns = nullptr;
};

}  // namespace

TEST_F(SunAnimationTest, TheSameSunSwitchedOnTwiceKeepsOneEntryAndTheSpanIsTenSeconds) {
  TirselApp& application = start();
  application.onSunGeoAnimationToggled(3, true);
  application.onSunGeoAnimationToggled(3, true);
  application.onSunGeoAnimationToggled(7, true);  // no light
  ASSERT_EQ(application.sunAnimationEntries().size(), 1u);
  const SunKey& key = application.sunAnimationEntries()[0];
  EXPECT_EQ(key.sunId, 3u);
  EXPECT_EQ(key.startDay, 21);
  EXPECT_EQ(key.endDay, 21);
  EXPECT_EQ(key.startHour, 6);
  EXPECT_DOUBLE_EQ(application.sunAnimationDuration(), 10.0);
  // Switching off one that has none changes nothing; the last switched off
  // resets the animation.
  application.onSunGeoAnimationToggled(5, false);
  EXPECT_EQ(application.sunAnimationEntries().size(), 1u);
  application.onSunGeoAnimationToggled(5, true);
  application.onSunGeoAnimationToggled(3, false);
  ASSERT_EQ(application.sunAnimationEntries().size(), 1u);
  EXPECT_EQ(application.sunAnimationEntries()[0].sunId, 5u);
  application.onSunGeoAnimationToggled(5, false);
  EXPECT_TRUE(application.sunAnimationEntries().empty());
  EXPECT_DOUBLE_EQ(application.sunAnimationDuration(), 0.0);
}

// From 06:00 to 18:00 of the same day: a quarter of the span is 09:00;
// a sun gone from the scene is skipped.
TEST_F(SunAnimationTest, EachTimeGivesTheListedSunsTheirMomentBetweenTheKeyframes) {
  TirselApp& application = start();
  application.onSunGeoAnimationToggled(3, true);
  suns->suns[3].hour = 18;
  application.onSunGeoAnimationUpdated(3, false);
  EXPECT_EQ(application.statusText(), "Sun keyframe set");
  application.onSunGeoAnimationToggled(5, true);
  suns->sets = 0;
  application.onSunAnimationTime(2.5);
  EXPECT_EQ(suns->suns[3].hour, 9);
  EXPECT_EQ(suns->suns[3].day, 21);
  // Sun 5's keyframes are equal: it stays.
  EXPECT_EQ(suns->suns[5].hour, 12);
  EXPECT_EQ(suns->sets, 2);
  application.onSunAnimationTime(10.0);
  EXPECT_EQ(suns->suns[3].hour, 18);

  suns->suns.erase(5);
  suns->sets = 0;
  application.onSunAnimationTime(5.0);
  EXPECT_EQ(suns->sets, 1);
  EXPECT_EQ(suns->suns[3].hour, 12);
  application.closeScene();
  EXPECT_TRUE(application.sunAnimationEntries().empty());
}

// The first sun spans the scene's animation range from its start; an empty
// range or none gives 10 s. The keyframes stand at the span's ends.
TEST_F(SunAnimationTest, TheFirstSunSpansTheScenesAnimationRangeFromItsStart) {
  struct SunSpanCase {
    std::optional<std::pair<double, double>> range;
    double start;
    double duration;
  };
  const SunSpanCase cases[] = {
      {std::nullopt, 0.0, 10.0},
      {std::pair{2.0, 2.0}, 2.0, 10.0},
      {std::pair{4.0, 28.0}, 4.0, 24.0},
  };
  for (const SunSpanCase& c : cases) {
    TirselApp& application = start();
    suns->range = c.range;
    application.onSunGeoAnimationToggled(3, true);
    suns->suns[3].hour = 18;
    application.onSunGeoAnimationUpdated(3, false);
    EXPECT_DOUBLE_EQ(application.sunAnimationSpanStart(), c.start);
    EXPECT_DOUBLE_EQ(application.sunAnimationDuration(), c.duration);
    // A later range does not move the span of a running animation.
    suns->range = std::pair{100.0, 101.0};
    application.onSunGeoAnimationToggled(5, true);
    EXPECT_DOUBLE_EQ(application.sunAnimationDuration(), c.duration);
    application.onSunAnimationTime(c.start);
    EXPECT_EQ(suns->suns[3].hour, 6);
    application.onSunAnimationTime(c.start + c.duration / 2.0);
    EXPECT_EQ(suns->suns[3].hour, 12);
    application.onSunAnimationTime(c.start + c.duration);
    EXPECT_EQ(suns->suns[3].hour, 18);
  }
}
