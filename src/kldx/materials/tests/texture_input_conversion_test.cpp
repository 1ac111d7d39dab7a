// Texture networks on a BRDF parameter reduced to one texture slot: colour
// spaces, inversions, constants of combining plug-ins, UVW placement and the
// texture request, over scene files of the placeholder plug-ins.

#include <gtest/gtest.h>

#include <string>

#include "conversion_test_support.h"
#include "kldx/materials/brdf_converter.h"

namespace {

using kldx::HLSLTextureSlot;
using kldx::MaterialManager;

// Loads small scene descriptions, reduces the texture network on a diffuse's colour parameter to
// one slot, and checks the slot's fields. The reduction walks from the parameter through the
// connected plug-ins towards a bitmap or a constant, gathering colour space, inversion, constants
// and placement on the way. The first test calls the colour space merge directly; the others go
// through the fixture's reduce(), which reads the scene and then converts. A slot without a bitmap
// shows texture -1 and amount 0, with its result in the constant colour.
TEST(CombineColorSpace, MergesCodesIntoPowerSrgbOrAutomatic) {
  const struct {
    uint32_t mode;
    float gamma;
    int32_t code;
    float codeGamma;
    uint32_t resultMode;
    float resultGamma;
  } cases[] = {
      {0, 1.0f, 1, 2.2f, 1, 1 / 2.2f},          // linear takes the code
      {1, 1 / 2.2f, 1, 1.0f, 1, 1 / 2.2f},      // powers divide
      {1, 1 / 2.2f, 2, 5.0f, 1, 2.4f / 2.2f},   // sRGB as its exponent
      {2, 1.0f, 1, 2.0f, 1, 1.2f},              // sRGB first becomes 2.4
      {1, 2.0f, 1, 2.0f, 0, 1.0f},              // a power of 1 is linear
      {1, 1.0000004f, 0, 3.0f, 0, 1.0000004f},  // within 1e-6 of 1
      {2, 1.0f, 3, 5.0f, 3, 1.0f},              // automatic always wins
      {0, 1.0f, 2, 1.0f, 2, 1.0f},
  };
  for (const auto& c : cases) {
    HLSLTextureSlot slot = kldx::neutralTextureSlot();
    // Invert shares the flags word with the colour space, so it is set beforehand to show that the
    // merge replaces only the colour space bits.
    slot.flags = c.mode | HLSLTextureSlot::Invert;
    slot.gamma = c.gamma;
    // A power code contributes 1 / codeGamma and sRGB counts as 2.4. A slot already in sRGB that
    // meets a power of 2 therefore gives 2.4 / 2 = 1.2, and codeGamma is ignored when the code is
    // sRGB.
    MaterialManager::combineColorSpace(slot, c.code, c.codeGamma);
    EXPECT_EQ(slot.flags & HLSLTextureSlot::ColorSpaceMask, c.resultMode) << c.mode << " " << c.code;
    EXPECT_NEAR(slot.gamma, c.resultGamma, 1e-6f) << c.mode << " " << c.code;
    EXPECT_NE(slot.flags & HLSLTextureSlot::Invert, 0u);
  }
}

// Each test describes only its own texture network; the fixture adds the material that uses it and
// runs the reduction.
class TextureInputTest : public kldx_test::ConversionTest {
 protected:
  // Reads `network` with a diffuse named "host" whose "color_tex" takes the
  // plug-in `input`, and reduces that parameter into a slot of its own.
  HLSLTextureSlot reduce(const std::string& network, const char* input,
                         MaterialManager::TextureRequest* request = nullptr) {
    // The host is appended after a comma, so the network must be a non-empty list of objects
    // without a trailing comma.
    read(network + R"(, {"type": "BRDFDiffuse", "name": "host", "params": {"color_tex": {"plugin": ")" + input +
         R"("}}})");
    // Starting from the neutral slot means that any difference found afterwards comes from the
    // walk.
    HLSLTextureSlot slot = kldx::neutralTextureSlot();
    // NoSlot goes with the explicit slot pointer: the result is written to the local slot. The
    // request may be null when a test looks at the slot alone.
    manager.convertTexturePlugin(MaterialManager::NoSlot, context, -1, &slot, named("BRDFDiffuse", "host"),
                                 {"color_tex"}, request, false);
    return slot;
  }

};

