// Bump and normal maps of bump BRDFs and normal-bump textures: strengths,
// the blur correction, flips, rotations and the tangent-space variant.

#include <gtest/gtest.h>

#include <string>

#include "conversion_test_support.h"
#include "kldx/materials/material_manager.h"

namespace {

using kldx::HLSLBRDFData;
using kldx::MaterialManager;
namespace BRDFSlot = kldx::BRDFSlot;

// A bitmap named `name` over a file of colour space `space`.
std::string bitmap(const std::string& name, int space = 0, float blur = 1.0f, int filter = 1) {
  // Yields two plug-ins, the buffer under the name with "File" added and the bitmap that refers to
  // it. The text ends in a comma, so a further plug-in must follow it in the scene.
  return R"({"type": "BitmapBuffer", "name": ")" + name + R"(File", "params": {"file": ")" + name +
         R"(.png", "color_space": )" + std::to_string(space) + R"(, "filter_blur": )" + std::to_string(blur) +
         R"(, "filter_type": )" + std::to_string(filter) + R"(}},
         {"type": "TexBitmap", "name": ")" + name + R"(", "params": {"bitmap": {"plugin": ")" + name + R"(File"}}},)";
}

// Converts the bump BRDF directly and gives null when no slot was made, so tests can expect a
// failure as well as a record.
class BumpConversionTest : public kldx_test::ConversionTest {
 protected:
  // The record of the bump named "bump" of the scene text.
  const HLSLBRDFData* bump(const std::string& plugins) {
    read(plugins);
    // Starting from NoSlot is what lets a conversion that makes nothing be told apart from one
    // that does.
    int32_t slot = MaterialManager::NoSlot;
    manager.convertBRDFPlugin(slot, named("BRDFBump", "bump"), context);
    return slot == MaterialManager::NoSlot ? nullptr : &manager.brdfData(slot);
  }

};

TEST_F(BumpConversionTest, BumpStrengthsAreCentimetresCorrectedForBlur) {
  const struct {
    float blur;
    int filter;
    float amount;
  } cases[] = {{1.0f, 1, 0.02f}, {0.5f, 1, 0.025f}, {4.0f, 1, 0.005f}, {4.0f, -1, 0.01f}, {0.001f, 1, 0.0299f}};
  for (const auto& c : cases) {
    const HLSLBRDFData* data = bump(bitmap("b", 0, c.blur, c.filter) + R"(
        {"type": "BRDFBump", "name": "bump", "params": {"bump_tex": {"plugin": "b"}, "map_type": 0,
         "bump_tex_mult": 2}})");
    // Stops the test on null, since the checks below dereference the record.
    ASSERT_TRUE(data) << c.blur;
    EXPECT_NEAR(data->bumpAmount, c.amount, 1e-6f) << c.blur << " " << c.filter;
    // The record's own scalar field stays 0 even though the bump slot carries the Scalar flag; the
    // two are set separately.
    EXPECT_EQ(data->bumpIsScalar, 0u);
    // The strength is kept in bumpAmount, so the slot's amount is 1 whatever the blur. The normal
    // map slot stays off at 0.
    EXPECT_EQ(data->texSlots[BRDFSlot::Bump].amount, 1.0f);
    EXPECT_NE(data->texSlots[BRDFSlot::Bump].flags & kldx::HLSLTextureSlot::Scalar, 0u);
    EXPECT_EQ(data->texSlots[BRDFSlot::NormalMap].amount, 0.0f);
  }
}

