#pragma once
// What the on-change callbacks of declared properties do to the other
// properties of the same object: read them and show or hide them.

#include "props/kldx_property.h"

namespace kldx {

// The sibling `key` of a property of the same owner; null when there is none.
inline Property* siblingProperty(const Property& property, const char* key) {
  return property.owner() ? property.owner()->properties().find(key) : nullptr;
}

inline bool siblingBool(const Property& property, const char* key) {
  const Property* sibling = siblingProperty(property, key);
  return sibling && sibling->value().asBool();
}

// Sets or clears the shown bit of a sibling.
inline void showSibling(const Property& property, const char* key, bool shown) {
  if (Property* sibling = siblingProperty(property, key)) {
    sibling->setFlags(shown ? sibling->flags() | Property::Active : sibling->flags() & ~Property::Active);
  }
}

// Every property of the list that keeps no value on reset back to its
// default, running its callbacks, and not marked as modified by the user.
void resetPropertiesToDefaults(PropertyList& properties);

}  // namespace kldx