// A file buffer and the bitmap texture that reads it, joined so that tests can append further
// plug-ins after a comma. A power of 1 adds nothing to the colour space, so what a test sees comes
// from the plug-ins it appends.
constexpr const char* kBitmap =
    R"({"type": "BitmapBuffer", "name": "file", "params": {"file": "a.png", "color_space": 1, "gamma": 1.0}},
       {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "file"}}})";

TEST_F(TextureInputTest, ColourSpacesOfTheWayCombineWithTheBitmaps) {
  // The gamma plug-in contributes 1 / 2.2. A bitmap with power 1 or with space 0 leaves that as it
  // is, while an sRGB bitmap multiplies it by 2.4.
  const struct {
    int bitmapSpace;
    uint32_t mode;
    float gamma;
  } cases[] = {{1, 1, 1 / 2.2f}, {2, 1, 2.4f / 2.2f}, {0, 1, 1 / 2.2f}};
  for (const auto& c : cases) {
    const HLSLTextureSlot slot = reduce(
        R"({"type": "BitmapBuffer", "name": "file", "params": {"file": "a.png", "color_space": )" +
            std::to_string(c.bitmapSpace) + R"(, "gamma": 1.0}},
           {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "file"}}},
           {"type": "TexMaxGamma", "name": "gamma", "params": {"input": {"plugin": "bitmap"}, "color_space": 1,
            "gamma": 2.2}})",
        "gamma");
    EXPECT_EQ(slot.flags & HLSLTextureSlot::ColorSpaceMask, c.mode) << c.bitmapSpace;
    EXPECT_NEAR(slot.gamma, c.gamma, 1e-6f) << c.bitmapSpace;
    // The bitmap alone: no constant on the way.
    EXPECT_EQ(slot.amount, 1.0f);
    // Amount 1 with a black constant is how a slot says that it holds nothing but the texture.
    EXPECT_EQ(slot.color[0], 0.0f);
  }
}

// The flag is flipped at each inversion rather than set, so only an odd number of them leaves it
// on. The bitmap's own invert option counts as one, which is why it cancels a single TexInvert in
// the last case.
TEST_F(TextureInputTest, InversionsToggle) {
  const struct {
    std::string network;
    const char* input;
    bool inverted;
  } cases[] = {
      {std::string(kBitmap) + R"(, {"type": "TexInvert", "name": "inv", "params": {"texture": {"plugin": "bitmap"}}})",
       "inv", true},
      {std::string(kBitmap) + R"(, {"type": "TexInvert", "name": "inv", "params": {"texture": {"plugin": "bitmap"}}},
          {"type": "TexInvert", "name": "twice", "params": {"texture": {"plugin": "inv"}}})",
       "twice", false},
      {R"({"type": "BitmapBuffer", "name": "file", "params": {"file": "a.png"}},
          {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "file"}, "invert": true}},
          {"type": "TexInvert", "name": "inv", "params": {"texture": {"plugin": "bitmap"}}})",
       "inv", false},
  };
  for (const auto& c : cases) {
    const HLSLTextureSlot slot = reduce(c.network, c.input);
    EXPECT_EQ((slot.flags & HLSLTextureSlot::Invert) != 0, c.inverted) << c.input;
  }
}

