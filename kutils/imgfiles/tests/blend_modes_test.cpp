/*
 * Checks the layer blend table, the colour conversions and the PackBits decoder against values
 * worked out by hand. A blend is reached by its four-character key through one helper, which looks
 * up a table index and runs that entry on a backdrop and a source. Grey inputs keep the
 * per-channel modes to one number per case, while modes that weigh the whole colour get a test of
 * their own.
 */
#include "kutils/imgfiles/blend_modes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using KUtils::BlendColor;

// The lookup answers 0 for a key it does not know, and entry 0 is "norm", so a misspelt key here
// would quietly test normal blending.
BlendColor blend(const char* key, const BlendColor& backdrop, const BlendColor& source) {
  BlendColor out{};
  KUtils::layerBlendModes()[KUtils::findLayerBlendMode(key)].blend(backdrop, source, out);
  return out;
}

TEST(BlendModes, KeysAndCompositing) {
  EXPECT_EQ(0, KUtils::findLayerBlendMode("norm"));
  EXPECT_EQ(2, KUtils::findLayerBlendMode("mul "));
  EXPECT_EQ(23, KUtils::findLayerBlendMode("lum "));
  // The fourth byte must be the padding space: "mul" with a zero byte is an unknown key and falls
  // back to 0.
  const char shortKey[4] = {'m', 'u', 'l', '\0'};
  EXPECT_EQ(0, KUtils::findLayerBlendMode(shortKey));
  EXPECT_EQ(0, KUtils::findLayerBlendMode("zzzz"));

  // With both alphas 0 the result alpha is 0, so dividing the colour by it must be avoided; the
  // colour comes out 0.
  const BlendColor none = blend("norm", {1, 1, 1, 0}, {1, 1, 1, 0});
  EXPECT_EQ(0.0f, none.r);
  EXPECT_EQ(0.0f, none.a);
  // Alpha is 0.5 + 0.5 * 0.5 = 0.75. The backdrop's red keeps 0.25 and the source's blue 0.5;
  // divided by 0.75 they give 1/3 and 2/3.
  const BlendColor half = blend("norm", {1, 0, 0, 0.5f}, {0, 0, 1, 0.5f});
  EXPECT_FLOAT_EQ(0.75f, half.a);
  EXPECT_FLOAT_EQ(1.0f / 3, half.r);
  EXPECT_FLOAT_EQ(2.0f / 3, half.b);
}

struct ModeCase {
  const char* key;
  float cb, cs, expected;  // grey backdrop and source, both opaque
};

TEST(BlendModes, SeparableFunctionsOnOpaqueGrey) {
  // Several rows sit on limits. "lbrn" gives 0.3 + 0.4 - 1, clamped to 0, and "lddg" 1.3, clamped
  // to 1. "idiv" with source 0 and "div " with source 1 would divide by zero: backdrop 1 stays 1
  // in the first, backdrop 0 stays 0 in the second.
  const ModeCase cases[] = {
      {"dark", 0.3f, 0.6f, 0.3f},  {"mul ", 0.5f, 0.5f, 0.25f}, {"idiv", 1.0f, 0.0f, 1.0f}, {"idiv", 0.9f, 0.0f, 0.0f},
      {"lbrn", 0.3f, 0.4f, 0.0f},  {"lite", 0.3f, 0.6f, 0.6f},  {"scrn", 0.5f, 0.5f, 0.75f}, {"div ", 0.0f, 1.0f, 0.0f},
      {"div ", 0.5f, 1.0f, 1.0f},  {"lddg", 0.7f, 0.6f, 1.0f},  {"over", 0.25f, 0.5f, 0.25f}, {"hLit", 0.5f, 0.25f, 0.25f},
      {"diff", 0.2f, 0.7f, 0.5f},  {"smud", 0.5f, 0.5f, 0.5f},  {"pLit", 0.3f, 0.1f, 0.2f},  {"hMix", 0.6f, 0.6f, 1.0f},
      {"hMix", 0.2f, 0.2f, 0.0f},  {"vLit", 0.5f, 0.0f, 0.0f},  {"lLit", 0.5f, 0.75f, 1.0f},
  };
  for (const auto& c : cases) {
    const BlendColor out = blend(c.key, {c.cb, c.cb, c.cb, 1}, {c.cs, c.cs, c.cs, 1});
    EXPECT_NEAR(c.expected, out.r, 1e-6f) << c.key << " " << c.cb << " " << c.cs;
    EXPECT_FLOAT_EQ(1.0f, out.a);
  }
  // Backdrop alpha 1, source alpha 0.5: half the blend over the backdrop.
  const BlendColor over = blend("mul ", {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0.5f});
  EXPECT_FLOAT_EQ(0.5f * 0.25f + 0.5f * 0.5f, over.r);
}

