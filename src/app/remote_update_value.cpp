/*
 * Converts by one switch on the value's type tag; structured kinds are wrapped with fromValue, so
 * a reader must ask the QVariant for that same type.
 */
#include "app/remote_update_value.h"

#include <QString>

QVariant variantToQVariant(const kldx::Variant& value) {
  using Type = kldx::Variant::Type;
  switch (value.type()) {
    case Type::Bool:
      return QVariant(value.asBool());
    case Type::Int:
      return QVariant(static_cast<int>(value.asInt()));
    case Type::Double:
      return QVariant(value.asDouble());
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
      // A null pointer is replaced by "" because fromUtf8 would turn it into a null QString rather
      // than an empty one.
      const char* text = value.asString().ptr();
      return QVariant(QString::fromUtf8(text ? text : ""));
    }
    default:
      return {};
  }
}
