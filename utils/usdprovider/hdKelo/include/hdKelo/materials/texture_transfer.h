// How a bitmap's texels become linear colour: the renderer's transfer
// function of a texture file and its authored source colour space.
#pragma once

#include <string>

inline constexpr int kTextureTransferLinear = 0;
inline constexpr int kTextureTransferSrgb = 2;

// "raw" reads the texels as they are; "sRGB" decodes them; "auto", empty or
// any other space decodes 8-bit formats (PNG, JPEG, ...) and leaves
// floating-point ones (OpenEXR, Radiance HDR, PFM) as they are.
int textureTransferFunction(const std::string& sourceColorSpace, const std::string& file);
