#pragma once
// The log modes of an installed item: whether the uninstall removes it and
// whether the installs clean-up log lists it.

#include <cstdint>

namespace LogMode {

inline constexpr uint8_t kUninstall = 1;
inline constexpr uint8_t kCleanup = 2;

// A ';'-separated list of "Uninstall", "Cleanup" and "None" (without regard
// to case; "None" clears and ends the list). Missing or empty: Uninstall.
uint8_t parse(const char* list);

}  // namespace LogMode
