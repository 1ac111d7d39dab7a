// BRDF plug-ins of a scene into BRDF records: the rows of the supported
// types, their constant colour inputs, the bump and single-BRDF wrappers and
// the id hash.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "conversion_test_support.h"
#include "kldx/params/kind_names.h"
#include "kldx/materials/material_manager.h"

namespace {

using kldx::HLSLBRDFData;
using kldx::MaterialManager;
using kldx::MaterialRecordKind;
namespace BRDFSlot = kldx::BRDFSlot;
using Color3 = std::array<float, 3>;

// Converts small JSON scenes and compares the resulting BRDF records with values worked out by
// hand. A test reads its scene text, converts plug-ins by type and name through the fixture's
// manager, and then inspects the record in the returned slot. Colours are checked in two places,
// the value slots and the texture slots' own colour, which these two helpers reduce to three
// channels. Slots pile up in the one manager while a test runs, so a check of the live slot count
// depends on the conversions made before it.
Color3 value(const HLSLBRDFData& data, int slot) {
  return {data.valueSlots[slot].value[0], data.valueSlots[slot].value[1], data.valueSlots[slot].value[2]};
}
Color3 slotColor(const HLSLBRDFData& data, int slot) {
  return {data.texSlots[slot].color[0], data.texSlots[slot].color[1], data.texSlots[slot].color[2]};
}

// Holds when the first three channels each lie within 1e-6 of the expected ones, which absorbs the
// float rounding of blended colours.
MATCHER_P(Near, expected, "") {
  for (size_t c = 0; c < 3; ++c) {
    if (std::abs(arg[c] - expected[c]) > 1e-6f) return false;
  }
  return true;
}

// Ties a plug-in name to its BRDF slot. Material ids and BRDF slots are bitwise complements, so
// slot 0 belongs to id -1 and slot 3 to id -4; the helpers convert in both directions.
class BRDFConversionTest : public kldx_test::ConversionTest {
 protected:
  // The BRDF slot of the plug-in used as a material.
  int32_t convert(const char* type, const char* name) {
    const int32_t id = manager.addMaterialFromPlugin(named(type, name), context);
    // A negative id means that the material is backed by a BRDF slot. The check does not stop the
    // test, hence the NoSlot result below for an id of 0 or more.
    EXPECT_LT(id, 0) << name;
    return id < 0 ? ~id : MaterialManager::NoSlot;
  }
  HLSLBRDFData& data(int32_t slot) { return manager.brdfData(slot); }
  // The kind is stored with the material and not in the BRDF record, so the slot is turned back
  // into an id first.
  int32_t kind(int32_t slot) { return manager.getMaterial(~slot)->recordKind; }

};

TEST_F(BRDFConversionTest, ConstantTriplesBlendTheTextureValueByTheMultiplier) {
  const struct {
    const char* params;
    Color3 expected;
  } cases[] = {
      // (1 - alpha m) color + max(texture, 0) m
      {R"("color": {"color": [0.2, 0.4, 0.6]}, "color_tex": {"acolor": [1, 0.5, -1, 1]}, "color_tex_mult": 0.25)",
       {0.4f, 0.425f, 0.45f}},
      {R"("color": {"color": [0.2, 0.4, 0.6]}, "color_tex": {"acolor": [1, 0.5, 0, 0]}, "color_tex_mult": 0.5)",
       {0.7f, 0.65f, 0.6f}},
      {R"("color": {"color": [0.2, 0.4, 0.6]}, "color_tex": {"acolor": [1, 1, 1, 1]}, "color_tex_mult": 0)",
       {0.2f, 0.4f, 0.6f}},
      {R"("color": {"color": [0.2, 0.4, 0.6]}, "color_tex_mult": 1)", {0.2f, 0.4f, 0.6f}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case has a name of its own, so the lookup by name finds the plug-in with this case's
    // parameters.
    const std::string name = "diffuse" + std::to_string(n++);
    read(R"({"type": "BRDFDiffuse", "name": ")" + name + R"(", "params": {)" + c.params + "}}");
    const int32_t slot = convert("BRDFDiffuse", name.c_str());
    EXPECT_THAT(value(data(slot), BRDFSlot::Diffuse), Near(c.expected)) << c.params;
    // The constant texture is already blended into the value; an amount of 0 keeps the texture
    // slot from contributing as well.
    EXPECT_EQ(data(slot).texSlots[BRDFSlot::Diffuse].amount, 0.0f) << c.params;
    EXPECT_EQ(data(slot).flags, 0x300u);
    EXPECT_EQ(kind(slot), static_cast<int32_t>(MaterialRecordKind::BaseDiffuse));
  }
}

// Each type is checked by its whole flags word or by single fields, so a bit added to a type's row
// shows up here as a mismatch.
TEST_F(BRDFConversionTest, TypeRowsSetTheirFlagsModelsAndSlots) {
  read(R"({"type": "BRDFMirror", "name": "mirror", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
          {"type": "BRDFAlSurface", "name": "alNoIor", "params": {"reflect1_distribution": 0}},
          {"type": "BRDFAlSurface", "name": "alGGX", "params": {"reflect1_distribution": 1, "reflect1_ior": 2.5}},
          {"type": "BRDFCarPaint", "name": "paint", "params": {"base_color": {"acolor": [0.1, 0.2, 0.3, 1]},
           "coat_color": {"acolor": [1, 1, 1, 1]}}},
          {"type": "BRDFGlass", "name": "glass", "params": {"ior": 1.33, "affect_shadows": true}},
          {"type": "BRDFGGX", "name": "ggx", "params": {"gtr_gamma": 3.5, "reflectionGlossiness": 0.75}})");
  const int32_t mirror = convert("BRDFMirror", "mirror");
  EXPECT_EQ(data(mirror).brdfType, 1);
  EXPECT_EQ(data(mirror).flags, 0x301u);
  EXPECT_THAT(value(data(mirror), BRDFSlot::Reflection), Near(Color3{0.5f, 0.5f, 0.5f}));
  // The scene gives the mirror no glossiness, so the 1 in the first channel comes from the
  // conversion itself.
  EXPECT_THAT(value(data(mirror), BRDFSlot::ReflectionGlossiness), Near(Color3{1, 0, 0}));

  // The distribution parameter picks the model: 0 gives type 3 here and 1 gives type 4 below.
  const int32_t alNoIor = convert("BRDFAlSurface", "alNoIor");
  EXPECT_EQ(data(alNoIor).brdfType, 3);
  EXPECT_EQ(data(alNoIor).flags, 0xb09u);
  // Without a reflect1_ior in the scene the record holds 1.6, and the texture slot's colour
  // repeats it in all three channels. The plug-in below sets 2.5 and keeps it.
  EXPECT_EQ(data(alNoIor).valueSlots[BRDFSlot::ReflectionIOR].value[0], 1.6f);
  EXPECT_THAT(slotColor(data(alNoIor), BRDFSlot::ReflectionIOR), Near(Color3{1.6f, 1.6f, 1.6f}));
  EXPECT_NE(data(alNoIor).texSlots[BRDFSlot::Opacity].flags & kldx::HLSLTextureSlot::UseIntensity, 0u);
  EXPECT_EQ(data(alNoIor).texSlots[BRDFSlot::Opacity].flags & kldx::HLSLTextureSlot::Scalar, 0u);
  const int32_t alGGX = convert("BRDFAlSurface", "alGGX");
  EXPECT_EQ(data(alGGX).brdfType, 4);
  EXPECT_EQ(data(alGGX).valueSlots[BRDFSlot::ReflectionIOR].value[0], 2.5f);

  const int32_t paint = convert("BRDFCarPaint", "paint");
  // Car paint has no reflection colour of its own here: the base colour lands in the diffuse slot,
  // the coat colour in slot 9, and the reflection slot must be black in both places.
  EXPECT_THAT(value(data(paint), BRDFSlot::Reflection), Near(Color3{0, 0, 0}));
  EXPECT_THAT(slotColor(data(paint), BRDFSlot::Reflection), Near(Color3{0, 0, 0}));
  EXPECT_THAT(value(data(paint), BRDFSlot::Diffuse), Near(Color3{0.1f, 0.2f, 0.3f}));
  EXPECT_THAT(value(data(paint), 9), Near(Color3{1, 1, 1}));
  EXPECT_EQ(data(paint).flags2, 0x4u);
  EXPECT_EQ(data(paint).coatType, 1);
  EXPECT_EQ(data(paint).brdfType, 2);
  EXPECT_EQ(data(paint).flags, 0x303u);

  const int32_t glass = convert("BRDFGlass", "glass");
  EXPECT_EQ(data(glass).flags, 0x384u);
  // 1.33 has no exact binary form and gets a tolerance; 3.5 and 0.75 below are exact and can be
  // compared for equality.
  EXPECT_NEAR(data(glass).valueSlots[BRDFSlot::RefractionIOR].value[0], 1.33f, 1e-6f);
  // This bit is in the material's state flags and not in the BRDF record's, so it is reached
  // through the id.
  EXPECT_NE(manager.getMaterial(~glass)->state.flags & 0x40000u, 0u);

  const int32_t ggx = convert("BRDFGGX", "ggx");
  EXPECT_EQ(data(ggx).brdfType, 4);
  EXPECT_EQ(data(ggx).gtrGamma, 3.5f);
  EXPECT_EQ(data(ggx).valueSlots[BRDFSlot::ReflectionGlossiness].value[0], 0.75f);
}

TEST_F(BRDFConversionTest, SubSurfaceColourRulesMixTheirConstants) {
  read(R"({"type": "BRDFSkinComplex", "name": "skin", "params": {
            "diffuse_color": {"acolor": [1, 1, 1, 1]}, "diffuse_amount": 1,
            "shallow_color": {"acolor": [1, 1, 1, 1]}, "shallow_amount": 1,
            "medium_color": {"acolor": [1, 1, 1, 1]}, "medium_amount": 1,
            "deep_color": {"acolor": [1, 1, 1, 1]}, "deep_amount": 1}},
          {"type": "BRDFSSS2Complex", "name": "sss", "params": {
            "sub_surface_color": {"acolor": [1, 0, 0, 1]}, "diffuse_color": {"acolor": [0, 0, 1, 1]},
            "diffuse_amount": 0.25, "overall_color": {"acolor": [0.5, 1, 1, 1]}}},
          {"type": "BRDFScatterVolume", "name": "volume", "params": {
            "color": {"acolor": [0.5, 0.5, 1, 1]}, "overall_color": {"acolor": [0.5, 1, 0.5, 1]}}})");
  const int32_t skin = convert("BRDFSkinComplex", "skin");
  // Four white layers at full amount give 1 per channel and not their sum of 4.
  EXPECT_THAT(value(data(skin), BRDFSlot::Diffuse), Near(Color3{1, 1, 1}));
  EXPECT_EQ(data(skin).flags, 0x319u);
  const int32_t sss = convert("BRDFSSS2Complex", "sss");
  // The diffuse amount of 0.25 mixes the two colours to 0.75 red and 0.25 blue, and the overall
  // colour then scales each channel: 0.75 x 0.5 = 0.375 for red, 0.25 x 1 for blue.
  EXPECT_THAT(value(data(sss), BRDFSlot::Diffuse), Near(Color3{0.375f, 0, 0.25f}));
  EXPECT_THAT(slotColor(data(sss), BRDFSlot::Diffuse), Near(Color3{0.375f, 0, 0.25f}));
  const int32_t volume = convert("BRDFScatterVolume", "volume");
  // The two colours are multiplied per channel: 0.5 x 0.5, 0.5 x 1 and 1 x 0.5.
  EXPECT_THAT(value(data(volume), BRDFSlot::Diffuse), Near(Color3{0.25f, 0.5f, 0.5f}));
}