TEST(BlendModes, WholeColourAndComponentModes) {
  // Equal luminance: both take the source.
  const BlendColor red{1, 0, 0, 1};
  const BlendColor same{red};
  EXPECT_FLOAT_EQ(1.0f, blend("dkCl", red, same).r);
  const BlendColor darker = blend("dkCl", {0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.8f, 0.8f, 1});
  EXPECT_FLOAT_EQ(0.2f, darker.r);
  const BlendColor lighter = blend("lgCl", {0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.8f, 0.8f, 1});
  EXPECT_FLOAT_EQ(0.8f, lighter.r);
  float h, s, l;
  KUtils::rgbToHsl(1, 0, 0, h, s, l);
  EXPECT_FLOAT_EQ(0.0f, h);
  EXPECT_FLOAT_EQ(1.0f, s);
  EXPECT_FLOAT_EQ(0.5f, l);
  float r, g, b;
  KUtils::hslToRgb(0, 1, 0.5f, r, g, b);
  EXPECT_NEAR(1.0f, r, 1e-5f);
  EXPECT_NEAR(0.0f, g, 1e-5f);
  EXPECT_NEAR(0.0f, b, 1e-5f);
  // Luminosity of a grey source on red keeps red's hue.
  const BlendColor lum = blend("lum ", red, {0.25f, 0.25f, 0.25f, 1});
  EXPECT_GT(lum.r, lum.g);
  EXPECT_NEAR(lum.g, lum.b, 1e-6f);
}

TEST(BlendModes, ColourConversionsAndPackBits) {
  float r, g, b;
  // Each result is an ink value times the black value: 1 * 0.5, 0.5 * 0.5 and 0 * 0.5. So 1 means
  // no ink here, not full ink.
  KUtils::cmykToRgb(1.0f, 0.5f, 0.0f, 0.5f, r, g, b);
  EXPECT_FLOAT_EQ(0.5f, r);
  EXPECT_FLOAT_EQ(0.25f, g);
  EXPECT_FLOAT_EQ(0.0f, b);
  KUtils::labToRgb(100.0f, 0.0f, 0.0f, r, g, b);
  EXPECT_NEAR(1.0f, r, 2e-3f);
  EXPECT_NEAR(1.0f, g, 2e-3f);
  KUtils::labToRgb(0.0f, 0.0f, 0.0f, r, g, b);
  EXPECT_NEAR(0.0f, b, 1e-3f);
  // 0xFE is -2 as a signed byte and repeats the next byte 3 times; 0x02 copies the next 3 bytes,
  // so the 0x80 among them is data, not a control byte.
  const uint8_t packed[] = {0xFE, 0xAA, 0x02, 0x80, 0x00, 0x2A};
  EXPECT_EQ((std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A}), KUtils::decodePackBits(packed, sizeof packed));
  // 0x05 promises six literal bytes but three are left; those three are still returned.
  const uint8_t cut[] = {0x05, 1, 2, 0xFD};
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 0xFD}), KUtils::decodePackBits(cut, sizeof cut));
  const uint8_t repeatAtEnd[] = {0xFD};
  EXPECT_TRUE(KUtils::decodePackBits(repeatAtEnd, 1).empty());
}

}  // namespace