// The plug-in's colour becomes the slot's constant, texture_multiplier its amount and
// result_multiplier its final factor. The numbers are carried over without arithmetic, hence the
// exact comparisons.
TEST_F(TextureInputTest, CombiningPlugInsKeepTheirConstantOverTheBitmap) {
  const HLSLTextureSlot slot = reduce(std::string(kBitmap) + R"(,
      {"type": "TexCombineColor", "name": "combine", "params": {"texture": {"plugin": "bitmap"},
       "color": {"color": [0.25, 0.5, 0.75]}, "texture_multiplier": 0.4, "result_multiplier": 3}})",
                                      "combine");
  EXPECT_EQ(slot.color[0], 0.25f);
  EXPECT_EQ(slot.color[1], 0.5f);
  EXPECT_EQ(slot.color[2], 0.75f);
  EXPECT_EQ(slot.amount, 0.4f);
  EXPECT_EQ(slot.resultMultiplier, 3.0f);
}

TEST_F(TextureInputTest, ConstantsPassThroughTheSlotOperations) {
  // Brightness and contrast on a constant: (0.75 - 0.5) x 2 + 0.5 = 1.
  const HLSLTextureSlot slot = reduce(
      R"({"type": "ColorCorrection", "name": "correct", "params": {"texture_map": {"acolor": [0.75, 0.75, 0.75, 1]},
          "lightness_mode": 0, "contrast": 2, "brightness": 0}})",
      "correct");
  EXPECT_NEAR(slot.color[0], 1.0f, 1e-6f);
  // The operation's flag stays on the slot even though the constant has already been run through
  // it.
  EXPECT_NE(slot.flags & HLSLTextureSlot::BrightnessContrast, 0u);
  // With no bitmap at the end of the walk, the texture gets no weight and the constant is the
  // whole result.
  EXPECT_EQ(slot.amount, 0.0f);
  EXPECT_EQ(slot.texture, -1);
}

TEST_F(TextureInputTest, PlacementAndUVWGeneratorsGiveScaleAndOffset) {
  const HLSLTextureSlot placed = reduce(
      R"({"type": "UVWGenChannel", "name": "uvw", "params": {"uvw_transform": {"transform": [2, 0, 0, 0, 3, 0, 0, 0, 1,
          0.5, 0.25, 0]}, "crop_u": 1}},
         {"type": "BitmapBuffer", "name": "file", "params": {"file": "a.png"}},
         {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "file"}, "uvwgen": {"plugin": "uvw"},
          "placement_type": 1, "u": 0.1, "v": 0.2, "w": 0.5, "h": 0.5}})",
      "bitmap");
  // The generator's transform is applied first and the placement after it, so the scales multiply:
  // 2 x 0.5 = 1 for U and 3 x 0.5 = 1.5 for V.
  EXPECT_NEAR(placed.scaleU, 1.0f, 1e-6f);
  EXPECT_NEAR(placed.scaleV, 1.5f, 1e-6f);
  // The generator's offset is scaled by the placement's size and then moved by its origin: 0.5 x
  // 0.5 + 0.1 = 0.35.
  EXPECT_NEAR(placed.offsetU, 0.35f, 1e-6f);
  // V is measured from the opposite edge, so the placement starts at 1 - 0.2 - 0.5 = 0.3, and 0.25
  // x 0.5 + 0.3 = 0.425.
  EXPECT_NEAR(placed.offsetV, 0.425f, 1e-6f);
  EXPECT_NE(placed.flags & HLSLTextureSlot::CropU, 0u);
  // Cropping is kept per axis: crop_u alone must not crop V.
  EXPECT_EQ(placed.flags & HLSLTextureSlot::CropV, 0u);

  const HLSLTextureSlot selected = reduce(
      R"({"type": "UVWGenSelect", "name": "uvw"},
         {"type": "BitmapBuffer", "name": "file", "params": {"file": "a.png"}},
         {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "file"}, "uvwgen": {"plugin": "uvw"}}})",
      "bitmap");
  // A UVWGenSelect without parameters ends with V mirrored and no offset to go with it.
  EXPECT_EQ(selected.scaleV, -1.0f);
  EXPECT_EQ(selected.offsetV, 0.0f);
}

