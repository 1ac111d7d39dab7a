#pragma once
// Export control of morvo_networking: the library is built with hidden
// visibility, so only what carries MORVO_API is reachable from other
// deliverables.

#include <cstdint>

#define MORVO_API __attribute__((visibility("default")))

// The library's boolean result: a 32-bit value, so it keeps one size on both
// sides of the library boundary whatever the callers' bool is.
class mgbool {
 public:
  constexpr mgbool() = default;
  constexpr mgbool(bool value) : m_value(value ? 1 : 0) {}
  constexpr operator bool() const { return m_value != 0; }

 private:
  int32_t m_value = 0;
};
