#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kldx/lights/sun_sky/sun_position.h"

namespace {

using KUtils::Matrix;
using KUtils::Transform;
using KUtils::Vector;

constexpr Vector kZUp{0, 0, 1};
constexpr Vector kYUp{0, 1, 0};

void expectSunNear(const Vector& a, const Vector& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

Transform withZAxis(const Vector& z) {
  Transform t;
  t.m = Matrix::identity();
  t.m.c2 = z;
  return t;
}

TEST(SunPosition, FramesOfTheTwoSceneUpAxes) {
  const Matrix z = kldx::frameFromUpVector(kZUp);
  EXPECT_EQ(z, Matrix::identity());
  const Matrix y = kldx::frameFromUpVector(kYUp);
  EXPECT_EQ(y.c0, (Vector{1, 0, 0}));
  EXPECT_EQ(y.c1, (Vector{0, 0, -1}));
  EXPECT_EQ(y.c2, kYUp);
}

TEST(SunPosition, FramesOfOtherUpVectorsAreOrthonormal) {
  for (const Vector up : {Vector{1, 0, 0}, Vector{0, 0, -1}, Vector{0.6f, 0.8f, 0}, Vector{0.48f, -0.6f, 0.64f}}) {
    const Matrix f = kldx::frameFromUpVector(up);
    EXPECT_NEAR(KUtils::length(f.c0), 1, 1e-6);
    EXPECT_NEAR(KUtils::length(f.c1), 1, 1e-6);
    EXPECT_NEAR(KUtils::dot(f.c0, up), 0, 1e-6);
    EXPECT_NEAR(KUtils::dot(f.c1, up), 0, 1e-6);
    EXPECT_NEAR(KUtils::dot(f.c0, f.c1), 0, 1e-6);
    EXPECT_EQ(f.c2, up);
    expectSunNear(KUtils::cross(up, f.c0), f.c1);
  }
}

struct AngleCase {
  Vector up;
  Vector zAxis;
  float altitude;
  float azimuth;
};

class SunAngles : public testing::TestWithParam<AngleCase> {};

TEST_P(SunAngles, ReadBackFromTheZAxis) {
  const AngleCase& c = GetParam();
  float altitude = -1, azimuth = -1;
  const float returned = kldx::sunAnglesFromTransform(withZAxis(c.zAxis), c.up, altitude, azimuth);
  EXPECT_NEAR(altitude, c.altitude, 1e-3);
  EXPECT_NEAR(azimuth, c.azimuth, 1e-3);
  EXPECT_EQ(returned, azimuth);
}

INSTANTIATE_TEST_SUITE_P(
    Axes, SunAngles,
    testing::Values(AngleCase{kZUp, {0, 1, 0}, 0, 0}, AngleCase{kZUp, {1, 0, 0}, 0, 90},
                    // At the zenith atan2(0, 0) is 0, which reads as 90.
                    AngleCase{kZUp, {0, 0, 1}, 90, 90}, AngleCase{kZUp, {0, 0.7071068f, 0.7071068f}, 45, 0},
                    AngleCase{kZUp, {0, 2, 0}, 0, 0}, AngleCase{kZUp, {-3, 0, 0}, 0, 270},
                    AngleCase{kZUp, {0, -1, -1}, -45, 180}, AngleCase{kYUp, {0, 0, -1}, 0, 0},
                    AngleCase{kYUp, {1, 0, 0}, 0, 90}, AngleCase{kYUp, {0, 5, 0}, 90, 90},
                    // A degenerate axis reads as the horizon instead of NaN.
                    AngleCase{kZUp, {0, 0, 0}, 0, 90}));

TEST(SunPosition, AnglesGiveTheDefaultSunsDirection) {
  expectSunNear(kldx::sunTransformFromAngles(45, 0, kZUp).c2, {0, 0.7071068f, 0.7071068f});
  expectSunNear(kldx::sunTransformFromAngles(45, 0, kYUp).c2, {0, 0.7071068f, -0.7071068f});
}

// Angles to a transform and back, for unit up vectors of every kind.
TEST(SunPosition, AnglesRoundTrip) {
  for (const Vector up : {kZUp, kYUp, Vector{1, 0, 0}, Vector{0.6f, 0, 0.8f}}) {
    for (const float altitude : {-60.0f, 0.0f, 10.0f, 45.0f, 89.0f}) {
      for (const float azimuth : {0.0f, 30.0f, 135.0f, 200.0f, 359.0f}) {
        const Matrix m = kldx::sunTransformFromAngles(altitude, azimuth, up);
        // Orthonormal and right-handed.
        EXPECT_NEAR(KUtils::determinant(m), 1, 1e-5);
        EXPECT_NEAR(KUtils::dot(m.c0, m.c2), 0, 1e-6);
        Transform t;
        t.m = m;
        float a = 0, z = 0;
        kldx::sunAnglesFromTransform(t, up, a, z);
        EXPECT_NEAR(a, altitude, 2e-3) << up.x << up.y << up.z << " " << altitude << " " << azimuth;
        EXPECT_NEAR(std::remainder(z - azimuth, 360.0f), 0, 2e-3) << altitude << " " << azimuth;
      }
    }
  }
}

// Solar positions against almanac figures: the declination is about
// +23.44 degrees at the June solstice, -23.44 at the December one and 0 at
// the March equinox, and local noon in 2000 falls within minutes of 12:00 UT
// at Greenwich.
struct SolarCase {
  const char* name;
  double longitude, latitude;
  int year, month, day;
  double t;
  double altitude, azimuth, tolerance;
};

class SolarPosition : public testing::TestWithParam<SolarCase> {};

TEST_P(SolarPosition, MatchesTheAlmanac) {
  const SolarCase& c = GetParam();
  const kldx::SolarPosition p =
      kldx::computeSolarPosition(c.longitude, c.latitude, c.year, c.month, c.day, c.t);
  EXPECT_NEAR(p.altitude, c.altitude, c.tolerance);
  EXPECT_NEAR(p.azimuth, c.azimuth, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Places, SolarPosition,
    testing::Values(
        // Noon altitude 90 - 51.5 + 23.44, due south.
        SolarCase{"LondonJuneNoon", 0, 51.5, 2000, 6, 21, 0.5, 61.95, 179.1, 0.05},
        // 90 - 51.5 - 23.44 plus 0.06 of refraction; the sun crossed the
        // meridian 1.6 minutes earlier, 0.4 degrees of hour angle.
        SolarCase{"LondonDecemberNoon", 0, 51.5, 2000, 12, 21, 0.5, 15.12, 180.4, 0.1},
        // Fifteen degrees east, one hour earlier: the same sky.
        SolarCase{"LondonJuneNoonEast", 15, 51.5, 2000, 6, 21, 0.5 - 1.0 / 24, 61.95, 179.1, 0.05},
        // The sun a little north-east of the zenith, eight minutes before
        // local noon.
        SolarCase{"EquatorEquinoxNoon", 0, 0, 2000, 3, 20, 0.5, 88.15, 87.66, 0.05},
        // The Southern hemisphere's winter noon: due north.
        SolarCase{"SydneyJuneNoon", 151.2, -33.87, 2000, 6, 21, 0.5 - 151.2 / 360, 32.75, 0.4, 0.5},
        // The default sun: Sofia on 2024-01-01 at 12:00 at GMT+2.
        SolarCase{"SofiaNewYear", 23.395, 42.65, 2024, 1, 1, 10.0 / 24, 24.008, 172.518, 0.01}),
    [](const testing::TestParamInfo<SolarCase>& info) { return std::string(info.param.name); });

TEST(SolarPositionPolar, AltitudeAtThePoleIsTheDeclinationAllDay) {
  // Refraction adds about 0.04 degrees at 23 degrees.
  for (const double t : {0.1, 0.5, 0.9}) {
    EXPECT_NEAR(kldx::computeSolarPosition(0, 90, 2000, 6, 21, t).altitude, 23.44 + 0.04, 0.05) << t;
  }
}

// Consecutive days are one day apart, across month ends, the January and
// February shift and the start of the Gregorian calendar (1582-10-04 was
// followed by 1582-10-15).
TEST(SolarPositionCalendar, ConsecutiveDaysAreOneDayApart) {
  struct Pair {
    int year, month, day;  // the later date, at t
    int year0, month0, day0;  // the day before it, at t + 1
  };
  for (const Pair p : {Pair{2001, 3, 1, 2001, 2, 28}, Pair{2000, 3, 1, 2000, 2, 29}, Pair{2000, 1, 1, 1999, 12, 31},
                       Pair{1582, 10, 15, 1582, 10, 4}, Pair{1582, 11, 1, 1582, 10, 31},
                       Pair{1582, 12, 1, 1582, 11, 30}, Pair{1583, 1, 1, 1582, 12, 31},
                       Pair{1583, 3, 1, 1583, 2, 28}}) {
    const auto later = kldx::computeSolarPosition(10, 40, p.year, p.month, p.day, 0.3);
    const auto before = kldx::computeSolarPosition(10, 40, p.year0, p.month0, p.day0, 1.3);
    EXPECT_NEAR(later.altitude, before.altitude, 1e-6) << p.year << "-" << p.month << "-" << p.day;
    EXPECT_NEAR(later.azimuth, before.azimuth, 1e-6) << p.year << "-" << p.month << "-" << p.day;
  }
}

// Dates at the ends of the integer range (a file or a host may send any)
// give a position in range without overflowing the calendar arithmetic.
TEST(SolarPositionCalendar, ExtremeDatesGiveAPositionInRange) {
  constexpr int kMin = std::numeric_limits<int>::min();
  constexpr int kMax = std::numeric_limits<int>::max();
  struct Date {
    int year, month, day;
  };
  for (const Date d : {Date{kMin, 1, 1}, Date{kMax, 12, 31}, Date{2000, kMin, kMin}, Date{2000, kMax, kMax},
                       Date{kMin, kMin, kMin}, Date{kMax, kMax, kMax}}) {
    const kldx::SolarPosition sun = kldx::computeSolarPosition(10, 40, d.year, d.month, d.day, 0.5);
    EXPECT_TRUE(sun.altitude >= -91 && sun.altitude <= 91) << d.year << " " << d.month << " " << d.day;
    EXPECT_TRUE(sun.azimuth >= 0 && sun.azimuth < 360) << d.year << " " << d.month << " " << d.day;
  }
}

TEST(SunPosition, GeolocationAgreesWithTheReadBack) {
  struct Case {
    bool zUp;
    Vector up;
    double northOffset;
  };
  for (const Case c : {Case{true, kZUp, 0}, Case{true, kZUp, 30}, Case{false, kYUp, 0}, Case{false, kYUp, -75}}) {
    for (const double t : {0.3, 0.5, 0.7}) {
      const Transform sun = kldx::sunTransformFromGeolocation(c.zUp, c.northOffset, 23.395, 42.65, 2024, 6, 1, t);
      const kldx::SolarPosition expected = kldx::computeSolarPosition(23.395, 42.65, 2024, 6, 1, t);
      EXPECT_EQ(sun.offset, (Vector{}));
      EXPECT_NEAR(KUtils::determinant(sun.m), 1, 1e-5);
      EXPECT_NEAR(KUtils::dot(sun.m.c0, sun.m.c2), 0, 1e-6);
      float altitude = 0, azimuth = 0;
      kldx::sunAnglesFromTransform(sun, c.up, altitude, azimuth);
      EXPECT_NEAR(altitude, expected.altitude, 1e-3);
      EXPECT_NEAR(std::remainder(azimuth - (expected.azimuth + c.northOffset), 360.0), 0, 1e-3);
    }
  }
}

}  // namespace
