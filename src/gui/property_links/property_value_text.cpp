/*
 * Carries numbers and colours between typed property variants and the plain double or QColor a
 * widget works with; a variant of another type comes back as an empty optional or an invalid
 * colour.
 */
#include "gui/property_links/property_value_text.h"

#include <algorithm>
#include <cmath>

std::optional<double> variantNumber(const kldx::Variant& value) {
  switch (value.type()) {
    case kldx::Variant::Type::Int: return value.asInt();
    case kldx::Variant::Type::Float: return value.asFloat();
    case kldx::Variant::Type::Double: return value.asDouble();
    default: return std::nullopt;
  }
}

kldx::Variant numberVariant(kldx::Variant::Type type, double number) {
  kldx::Variant value;
  switch (type) {
    case kldx::Variant::Type::Int:
      // Rounds to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives -3,
      // where a plain cast would cut 2.9 to 2.
      return kldx::Variant(static_cast<int32_t>(std::lround(number)));
    case kldx::Variant::Type::Double:
      value.resetType(kldx::Variant::Type::Double);
      value.asDouble() = number;
      return value;
    default:
      value.setFloat(static_cast<float>(number));
      return value;
  }
}

kldx::Variant colorVariant(const QColor& color) {
  kldx::Variant value;
  value.resetType(kldx::Variant::Type::Color);
  value.asColor() = {static_cast<float>(color.redF()), static_cast<float>(color.greenF()),
                     static_cast<float>(color.blueF())};
  return value;
}

QColor variantColor(const kldx::Variant& value) {
  if (value.type() != kldx::Variant::Type::Color) return {};
  const KUtils::Color& c = value.asColor();
  // Components outside 0 to 1 are cut to that range, so 1.8 shows as 1.0 and cannot be recovered
  // through colorVariant.
  const auto channel = [](float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); };
  return QColor::fromRgbF(channel(c.r), channel(c.g), channel(c.b), 1.0);
}
