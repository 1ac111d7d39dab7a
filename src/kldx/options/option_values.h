#pragma once
// Variants of the value kinds the declared options use, for the declarations
// and for code that sets options.

#include <cstdint>

#include "kutils/strings/charstring.h"
#include "props/kldx_variant.h"

namespace kldx {

inline Variant boolValue(bool value) { return Variant(value); }

inline Variant intValue(int32_t value) { return Variant(value); }

inline Variant floatValue(float value) {
  Variant v;
  v.setFloat(value);
  return v;
}

inline Variant colourValue(float r, float g, float b) {
  Variant v;
  v.resetType(Variant::Type::Color);
  v.asColor() = {r, g, b};
  return v;
}

inline Variant stringValue(const char* text) { return Variant(KUtils::CharString(text)); }

}  // namespace kldx