TEST_F(BRDFConversionTest, BumpsShareTheSlotOfTheirBase) {
  read(R"({"type": "BRDFDiffuse", "name": "d0", "params": {"color": {"color": [0.1, 0.1, 0.1]}}},
          {"type": "BRDFDiffuse", "name": "d1", "params": {"color": {"color": [0.2, 0.2, 0.2]}}},
          {"type": "BRDFDiffuse", "name": "d2", "params": {"color": {"color": [0.3, 0.3, 0.3]}}},
          {"type": "BRDFBump", "name": "bump", "params": {"base_brdf": {"plugin": "d0"}}},
          {"type": "BitmapBuffer", "name": "file", "params": {"file": "bump.png"}},
          {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "file"}}},
          {"type": "BRDFBump", "name": "bare", "params": {"bump_tex_color": {"plugin": "bitmap"}}},
          {"type": "BRDFLayered", "name": "layers", "params": {"brdfs": {"plugins": ["d0", "d1", "d2"]}}},
          {"type": "BRDFBump", "name": "bumpOverLayers", "params": {"base_brdf": {"plugin": "layers"}}})");
  const int32_t bump = convert("BRDFBump", "bump");
  // The bump and its base take one slot between them. The count has to be read before the next
  // conversions add slots of their own.
  EXPECT_EQ(manager.liveBRDFSlots(), 1);
  EXPECT_EQ(kind(bump), static_cast<int32_t>(MaterialRecordKind::BaseDiffuse));
  EXPECT_THAT(value(data(bump), BRDFSlot::Diffuse), Near(Color3{0.1f, 0.1f, 0.1f}));
  // With no base BRDF to take a kind from, the record is marked as a bump; the one above has the
  // kind of its diffuse base.
  EXPECT_EQ(kind(convert("BRDFBump", "bare")), static_cast<int32_t>(MaterialRecordKind::Bump));

  const int32_t layered = convert("BRDFBump", "bumpOverLayers");
  // The base layer is the last entry of the brdfs list, d2 with 0.3, and not the first.
  EXPECT_THAT(value(data(layered), BRDFSlot::Diffuse), Near(Color3{0.3f, 0.3f, 0.3f}));
  EXPECT_TRUE(log.contains("Unsupported nesting of blend material (BRDFLayered) 'layers' inside bump material "
                           "(BRDFBump). Using the base layer.\n"));
}

