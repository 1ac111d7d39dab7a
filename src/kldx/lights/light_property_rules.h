#pragma once
// The callbacks of the light property descriptions: which properties the
// panel shows for the light at hand, and the couplings between values.

#include "kutils/containers/string_pool.h"
#include "props/kldx_property_desc.h"

namespace kldx {

// Installs the on-change rules, setters and conversions on the declared
// "Light" group.
void attachLightRules(PropertyDescriptionsManager& manager, const KUtils::PooledStringRef& group);

}  // namespace kldx
