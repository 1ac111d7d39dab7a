#pragma once
// Colour values of the widget set: 0xAABBGGRR (red in the low byte, an
// opacity byte on top), turned into opaque toolkit colours by blending them
// over a background.

#include <array>
#include <cstdint>

#include <wx/colour.h>

// Normal pair: (background, text); active pair: (background, text).
using ColourPair = std::array<uint32_t, 2>;

// Means "not set": never applied.
inline constexpr uint32_t kColourNotSet = 0xFFFFFF;

// Each channel truncate(fg * factor + bg * (1 - factor)) in single
// precision; the result is opaque.
wxColour BlendColours(const wxColour& foreground, const wxColour& background, float factor);
// The value blended over `background` with its opacity byte / 255.
wxColour ColourFromValue(uint32_t value, const wxColour& background);
// A plain 0x00BBGGRR value as an opaque colour, no blending.
wxColour ColourFromRgb(uint32_t value);
