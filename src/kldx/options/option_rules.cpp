/*
 * Lets one option's change switch the available bit of others in the same object, and resets a
 * whole list. Rules are stored on the group's shared descriptions, so they keep keys, not property
 * pointers, and find the actual siblings through the changed property's owner when they run.
 */
#include "option_rules.h"

#include <vector>

namespace kldx::option_rules {

Property* sibling(const Property& changed, const char* key) {
  PropertyOwner* owner = changed.owner();
  return owner == nullptr ? nullptr : owner->properties().find(key);
}

bool isOn(const Property& changed, const char* key) {
  const Property* p = sibling(changed, key);
  // The type is checked first, so an option of another type reads as off.
  return p != nullptr && p->value().type() == Variant::Type::Bool && p->value().asBool();
}

int32_t intOf(const Property& changed, const char* key) {
  const Property* p = sibling(changed, key);
  return p != nullptr && p->value().type() == Variant::Type::Int ? p->value().asInt() : 0;
}

bool hasText(const Property& property) {
  return property.value().type() == Variant::Type::String && property.value().asString().length() > 0;
}

void setAvailable(Property& property, bool available) {
  const uint32_t flags = property.flags();
  // Changes only the Active bit and keeps the others, such as Modified.
  property.setFlags(available ? flags | Property::Active : flags & ~Property::Active);
}

void setAvailable(const Property& changed, std::initializer_list<const char*> keys, bool available) {
  for (const char* key : keys) {
    if (Property* p = sibling(changed, key)) setAvailable(*p, available);
  }
}

void attach(PropertyDescriptionsManager& manager, const KUtils::PooledStringRef& group,
            std::initializer_list<const char*> keys, const PropertyDesc::ChangeHandler& callback) {
  for (const char* key : keys) {
    // Assignment replaces an earlier callback, so the last rule attached to a key wins.
    if (PropertyDesc* desc = manager.findDescription(group, key)) desc->onChanged = callback;
  }
}

void availableWhileOn(PropertyDescriptionsManager& manager, const KUtils::PooledStringRef& group, const char* key,
                      std::initializer_list<const char*> dependants) {
  // The keys are string literals, so keeping the pointers is safe.
  attach(manager, group, {key}, [key, names = std::vector<const char*>(dependants)](Property& changed) {
    const bool on = isOn(changed, key);
    for (const char* name : names) {
      if (Property* p = sibling(changed, name)) setAvailable(*p, on);
    }
  });
}

void resetToDefaults(PropertyList& list) {
  for (int i = 0; i < list.count(); ++i) {
    Property* p = list.at(i);
    if ((p->desc().flags & PropertyDesc::KeepOnReset) != 0) continue;
    p->setValue(p->defaultValue());
    // Cleared after setValue, so a Modified bit raised by the assignment does not remain.
    p->setFlags(p->flags() & ~Property::Modified);
  }
}

}  // namespace kldx::option_rules
