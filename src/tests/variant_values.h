/*
 * Builds ready-filled variants for tests. The shared template sets a variant's type and then
 * writes the value through an accessor passed as a member pointer. The float, matrix and transform
 * helpers call the variant's own setters instead, and the string helper goes through a
 * constructor.
 */
#pragma once
// Variants of every type in one call, for the property tests.

#include <type_traits>

#include "props/kldx_variant.h"

namespace kldx::testing_values {

// A variant of `type` whose payload, reached through `payload`, is `value`.
template <class T>
Variant make(Variant::Type type, std::type_identity_t<T& (Variant::*)()> payload, const T& value) {
  // T is deduced from `value` alone; type_identity_t keeps the accessor out of deduction, so an
  // overloaded name resolves to the form that returns T&.
  Variant v;
  // The type comes first, so that the accessor below writes to a variant already of that type.
  v.resetType(type);
  (v.*payload)() = value;
  return v;
}

inline Variant floatValue(float f) {
  Variant v;
  v.setFloat(f);
  return v;
}

inline Variant doubleValue(double d) { return make(Variant::Type::Double, &Variant::asDouble, d); }

inline Variant colorValue(float r, float g, float b) {
  return make(Variant::Type::Color, &Variant::asColor, KUtils::Color{r, g, b});
}

inline Variant acolorValue(float r, float g, float b, float a) {
  return make(Variant::Type::AColor, &Variant::asAColor, KUtils::AColor{{r, g, b}, a});
}

inline Variant vectorValue(float x, float y, float z) {
  return make(Variant::Type::Vector, &Variant::asVector, KUtils::Vector{x, y, z});
}

// Arguments go day, month, year, and no range is checked here.
inline Variant dateValue(int32_t day, int32_t month, int32_t year) {
  return make(Variant::Type::Date, &Variant::asDate, Date{day, month, year});
}

inline Variant timeValue(int32_t hours, int32_t minutes, int32_t seconds) {
  return make(Variant::Type::Time, &Variant::asTime, Time{hours, minutes, seconds});
}

inline Variant geoValue(float first, float second) {
  return make(Variant::Type::GeoCoords, &Variant::asGeoCoords, GeoCoords{first, second});
}

inline Variant matrixValue(const KUtils::Matrix& m) {
  Variant v;
  v.setMatrix(m);
  return v;
}

inline Variant transformValue(const KUtils::Transform& t) {
  Variant v;
  v.setTransform(t);
  return v;
}

inline Variant stringValue(const char* text) { return Variant(KUtils::CharString(text)); }

}  // namespace kldx::testing_values
