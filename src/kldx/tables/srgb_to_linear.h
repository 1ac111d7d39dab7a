#pragma once
// The sRGB transfer curve undone: light textures, the material manager and
// the light panels turn colours picked in sRGB into linear ones.

#include "kutils/colour/color.h"

namespace kldx {

// Converts each channel in place: below 0.04045 divided by 12.92, else
// ((c + 0.055) / 1.055)^2.4.
void srgbToLinear(KUtils::Color& color);

}  // namespace kldx
