/*
 * Derives a sun's day fraction and transform from its light properties, stamps a calendar time
 * onto a light, and tells infinite lights from local ones. The geolocation modes feed the day
 * fraction, together with date and place, into the sun's transform.
 */
#include "sun_light.h"

#include <mutex>
#include <utility>

#include "kldx/lights/sun_sky/light_vector_math.h"
#include "kldx/lights/sun_sky/sun_position.h"

namespace kldx {

double sunUniversalDayFraction(const Light& light) {
  const Time& t = light.time->value().asTime();
  // Summer time is an hour ahead: 00:30 local is 23:30 of the day before,
  // so the fraction stays negative rather than wrapping to the same date.
  const int hours = t.hours - (light.daylight_saving_time->value().asBool() ? 1 : 0);
  const int zone = light.time_zone->value().asInt();
  // A zone index outside the table counts as offset 0. With an offset of 2, 12:00 without summer
  // time gives 12/24 - 2/24, about 0.417.
  const double offset = zone >= 0 && zone < kTimeZoneCount ? kTimeZones[zone].offsetHours : 0.0;
  return (hours + t.minutes / 60.0 + t.seconds / 3600.0) / 24.0 - offset / 24.0;
}

KUtils::Transform sunTransform(const Light& light, const KUtils::Transform& transform, const KUtils::Vector& up,
                               bool hasSunSkyData) {
  const int32_t mode = light.sun_position_mode->value().asInt();
  KUtils::Transform result = transform;
  if (mode == 1) {
    // Only the matrix is replaced here, so the rest of `transform` carries over; the geolocation
    // branch replaces the whole result.
    result.m = sunTransformFromAngles(light.altitude->value().asFloat(), light.azimuth->value().asFloat(),
                                      normalizedIfSound(up));
  } else if ((mode == 2 || mode == 3) && hasSunSkyData) {
    const GeoCoords& place = light.geo_coordinates->value().asGeoCoords();  // latitude, longitude
    const Date& date = light.date->value().asDate();
    // Longitude goes in before latitude, the reverse of the stored pair. A negative day fraction
    // is passed along with the unchanged date.
    result = sunTransformFromGeolocation(up.z == 1.0f, light.north_offset->value().asFloat(), place.second,
                                         place.first, date.year, date.month, date.day,
                                         sunUniversalDayFraction(light));
  }
  return result;
}

std::tm currentLocalTime() {
  static std::mutex lock;
  const std::lock_guard<std::mutex> hold(lock);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

void setSunDateTime(Light& light, const std::tm& local) {
  Variant date;
  date.resetType(Variant::Type::Date);
  // std::tm counts months from 0 and years from 1900: a tm_mon of 2 and a tm_year of 124 become
  // March 2024.
  date.asDate() = {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
  Variant time;
  time.resetType(Variant::Type::Time);
  time.asTime() = {local.tm_hour, local.tm_min, local.tm_sec};
  for (auto [property, value] : {std::pair{light.date, &date}, std::pair{light.time, &time}}) {
    property->setValue(*value);
    // The flag is added to the existing ones, which stay set.
    property->setFlags(property->flags() | Property::Modified);
  }
}

bool isInfiniteLight(const Light& light) {
  switch (light.type->value().asInt()) {
    case LightDirect:
    case LightDome:
    case LightSun:
      return true;
    case LightDirectSecond:
      return light.decay_type->value().asInt() == 0;
    default:
      return false;
  }
}

}  // namespace kldx