TEST_F(BRDFConversionTest, EmissiveOpacityMarksInversionAndMultiplication) {
  const struct {
    const char* params;
    uint32_t bits;
  } cases[] = {
      {R"("transparency": {"plugin": "invert"}, "transparency_invert": true, "multiplyByOpacity": false)", 0x1800},
      {R"("transparency": {"plugin": "invert"}, "transparency_invert": false, "multiplyByOpacity": true)", 0},
      {R"("transparency": {"acolor": [0.5, 0.5, 0.5, 1]}, "transparency_invert": false, "multiplyByOpacity": true)",
       0x800},
  };
  // In these rows 0x800 is set when TexInvert and transparency_invert occur together or not at
  // all, and clear when TexInvert stands alone, so the two inversions cancel out. 0x1000 appears
  // only in the row with multiplyByOpacity false.
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "light" + std::to_string(n++);
    read(R"({"type": "TexInvert", "name": "invert", "params": {"texture": {"acolor": [0.25, 0.25, 0.25, 1]}}},
            {"type": "BRDFLight", "name": ")" + name + R"(", "params": {"color": {"acolor": [2, 3, 4, 1]},
             "colorMultiplier": 0.5, "doubleSided": true, "affect_gi": true, "emitOnBackSide": false, )" + c.params + "}}");
    const int32_t light = convert("BRDFLight", name.c_str());
    EXPECT_EQ(data(light).texSlots[BRDFSlot::Opacity].flags & 0x1800u, c.bits) << c.params;
    // The multiplier is already applied to the stored colour: (2, 3, 4) x 0.5.
    EXPECT_THAT(value(data(light), BRDFSlot::SelfIllumination), Near(Color3{1, 1.5f, 2})) << c.params;
    EXPECT_EQ(data(light).flags, 0x300u);
    EXPECT_EQ(data(light).flags2, 0x1u);
  }
}

