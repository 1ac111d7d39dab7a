/*
 * Converts values between kldx variants and QVariant, and works out the clock and zone numbers
 * that remote queries use. The functions share no state, and failure shows as an empty QVariant or
 * nullopt. The two directions are not symmetric: a vector, date, time, coordinate or transform can
 * go out as a QVariant but is refused on the way back.
 */
#include "app/live_link/remote_update_value.h"

#include <QString>

#include "kldx/lights/light_properties.h"
#include "app/shell_text.h"

QVariant variantToQVariant(const kldx::Variant& value) {
  using Type = kldx::Variant::Type;
  switch (value.type()) {
    case Type::Bool:
      return QVariant(value.asBool());
    case Type::Int:
      return QVariant(static_cast<int>(value.asInt()));
    case Type::Float:
      return QVariant(value.asFloat());
    case Type::Double:
      return QVariant(value.asDouble());
    case Type::Color:
      return QVariant::fromValue(value.asColor());
    case Type::Vector:
      return QVariant::fromValue(value.asVector());
    case Type::Date:
      return QVariant::fromValue(value.asDate());
    case Type::Time:
      return QVariant::fromValue(value.asTime());
    case Type::GeoCoords:
      return QVariant::fromValue(value.asGeoCoords());
    case Type::Transform:
      return QVariant::fromValue(value.asTransform());
    case Type::String: {
      // A null pointer becomes an empty text, so the result is still a QVariant holding a QString
      // and not the empty one of an unsupported kind.
      const char* text = value.asString().ptr();
      return QVariant(QString::fromUtf8(text ? text : ""));
    }
    default:
      return {};
  }
}

std::optional<kldx::Variant> qVariantToVariant(const kldx::Variant& current, const QVariant& value) {
  // Starts true because the colour branch does not touch it; the numeric branches overwrite it
  // with the result of their conversion.
  bool ok = true;
  kldx::Variant result;
  switch (current.type()) {
    case kldx::Variant::Type::Bool:
      if (!value.canConvert<bool>()) return std::nullopt;
      return kldx::Variant(value.toBool());
    case kldx::Variant::Type::Int:
      result = kldx::Variant(static_cast<int32_t>(value.toInt(&ok)));
      break;
    case kldx::Variant::Type::Float:
      result.setFloat(value.toFloat(&ok));
      break;
    case kldx::Variant::Type::Double:
      result.resetType(kldx::Variant::Type::Double);
      result.asDouble() = value.toDouble(&ok);
      break;
    case kldx::Variant::Type::String:
      if (!value.canConvert<QString>()) return std::nullopt;
      return kldx::Variant(charStringOf(value.toString()));
    case kldx::Variant::Type::Color:
      // The type must match exactly, so a QColor or a colour written as text is refused.
      if (value.metaType() != QMetaType::fromType<KUtils::Color>()) return std::nullopt;
      result.resetType(kldx::Variant::Type::Color);
      result.asColor() = value.value<KUtils::Color>();
      break;
    default:
      return std::nullopt;
  }
  if (!ok) return std::nullopt;
  return result;
}

RemoteSunClock remoteSunClock(const kldx::Time& time, bool daylightSaving, int zone) {
  int hours = time.hours;
  if (daylightSaving) hours = hours == 0 ? 23 : hours - 1;
  const double offset = zone >= 0 && zone < kldx::kTimeZoneCount ? kldx::kTimeZones[zone].offsetHours : 0.0;
  // Minutes count as hundredths, not as a fraction of an hour: 14:45 gives 14.45, and 0:30 under
  // daylight saving gives 23.30.
  return {static_cast<float>(hours + time.minutes / 100.0), static_cast<float>(offset)};
}

std::optional<int> timeZoneOfOffset(const QByteArray& text) {
  bool ok = false;
  const double offset = text.toDouble(&ok);
  if (!ok) return std::nullopt;
  for (int zone = 0; zone < kldx::kTimeZoneCount; ++zone) {
    // The first row in table order wins when several share an offset.
    if (kldx::kTimeZones[zone].offsetHours == offset) return zone;
  }
  return std::nullopt;
}
