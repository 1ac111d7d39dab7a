/*
 * Checks how a light's properties become a sun: its time as a fraction of the universal day, its
 * transform in each position mode, whether it counts as infinite, and the date and time given to a
 * new sun. The fixture owns one light, whose properties the tests set before calling the free
 * functions on it.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "../../../tests/variant_values.h"
#include "kldx/lights/sun_light.h"
#include "kldx/lights/sun_sky/sun_position.h"
#include "light_test_host.h"

namespace {

using KUtils::Transform;
using KUtils::Vector;
namespace values = kldx::testing_values;

class SunLight : public testing::Test {
 protected:
  SunLight() : owner(kldx_test::lightScene(), -1, host), l(owner.light()) {}

  // The declaration order matters: owner is constructed with host, and l refers to the light
  // inside owner.
  kldx_test::LightHost host;
  kldx::LightPropertyOwner owner;
  kldx::Light& l;
};

TEST_F(SunLight, UniversalDayFraction) {
  struct Case {
    int hours, minutes, zone;
    bool summer;
    double fraction;
  };
  // The zone is an index, not an hour offset: 15 leaves the time alone, 17 takes off two hours and
  // 3 adds nine and a half. Summer time takes off one hour more. The fraction is not wrapped into
  // 0 to 1, so that a negative value can stand for the previous day.
  for (const Case c : {Case{12, 0, 17, false, 10.0 / 24}, Case{12, 0, 15, false, 0.5},
                       Case{6, 30, 3, false, (6.5 + 9.5) / 24}, Case{12, 0, 17, true, 9.0 / 24},
                       // Half past midnight in summer time is 23:30 of the day before.
                       Case{0, 30, 15, true, -0.5 / 24}}) {
    l.time->setValue(values::timeValue(c.hours, c.minutes, 0));
    l.time_zone->setValue(kldx::Variant(int32_t{c.zone}));
    l.daylight_saving_time->setValue(kldx::Variant(c.summer));
    EXPECT_NEAR(kldx::sunUniversalDayFraction(l), c.fraction, 1e-12) << c.hours << ":" << c.minutes;
  }
}

TEST_F(SunLight, TransformByPositionMode) {
  const Transform placed{{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {4, 5, 6}};
  const Vector up{0, 0, 2};
  l.altitude->setValue(values::floatValue(30));
  l.azimuth->setValue(values::floatValue(200));

  // Manual: the light's own transform.
  EXPECT_EQ(kldx::sunTransform(l, placed, up, true), placed);
  // Angles: the rotation about the normalised up vector, the offset kept.
  l.sun_position_mode->setValue(kldx::Variant(int32_t{1}));
  const Transform angled = kldx::sunTransform(l, placed, up, false);
  // The up vector passed in has length 2, yet the result must equal the one for the unit vector.
  EXPECT_EQ(angled.m, kldx::sunTransformFromAngles(30, 200, {0, 0, 1}));
  EXPECT_EQ(angled.offset, placed.offset);
  // Geolocation needs the sun-and-sky data.
  l.sun_position_mode->setValue(kldx::Variant(int32_t{2}));
  EXPECT_EQ(kldx::sunTransform(l, placed, up, false), placed);
  // The defaults: Sofia at noon of 2024-01-01, two hours east of Greenwich.
  const Transform located = kldx::sunTransform(l, placed, {0, 0, 1}, true);
  float altitude = 0, azimuth = 0;
  kldx::sunAnglesFromTransform(located, {0, 0, 1}, altitude, azimuth);
  EXPECT_NEAR(altitude, 24.008, 0.01);
  EXPECT_NEAR(azimuth, 172.518, 0.01);
  // Geolocation drops the offset {4, 5, 6} of the placed transform, whereas the angles mode above
  // keeps it.
  EXPECT_EQ(located.offset, (Vector{}));
  // A y-up sun puts the zenith on +y.
  const Transform yUp = kldx::sunTransform(l, placed, {0, 1, 0}, true);
  // The sine of 24 degrees is 0.407, just above the bound.
  EXPECT_GT(yUp.m.c2.y, 0.4f);
}

TEST_F(SunLight, InfiniteLights) {
  struct Case {
    int32_t type, decay;
    bool infinite;
  };
  // The second direct type is infinite without decay and finite with decay type 2, so the type
  // alone doesn't decide.
  for (const Case c : {Case{kldx::LightDirect, 0, true}, Case{kldx::LightSun, 0, true}, Case{kldx::LightDome, 0, true},
                       Case{kldx::LightDirectSecond, 0, true}, Case{kldx::LightDirectSecond, 2, false},
                       Case{kldx::LightOmni, 0, false}, Case{kldx::LightRectangle, 0, false}}) {
    l.type->setValue(kldx::Variant(c.type));
    l.decay_type->setValue(kldx::Variant(c.decay));
    EXPECT_EQ(kldx::isInfiniteLight(l), c.infinite) << c.type << " " << c.decay;
  }
}

TEST_F(SunLight, NewSunsTakeTheLocalDateAndTimeAsTheUsers) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 18;
  local.tm_hour = 1;
  local.tm_min = 8;
  local.tm_sec = 42;
  kldx::setSunDateTime(l, local);
  // std::tm counts months from 0 and years from 1900, so month 11 of year 126 must arrive as
  // December 2026.
  EXPECT_TRUE(l.date->value() == values::dateValue(18, 12, 2026));
  EXPECT_TRUE(l.time->value() == values::timeValue(1, 8, 42));
  EXPECT_TRUE(l.date->flags() & kldx::Property::Modified);
  EXPECT_TRUE(l.time->flags() & kldx::Property::Modified);
  // Altitude stays unmarked, which shows that the flags on date and time come from setSunDateTime
  // and not from the fixture.
  EXPECT_FALSE(l.altitude->flags() & kldx::Property::Modified);
}

TEST(SunLocalTime, IsTheCalendarsLocalTime) {
  const std::time_t before = std::time(nullptr);
  std::tm now = kldx::currentLocalTime();
  const std::time_t after = std::time(nullptr);
  // mktime reads the fields as local time, so the result must fall between the two clock readings,
  // even when a second ticks over in between.
  const std::time_t read = std::mktime(&now);
  EXPECT_GE(read, before);
  EXPECT_LE(read, after);
}

}  // namespace
