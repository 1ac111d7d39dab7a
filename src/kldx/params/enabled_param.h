#pragma once
// The "enabled" switch of a scene object, for the GUI's visibility toggles.

#include <cstdint>

namespace kldx {

class Property;
class CoreEditing;

// The property named "enabled" of the movable object `id` of the core's
// scene; null for a null core, an unknown id, an object without properties
// or one without that property.
Property* getEnabledParam(CoreEditing* core, int32_t id);

}  // namespace kldx
