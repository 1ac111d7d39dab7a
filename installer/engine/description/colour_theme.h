#pragma once
// The wizard's colours: 31 theme colours and named custom groups, and the
// colour texts of the install description (0xAABBGGRR values).

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

struct ColourTheme {
  // The value of a colour that is not set (white with no opacity).
  static constexpr int32_t kUnset = 0xFFFFFF;
  static constexpr int32_t kColourCount = 31;
  static constexpr int32_t kGroupIndex = 1000;
  static const std::array<const char*, kColourCount> kNames;

  ColourTheme() { colours.fill(kUnset); }
  std::array<int32_t, kColourCount> colours;
  std::unordered_map<std::string, int32_t> groups;
};

// A hexadecimal RRGGBB text with an optional opacity ("50%" or a
// hexadecimal alpha); opaque without one.
int32_t parseColour(const char* text, const char* opacity);
// "Group:<name>" (prefix without regard to case) names a custom group;
// anything else is a colour text. Unset for a null text or unknown group.
int32_t colourFromAttribute(const ColourTheme& theme, const char* text, const char* opacity);
// Theme colour 0 to 30, or the named group for index 1000; unset otherwise.
int32_t themeColourByIndex(const ColourTheme& theme, int32_t index, const char* groupName);
