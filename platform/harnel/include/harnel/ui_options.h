#pragma once
// Interface options a declaration may attach to a property: a unit kind and
// predicates over the object that owns the property.
#include <cstdint>
#include <functional>

#include "harnel/generic_object.h"

namespace Harnel {

struct Quantity {
  enum class Kind : int32_t { Length, Angle };
  // Angle codes.
  static constexpr int32_t turns = 0;
  static constexpr int32_t degrees = 1;
  static constexpr int32_t radians = 2;

  Kind kind;
  int32_t code;
};

// True: the property is enabled. An empty predicate is allowed.
struct UiEnabledIf {
  std::function<bool(const GenericObject& owner)> predicate;
};

// True: the property is shown. An empty predicate is allowed.
struct UiVisibleIf {
  std::function<bool(const GenericObject& owner)> predicate;
};

}  // namespace Harnel
