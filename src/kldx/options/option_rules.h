#pragma once
// What the option objects share: their change callbacks (which only switch
// the available bit of sibling options), and the reset to defaults.

#include <cstdint>
#include <initializer_list>

#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx::option_rules {

// The value of an option read as a switch (0 or 1), an integer or a float.
inline int32_t flag(const Property* p) { return p->value().asBool() ? 1 : 0; }
inline int32_t integer(const Property* p) { return p->value().asInt(); }
inline float number(const Property* p) { return p->value().asFloat(); }

// The option `key` of the same options object as `changed`, null when the
// object has none.
Property* sibling(const Property& changed, const char* key);

// Values of sibling options; a missing option reads as off, 0 or empty.
bool isOn(const Property& changed, const char* key);
int32_t intOf(const Property& changed, const char* key);
bool hasText(const Property& property);

// Sets (or clears) the available bit of each named sibling.
void setAvailable(const Property& changed, std::initializer_list<const char*> keys, bool available);
void setAvailable(Property& property, bool available);

// Installs `callback` as the change callback of each named description of
// the group.
void attach(PropertyDescriptionsManager& manager, const KUtils::PooledStringRef& group,
            std::initializer_list<const char*> keys, const PropertyDesc::ChangeHandler& callback);

// Installs on `key` the rule: the named siblings are available while `key`
// is on.
void availableWhileOn(PropertyDescriptionsManager& manager, const KUtils::PooledStringRef& group, const char* key,
                      std::initializer_list<const char*> dependants);

// Sets every option whose description lacks the kept-on-reset flag back to
// its default (through setValue, so callbacks run) and clears its modified
// bit.
void resetToDefaults(PropertyList& list);

}  // namespace kldx::option_rules
