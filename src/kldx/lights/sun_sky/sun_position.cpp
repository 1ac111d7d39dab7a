/*
 * Converts between sun directions, angle pairs and transforms, and computes the sun's direction
 * from a date and place. sunAnglesFromTransform and sunTransformFromAngles share
 * frameFromUpVector, so they agree on where north and east lie. sunTransformFromGeolocation takes
 * its angles from computeSolarPosition and writes its axes directly for the two supported up
 * directions. Degrees are turned into radians just before the trigonometric calls.
 */
#include "sun_position.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <tuple>

#include "light_vector_math.h"

namespace kldx {
namespace {

using KUtils::Vector;

constexpr double kRadians = std::numbers::pi / 180;

// A unit vector perpendicular to v, from the larger of its two planes.
Vector perpendicular(const Vector& v) {
  // Dividing by the larger of the two lengths keeps the divisor above zero for any non-zero v,
  // even one along an axis.
  const float b = v.z * v.z + v.x * v.x;
  const float a = v.y * v.y + v.x * v.x;
  return b > a ? Vector{-v.z, 0, v.x} / std::sqrt(b) : Vector{v.y, -v.x, 0} / std::sqrt(a);
}

// floor rounds downwards, so negative angles wrap too: -30 becomes 330.
double reduce360(double degrees) { return degrees - 360.0 * std::floor(degrees / 360.0); }
double sinDeg(double d) { return std::sin(d * kRadians); }
double cosDeg(double d) { return std::cos(d * kRadians); }

}  // namespace

KUtils::Matrix frameFromUpVector(const Vector& up) {
  // The two common up axes get +x as east; perpendicular would give -x for z up. North, up x X, is
  // then +y for z up and -z for y up.
  const Vector x = (up == Vector{0, 0, 1} || up == Vector{0, 1, 0}) ? Vector{1, 0, 0} : perpendicular(up);
  return {x, normalizedIfSound(KUtils::cross(up, x)), up};
}

float sunAnglesFromTransform(const KUtils::Transform& transform, const Vector& up, float& altitude, float& azimuth) {
  KUtils::Matrix inverse = frameFromUpVector(up);
  inverse.makeInverse();
  const Vector l = inverse * transform.m.c2;
  const float length = KUtils::length(l);
  // A zero axis has no direction: it reads as the horizon.
  altitude = length > 0 ? static_cast<float>(std::asin(std::clamp(l.z / length, -1.0f, 1.0f)) / kRadians) : 0.0f;
  double p = std::atan2(l.y, l.x);
  if (p < 0) p += 2 * std::numbers::pi;
  // atan2 counts from east towards north, the azimuth from north towards east. East gives 450 - 0,
  // reduced to 90; north gives 450 - 90, reduced to 0.
  azimuth = static_cast<float>(450.0 - p / kRadians);
  if (azimuth >= 360.0f) azimuth -= 360.0f;
  return azimuth;
}

KUtils::Matrix sunTransformFromAngles(float altitude, float azimuth, const Vector& up) {
  const KUtils::Matrix f = frameFromUpVector(up);
  const auto alt = static_cast<float>(altitude * kRadians);
  const auto az = static_cast<float>(azimuth * kRadians);
  const Vector d = normalizedIfSound(f.c0 * (std::sin(az) * std::cos(alt)) + f.c1 * (std::cos(az) * std::cos(alt)) +
                                     f.c2 * std::sin(alt));
  // The angles fix just the z axis. The turn about it comes from perpendicular, so a transform's
  // original roll does not survive a trip through the angles.
  const Vector c0 = perpendicular(d);
  return {c0, KUtils::cross(d, c0), d};
}

SolarPosition computeSolarPosition(double longitude, double latitude, int year, int month, int day,
                                   double universalTime) {
  // In 64 bits: any date a file or a host sends stays defined.
  int64_t y = year;
  int64_t m = month;
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year.
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  // The Gregorian calendar starts on 1582-10-15; the comparison runs after
  // the shift above, so January and February of 1583 count as after it.
  const int64_t gregorian =
      std::make_tuple(y, m, int64_t{day}) > std::make_tuple(int64_t{1582}, int64_t{10}, int64_t{14}) ? y / 400 - y / 100 + 2
                                                                                                    : 0;
  const double years = y < 0 ? 365.25 * static_cast<double>(y) - 0.75 : 365.25 * static_cast<double>(y);
  // Days since the epoch J2000. For 2000-01-01 at 0.5, y is 1999 and m is 13: 730134 + 428 - 13 +
  // 1 + 0.5 + 1720994.5 - 2451545 gives 0.
  const double n = std::floor(years) + std::floor(30.6001 * static_cast<double>(m + 1)) + static_cast<double>(gregorian) +
                   day + universalTime + 1720994.5 - 2451545.0;

  const double meanLongitude = reduce360(280.461 + 0.9856474 * n);
  const double anomaly = reduce360(357.528 + 0.9856003 * n);
  const double lambda = meanLongitude + 1.915 * sinDeg(anomaly) + 0.020 * sinDeg(2 * anomaly);
  const double obliquity = 23.439 - 0.0000004 * n;

  // atan2 keeps the quadrant of lambda, which a plain arctangent of the ratio would lose.
  const double rightAscension =
      reduce360(std::atan2(cosDeg(obliquity) * sinDeg(lambda), cosDeg(lambda)) / kRadians);
  const double declination = std::asin(sinDeg(obliquity) * sinDeg(lambda)) / kRadians;
  // Longitude is added, so it counts positive towards the east.
  const double sidereal = reduce360(280.46061837 + 360.98564736629 * n + longitude);
  const double hourAngle = reduce360(sidereal - rightAscension);

  const double h = std::asin(cosDeg(latitude) * cosDeg(declination) * cosDeg(hourAngle) +
                             sinDeg(latitude) * sinDeg(declination)) /
                   kRadians;
  // Both arguments carry the factor cos(latitude) * cos(h), which atan2 cancels. An hour angle
  // between 0 and 180 makes the first one negative and puts the sun in the west.
  const double azimuth = reduce360(std::atan2(-cosDeg(declination) * cosDeg(latitude) * sinDeg(hourAngle),
                                              sinDeg(declination) - sinDeg(h) * sinDeg(latitude)) /
                                   kRadians);
  // The formula yields arcminutes, hence the division by 60. At h = 0 it adds about 29 of them, or
  // 0.48 degrees.
  const double refraction = 1.02 / std::tan((h + 10.3 / (h + 5.11)) * kRadians) / 60;
  return {h + refraction, azimuth};
}

KUtils::Transform sunTransformFromGeolocation(bool zUp, double northOffset, double longitude, double latitude,
                                              int year, int month, int day, double universalTime) {
  const SolarPosition sun = computeSolarPosition(longitude, latitude, year, month, day, universalTime);
  const double a = sun.azimuth + northOffset;
  const auto sa = static_cast<float>(sinDeg(a)), ca = static_cast<float>(cosDeg(a));
  const auto sh = static_cast<float>(sinDeg(sun.altitude)), ch = static_cast<float>(cosDeg(sun.altitude));
  KUtils::Transform t;
  if (zUp) {
    t.m.c2 = {sa * ch, ca * ch, sh};
    // The x axis is kept horizontal and at right angles to c2, so the cross product below
    // completes an orthonormal right-handed frame.
    t.m.c0 = {ca, -sa, 0};
  } else {
    t.m.c2 = {sa * ch, sh, -ca * ch};
    t.m.c0 = {-ca, 0, -sa};
  }
  t.m.c1 = KUtils::cross(t.m.c2, t.m.c0);
  return t;
}

}  // namespace kldx
