#pragma once
// Conversions between a sun light's transform and the angles the user
// edits, and the sun's place in the sky for a place, a date and a time.
// Angles are in degrees. The sun's direction is the z axis of its transform
// and points from the scene towards the sun; the azimuth runs from the
// frame's north (y) axis towards its east (x) axis.

#include "kutils/maths/vector.h"

namespace kldx {

// Columns X, Y = up x X, and `up` itself (not normalised).
KUtils::Matrix frameFromUpVector(const KUtils::Vector& up);

// Altitude and azimuth of the transform's z axis in the frame of `up`; the
// azimuth is also returned. Only the matrix is read, at any scale.
float sunAnglesFromTransform(const KUtils::Transform& transform, const KUtils::Vector& up, float& altitude,
                             float& azimuth);

// An orthonormal frame whose z axis points at the given altitude and
// azimuth; the offset is the caller's.
KUtils::Matrix sunTransformFromAngles(float altitude, float azimuth, const KUtils::Vector& up);

struct SolarPosition {
  double altitude;  // above the horizon, corrected for refraction
  double azimuth;   // in [0, 360), from north towards east
};

// The almanac's low-precision solar position. `universalTime` is the time
// of day in Universal Time as a fraction of a day (any value: the days
// carry over).
SolarPosition computeSolarPosition(double longitude, double latitude, int year, int month, int day,
                                   double universalTime);

// The sun's transform for a place and time: z-up scenes take north as +y,
// y-up scenes as -z, both with east +x; `northOffset` turns north about the
// up axis. The offset is zero.
KUtils::Transform sunTransformFromGeolocation(bool zUp, double northOffset, double longitude, double latitude,
                                              int year, int month, int day, double universalTime);

}  // namespace kldx
