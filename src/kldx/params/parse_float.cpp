/*
 * Scans the number by hand in one forward pass, so the C locale plays no part. Sign and power of
 * ten are applied only at the end, once a number is known to be present.
 */
#include "parse_float.h"

#include <cmath>

namespace kldx {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exponents beyond this give infinity or zero anyway; the cap keeps the
// accumulation from overflowing on long digit runs.
constexpr int kExponentCap = 100000;

}  // namespace

bool parseFloat(const char** cursor, float& out) {
  const char* p = *cursor;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  bool present = isDigit(*p);
  float value = 0.0f;
  for (; isDigit(*p); ++p) value = value * 10.0f + static_cast<float>(*p - '0');
  if (*p == '.') {
    ++p;
    present = true;
    float weight = 0.1f;
    for (; isDigit(*p); ++p) {
      value += weight * static_cast<float>(*p - '0');
      weight *= 0.1f;
    }
  }
  int exponent = 0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    bool negativeExponent = false;
    if (*p == '-' || *p == '+') negativeExponent = *p++ == '-';
    for (; isDigit(*p); ++p) {
      // Past the cap, digits are consumed but not added: "1e1234567" stops at 123456.
      if (exponent < kExponentCap) exponent = exponent * 10 + (*p - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  *cursor = p;
  // For "e5" the cursor has passed both characters by now, yet `out` stays untouched.
  if (!present) return false;
  if (negative) value = -value;
  if (exponent != 0) value *= std::pow(10.0f, static_cast<float>(exponent));
  out = value;
  return true;
}

}  // namespace kldx