// Besides the slot, the walk fills in the texture request from the bitmap's buffer: filter type,
// blur and the name of the RGB space.
TEST_F(TextureInputTest, TheRequestLearnsTheBitmapsFilterAndColourSpace) {
  const struct {
    int space;
    bool keepsTangentOption;
  } cases[] = {{2, false}, {1, false}, {0, true}};
  for (const auto& c : cases) {
    MaterialManager::TextureRequest request;
    // Set before the walk, because the walk can only be seen to clear it. An sRGB bitmap and one
    // with a power of 2 both do so; only space 0 keeps the option.
    request.options.forLinearNormalMapInTangentSpace = true;
    reduce(R"({"type": "BitmapBuffer", "name": "file", "params": {"file": "a.png", "color_space": )" +
               std::to_string(c.space) + R"(, "gamma": 2.0, "filter_type": 3, "filter_blur": 0.5,
              "rgb_color_space": "acescg"}},
           {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "file"}}})",
           "bitmap", &request);
    EXPECT_EQ(request.options.forLinearNormalMapInTangentSpace, c.keepsTangentOption) << c.space;
    EXPECT_EQ(request.filterType, 3);
    EXPECT_EQ(request.filterBlur, 0.5f);
    EXPECT_STREQ(request.colorSpaceName.ptr(), "acescg");
  }
}

// The two plug-ins feed each other. The walk inverts at a, inverts at b, then meets a again and
// stops, so the test also shows that such a loop ends at all.
TEST_F(TextureInputTest, AWalkBackToAnEarlierPlugInEndsThere) {
  const HLSLTextureSlot slot = reduce(
      R"({"type": "TexInvert", "name": "a", "params": {"texture": {"plugin": "b"}}},
         {"type": "TexInvert", "name": "b", "params": {"texture": {"plugin": "a"}}})",
      "a");
  EXPECT_EQ(slot.texture, -1);
  EXPECT_EQ(slot.amount, 0.0f);
  EXPECT_EQ(slot.flags & HLSLTextureSlot::Invert, 0u);  // toggled twice
}

TEST_F(TextureInputTest, UnknownTexturesEndTheWalkWithAWarning) {
  reduce(R"({"type": "TexC4DNoise", "name": "noise"})", "noise");
  // The message names both the type and the plug-in, so a user can find the node in the scene.
  EXPECT_TRUE(
      log.contains("Unsupported or unexpected plug-in type TexC4DNoise (plug-in noise), while loading textures.\n"));
}

// Types outside the walk's own list go along their main input.
TEST_F(TextureInputTest, OtherTypesFollowTheirMainInput) {
  // One main input: on to the bitmap, which the slot then holds alone.
  const HLSLTextureSlot average = reduce(
      std::string(kBitmap) + R"(, {"type": "TexColorAverage", "name": "average", "params": {"input": {"plugin": "bitmap"}}})",
      "average");
  EXPECT_EQ(average.amount, 1.0f);
  EXPECT_EQ(average.color[0], 0.0f);
  // Without this line a type followed through its main input could not be told from one that ended
  // the walk with a warning.
  EXPECT_FALSE(log.contains("Unsupported"));
  // Two main inputs: their mean, with no texture.
  const HLSLTextureSlot checker = reduce(R"({"type": "TexChecker", "name": "checker", "params": {
      "white_color": {"acolor": [1, 0.5, 0, 1]}, "black_color": {"acolor": [0, 0.5, 1, 1]}}})",
                                         "checker");
  // Red is (1 + 0) / 2 and blue (0 + 1) / 2. The extremes sit in opposite colours, so taking
  // either input alone would fail.
  EXPECT_FLOAT_EQ(checker.color[0], 0.5f);
  EXPECT_FLOAT_EQ(checker.color[1], 0.5f);
  EXPECT_FLOAT_EQ(checker.color[2], 0.5f);
  EXPECT_EQ(checker.amount, 0.0f);
  EXPECT_EQ(checker.texture, -1);
  EXPECT_FALSE(log.contains("Unsupported"));
}

}  // namespace