TEST_F(BumpConversionTest, NothingToBumpMakesNoSlot) {
  // A float texture offered to a normal map type gives nothing to convert, and neither does the
  // bump below that has no texture at all.
  EXPECT_FALSE(bump(R"({"type": "TexFloat", "name": "height"},
      {"type": "BRDFBump", "name": "bump", "params": {"bump_tex_float": {"plugin": "height"}, "map_type": 1}})"));
  EXPECT_FALSE(bump(R"({"type": "BRDFBump", "name": "bump", "params": {"map_type": 0}})"));
  EXPECT_EQ(manager.liveBRDFSlots(), 0);
}

TEST_F(BumpConversionTest, NormalMapsReadFlipsStrengthAndColourSpace) {
  const struct {
    std::string plugins;
    uint32_t flags;
    float strength;
  } cases[] = {
      // A linear bitmap keeps the linear tangent-space variant; blue to Z from the method.
      {bitmap("n", 0) + R"({"type": "BRDFBump", "name": "bump", "params": {"bump_tex_color": {"plugin": "n"},
          "map_type": 1, "bump_tex_mult": 2, "normal_map_mult": 0.5, "blue2Z_mapping_method": 1}})",
       0x80000 | 0x2000, 1.0f},
      {bitmap("n", 2) + R"({"type": "BRDFBump", "name": "bump", "params": {"bump_tex_color": {"plugin": "n"},
          "map_type": 1, "bump_tex_mult": 1, "normal_map_mult": 1, "blue2Z_mapping_method": 0}})",
       0, 1.0f},
      {bitmap("n", 0) + R"({"type": "TexNormalMapFlip", "name": "flip", "params": {"texmap": {"plugin": "n"},
          "flip_green": true}},
         {"type": "BRDFBump", "name": "bump", "params": {"bump_tex_color": {"plugin": "flip"}, "map_type": 1,
          "bump_tex_mult": 3, "normal_map_mult": 1, "blue2Z_mapping_method": 0}})",
       0x80000 | 0x8000, 3.0f},
  };
  // The strength is bump_tex_mult x normal_map_mult, so the first case gives 2 x 0.5 = 1; unlike a
  // height bump it is not scaled by 0.01. Bit 0x80000 goes with the two bitmaps of colour space 0,
  // 0x2000 with the blue-to-Z method 1 and 0x8000 with the green flip.
  for (const auto& c : cases) {
    const HLSLBRDFData* data = bump(c.plugins);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->flags & 0xff000u, c.flags) << c.plugins;
    EXPECT_FLOAT_EQ(data->normalMapStrength, c.strength);
    EXPECT_EQ(data->texSlots[BRDFSlot::NormalMap].amount, 1.0f);  // the bitmap alone
    // Without a rotation angle the first component is 1, the cosine of 0.
    EXPECT_EQ(data->normalMapRotation[0], 1.0f);
    EXPECT_EQ(data->texSlots[BRDFSlot::Bump].amount, 0.0f);  // no bump beside it
  }
}

TEST_F(BumpConversionTest, NormalBumpTexturesRotateAndAddABump) {
  // The strengths, the angle and the extra bump all sit on the TexNormalBump; the BRDF only points
  // to it with map type 6 and sets none of them itself.
  const HLSLBRDFData* data = bump(bitmap("n", 0) + bitmap("h", 0) + R"(
      {"type": "TexNormalBump", "name": "normals", "params": {"bump_tex_color": {"plugin": "n"}, "map_type": 1,
       "bump_tex_mult": 2, "normal_map_mult": 1, "normal_map_rotation_angle": 90,
       "additional_bump": {"plugin": "h"}, "additional_bump_type": 0, "bump_map_mult": 3}},
      {"type": "BRDFBump", "name": "bump", "params": {"bump_tex_color": {"plugin": "normals"}, "map_type": 6}})");
  ASSERT_TRUE(data);
  // The rotation is stored as cosine and sine, so 90 degrees gives (0, 1), with a tolerance for
  // the rounding of the cosine.
  EXPECT_NEAR(data->normalMapRotation[0], 0.0f, 1e-6f);
  EXPECT_NEAR(data->normalMapRotation[1], 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(data->normalMapStrength, 2.0f);
  // The additional bump: bump_map_mult x bump_tex_mult x 0.01.
  EXPECT_NEAR(data->bumpAmount, 0.06f, 1e-6f);
  // Both slots are in use at once here, whereas a plain height or normal map leaves the other at
  // 0.
  EXPECT_EQ(data->texSlots[BRDFSlot::Bump].amount, 1.0f);
  EXPECT_EQ(data->texSlots[BRDFSlot::NormalMap].amount, 1.0f);
}

}  // namespace
