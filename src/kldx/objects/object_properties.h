#pragma once
// The declared properties of a scene object kind as one C++ table, and the
// helper that declares any kind's table in the property registry.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "kldx/options/option_values.h"
#include "props/kldx_property_desc.h"
#include "props/kldx_variant.h"

namespace kldx {

// How a stored value is shown.
enum class PropertyQuantity { Plain, AngleInRadians, AngleInDegrees, FractionAsPercent, Distance };

struct PropertyEnumChoice {
  const char* label;
  int32_t value;
};

// One declaration; the setters fill the optional parts. Ranges whose values
// have no type keep the registry's.
struct PropertyRow {
  PropertyRow(const char* rowKey, int64_t offset, Variant value, const char* rowLabel = nullptr)
      : key(rowKey), memberOffset(offset), defaultValue(std::move(value)), label(rowLabel) {}

  PropertyRow& ranges(VariantPair soft, VariantPair hard) {
    softRange = std::move(soft);
    hardRange = std::move(hard);
    return *this;
  }
  PropertyRow& unit(const char* suffix) {
    unitSuffix = suffix;
    return *this;
  }
  PropertyRow& prefix(const char* text) {
    unitPrefix = text;
    return *this;
  }
  PropertyRow& enumItems(std::vector<PropertyEnumChoice> items) {
    choices = std::move(items);
    return *this;
  }
  PropertyRow& shownAs(PropertyQuantity shown) {
    quantity = shown;
    return *this;
  }

  const char* key;
  int64_t memberOffset;  // of the property pointer in the kind's access record
  Variant defaultValue;
  const char* label;     // null: made from the key
  VariantPair softRange;
  VariantPair hardRange;
  const char* unitSuffix = nullptr;
  const char* unitPrefix = nullptr;
  std::vector<PropertyEnumChoice> choices;
  PropertyQuantity quantity = PropertyQuantity::Plain;
};

// Value helpers for the tables beside those of the declared options.
Variant vectorValue(float x, float y, float z);
VariantPair floatRange(float low, float high);
VariantPair intRange(int32_t low, int32_t high);

// Declares the rows in the group `groupName` unless the group already has
// its first row; returns the group handle either way.
KUtils::PooledStringRef declareObjectProperties(PropertyDescriptionsManager& manager, const char* groupName,
                                                std::span<const PropertyRow> rows);

// A scene-object kind's rows as declareObjectProperties declares them, its
// group registered among the movable-object groups; `declaredNow` tells
// whether this call declared them (the caller then adds what the rows lack).
KUtils::PooledStringRef declareObjectKind(PropertyDescriptionsManager& manager, const char* groupName,
                                          std::span<const PropertyRow> rows, bool& declaredNow);

struct PropertyHelpText {
  const char* key;
  const char* text;
};
void setHelpTexts(PropertyDescriptionsManager& manager, const KUtils::PooledStringRef& group,
                  std::span<const PropertyHelpText> texts);

}  // namespace kldx