TEST_F(BRDFConversionTest, IdHashesFollowTheNameAndTheAssetKey) {
  read(R"({"type": "BRDFDiffuse", "name": "same"}, {"type": "BRDFDiffuse", "name": "other"})");
  const uint32_t first = data(convert("BRDFDiffuse", "same")).idHash;
  const uint32_t otherName = data(convert("BRDFDiffuse", "other")).idHash;
  // The new owner gets a slot of its own, as the count of 4 below shows, yet its hash must equal
  // the first one: the owner separates conversions but does not enter the hash, whereas ownerSub
  // does.
  context.owner = 2;  // another scene, the same asset key
  const uint32_t again = data(convert("BRDFDiffuse", "same")).idHash;
  context.ownerSub = 5;
  const uint32_t otherAsset = data(convert("BRDFDiffuse", "same")).idHash;
  EXPECT_EQ(manager.liveBRDFSlots(), 4);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, otherName);
  EXPECT_NE(first, otherAsset);
  // Hashes must fit in 24 bits. The repeated one is left out because it equals the first.
  for (const uint32_t hash : {first, otherName, otherAsset}) EXPECT_LT(hash, 1u << 24);
}

TEST_F(BRDFConversionTest, UnsupportedAndCyclicBRDFsMakeNoSlot) {
  read(R"({"type": "TexChecker", "name": "checker"},
          {"type": "MtlSingleBRDF", "name": "loop", "params": {"brdf": {"plugin": "loop"}}})");
  // The conversion is called directly because the helper expects it to succeed. The slot starts as
  // NoSlot and must still be NoSlot after each failure, which also lets the second call reuse it.
  int32_t slot = MaterialManager::NoSlot;
  manager.convertBRDFPlugin(slot, named("TexChecker", "checker"), context);
  EXPECT_EQ(slot, MaterialManager::NoSlot);
  EXPECT_TRUE(log.contains(
      "Unsupported or unexpected plug-in type TexChecker (plug-in checker), while loading BRDF checker.\n"));
  // The plug-in names itself as its BRDF, so the conversion has to notice the repeat to end at
  // all.
  manager.convertBRDFPlugin(slot, named("MtlSingleBRDF", "loop"), context);
  EXPECT_EQ(slot, MaterialManager::NoSlot);
  EXPECT_TRUE(log.contains("BRDF 'loop' refers back to itself; its conversion stops there.\n"));
  // Neither failure may leave a slot allocated behind it.
  EXPECT_EQ(manager.liveBRDFSlots(), 0);
}

}  // namespace
