#pragma once
// The colour blend operators of layered documents: 24 modes keyed by their
// four-character layer keys, source-over compositing with a per-mode blend
// function, the RGB/HSL conversions of the component modes, and the CMYK,
// Lab and PackBits decoding of the same reader.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KUtils {

struct BlendColor {
  float r, g, b, a;
};

using LayerBlendOperator = void (*)(const BlendColor& backdrop, const BlendColor& source, BlendColor& out);

struct LayerBlendMode {
  LayerBlendOperator blend;
  char key[4];
};

inline constexpr int kLayerBlendModeCount = 24;
const LayerBlendMode* layerBlendModes();
// The first entry whose key matches (as a C string of at most 4
// characters); 0 (normal) when none does.
int findLayerBlendMode(const char key[4]);

void rgbToHsl(float r, float g, float b, float& h, float& s, float& l);
void hslToRgb(float h, float s, float l, float& r, float& g, float& b);
// Each argument is a stored byte / 255; results clamped to [0, 1].
void cmykToRgb(float c, float m, float y, float k, float& r, float& g, float& b);
// L in 0 to 100, a and b the stored bytes minus 128; sRGB in [0, 1].
void labToRgb(float L, float a, float b, float& red, float& green, float& blue);
void xyzToSrgb(float x, float y, float z, float& r, float& g, float& b);
// PackBits run-length decoding; runs that reach past the input's end stop there.
std::vector<uint8_t> decodePackBits(const uint8_t* input, size_t length);

}  // namespace KUtils
