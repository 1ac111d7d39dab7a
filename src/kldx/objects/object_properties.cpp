/*
 * Declares tables of property rows in the registry, one group per object kind. A table is declared
 * once: the presence of its first key in the group stands for the whole table, and later calls
 * only return the group. Declaring a kind builds on this, also registers the group among the
 * movable objects and reports whether the rows were new, so that the caller can add help texts.
 */
#include "kldx/objects/object_properties.h"

namespace kldx {

Variant vectorValue(float x, float y, float z) {
  Variant value;
  // The type is set first so that the components are written into a value that already is a
  // vector.
  value.resetType(Variant::Type::Vector);
  value.asVector() = {x, y, z};
  return value;
}

VariantPair floatRange(float low, float high) { return {floatValue(low), floatValue(high)}; }
VariantPair intRange(int32_t low, int32_t high) { return {intValue(low), intValue(high)}; }

KUtils::PooledStringRef declareObjectProperties(PropertyDescriptionsManager& manager, const char* groupName,
                                                std::span<const PropertyRow> rows) {
  KUtils::PooledStringRef group = manager.newGroup(groupName);
  // Only the first key is looked up, so a row added to the table of a group already declared has
  // no effect. An empty table still creates the group.
  if (rows.empty() || manager.findDescription(group, rows.front().key)) return group;
  const PropertyDescriptionsManager::NewPropertyContext context{group, 0, 0};
  for (const PropertyRow& row : rows) {
    PropertyDesc* desc = manager.newProperty(context, row.memberOffset, row.key, row.defaultValue, row.label);
    if (!desc) continue;
    // A range left unset in the row has type None and must not overwrite the one the registry gave
    // the property.
    if (row.softRange.first.type() != Variant::Type::None) desc->softRange = row.softRange;
    if (row.hardRange.first.type() != Variant::Type::None) desc->hardRange = row.hardRange;
    if (row.unitSuffix) desc->setUnitSuffix(row.unitSuffix);
    if (row.unitPrefix) desc->unitPrefix.assign(row.unitPrefix);
    for (const PropertyEnumChoice& choice : row.choices) desc->addEnumItem(choice.label, choice.value, nullptr);
    switch (row.quantity) {
      case PropertyQuantity::Plain: break;
      case PropertyQuantity::AngleInRadians: desc->setQuantity_angleInRadians(); break;
      case PropertyQuantity::AngleInDegrees: desc->setQuantity_angleInDegrees(); break;
      case PropertyQuantity::FractionAsPercent: desc->setQuantity_fractionShownAsPercent(); break;
      case PropertyQuantity::Distance: desc->setQuantity_distance(); break;
    }
  }
  return group;
}

KUtils::PooledStringRef declareObjectKind(PropertyDescriptionsManager& manager, const char* groupName,
                                          std::span<const PropertyRow> rows, bool& declaredNow) {
  // The lookup has to run before the declaration; afterwards the first key would be found and
  // `declaredNow` would be false even for new rows.
  declaredNow = !rows.empty() && !manager.findDescription(manager.newGroup(groupName), rows.front().key);
  KUtils::PooledStringRef group = declareObjectProperties(manager, groupName, rows);
  if (declaredNow) manager.addMovableObjectGroup(group);
  return group;
}

void setHelpTexts(PropertyDescriptionsManager& manager, const KUtils::PooledStringRef& group,
                  std::span<const PropertyHelpText> texts) {
  // The keys must already be declared in the group, because the description found is used
  // directly.
  for (const PropertyHelpText& help : texts) manager.findDescription(group, help.key)->setHelpText(help.text);
}

}  // namespace kldx
