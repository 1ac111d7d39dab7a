#pragma once
// Reading camera property values, shared by the camera's source files.

#include "props/kldx_property.h"

namespace kldx::camera_values {

// The camera maths use π in single precision throughout.
inline constexpr float kPi = 3.1415927f;

inline float number(const Property* p) { return p->value().asFloat(); }
inline bool flag(const Property* p) { return p->value().asBool(); }

}  // namespace kldx::camera_values
