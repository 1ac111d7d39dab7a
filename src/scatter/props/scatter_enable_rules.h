#pragma once
// Which scatter settings the editor lets the user change, following the
// settings they depend on: each rule sets or clears the enabled bit of the
// dependent properties of the same object and never changes a value.
#include "kutils/containers/string_pool.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx {

// Rule bodies, given the changed trigger.
void updateSurfaceScatteringEnables(Property& trigger);
void updateSlopeLimitationEnables(Property& trigger);
void updateAltitudeLimitationEnables(Property& trigger);
void updateLookAtEnables(Property& trigger);
void updateUniformScaleEnables(Property& trigger);

// Sets the triggers' on-change callbacks in the scatter group.
void attachScatterEnableRules(PropertyDescriptionsManager& manager, const KUtils::PooledStringRef& group);

}  // namespace kldx
