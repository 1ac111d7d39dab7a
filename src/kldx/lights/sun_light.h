#pragma once
// What a light's properties say about it as a sun, and whether it lights
// the scene from infinitely far away.

#include <ctime>

#include "light_properties.h"
#include "kutils/maths/vector.h"

namespace kldx {

// The sun every scene starts with, told apart from the scene's own by name.
inline constexpr const char* kDefaultSunName = "Pellorn Default Sun";

// Universal Time as a fraction of a day from the light's `time`,
// `time_zone` and `daylight_saving_time`; times before the zone's midnight
// come out negative, on the day before.
double sunUniversalDayFraction(const Light& light);

// The sun's transform: `transform` itself in manual mode, its matrix turned
// to `altitude` and `azimuth` about the normalised `up` in angle mode, and
// the place and time's transform in the geolocation modes once the light
// has its sun-and-sky data.
KUtils::Transform sunTransform(const Light& light, const KUtils::Transform& transform, const KUtils::Vector& up,
                               bool hasSunSkyData);

// The local date and time now, read under a process-wide lock.
std::tm currentLocalTime();

// Gives a new sun the date and time `local` (a calendar time as localtime_r
// fills it), marked as the user's so that reloads keep them.
void setSunDateTime(Light& light, const std::tm& local);

// Direct and sun lights, domes, and direct lights of the second family
// without decay.
bool isInfiniteLight(const Light& light);

}  // namespace kldx
