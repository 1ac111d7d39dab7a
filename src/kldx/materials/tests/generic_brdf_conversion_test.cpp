// The generic material BRDFs: refraction kept or dropped, fog, translucency
// modes, the fresnel IOR lock, the material's own normal map and an opacity
// the shading graph computes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion_test_support.h"
#include "kldx/params/kind_names.h"
#include "kldx/shading/shading_graph.h"

namespace {

using kldx::HLSLBRDFData;
using kldx::MaterialManager;
using kldx::MaterialRecordKind;
namespace BRDFSlot = kldx::BRDFSlot;

constexpr uint32_t kRefractive = 0x4, kDoubleSided = 0x100, kVolume = 0x100000, kThin = 0x200000, kFog = 0x800000;

class GenericBRDFTest : public kldx_test::ConversionTest {
 protected:
  // The record of a generic material with the neutral parameters below,
  // `params` overriding them, beside the further plug-ins `plugins` (each
  // followed by a comma).
  const HLSLBRDFData& generic(const std::string& params, const char* type = "BRDFKeloMtl",
                              const std::string& plugins = {}) {
    const std::string name = "generic" + std::to_string(count_++);
    read(plugins + R"({"type": "BitmapBuffer", "name": "file", "params": {"file": "n.png"}},
            {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "file"}}},
            {"type": "UVWGenChannel", "name": "uvw", "params": {"uvw_channel": 1}},
            {"type": "TexUVW", "name": "across", "params": {"uvwgen": {"plugin": "uvw"}}},
            {"type": ")" + std::string(type) + R"(", "name": ")" + name + R"(", "params": {)" + params + "}}");
    const int32_t id = manager.addMaterialFromPlugin(named(type, name.c_str()), context);
    if (id >= 0) {
      ADD_FAILURE() << "no BRDF made of " << params;
      static const HLSLBRDFData none{};
      return none;
    }
    slot_ = ~id;
    return manager.brdfData(slot_);
  }
  int32_t kind() { return manager.getMaterial(~slot_)->recordKind; }
  int32_t slot() const { return slot_; }
  uint32_t stateFlags() { return manager.getMaterial(~slot_)->state.flags; }

  // Every parameter a case may change, at a value that changes nothing.
  static std::string with(const std::string& changes) {
    return changes + R"(, "translucency": 0, "translucency_surfaceLighting": 1, "fog_color": {"color": [1, 1, 1]},
        "fog_mult": 1, "fog_bias": 0, "fog_unit_scale_on": false, "fresnel_ior_lock": false,
        "refract_affect_shadows": false, "option_double_sided": true, "bump_type": 0)";
  }

 private:
  int count_ = 0;
  int32_t slot_ = MaterialManager::NoSlot;
};

TEST_F(GenericBRDFTest, WeakRefractionIsDroppedWithTheDoubleSidedness) {
  const struct {
    float refract;
    uint32_t flags;
  } cases[] = {{0.0f, kDoubleSided}, {0.05f, 0}, {0.5f, kRefractive | kDoubleSided}};
  for (const auto& c : cases) {
    const std::string value = std::to_string(c.refract);
    const HLSLBRDFData& data =
        generic(with(R"("refract": {"acolor": [)" + value + ", " + value + ", " + value + R"(, 1]})"));
    EXPECT_EQ(data.flags & (kRefractive | kDoubleSided), c.flags) << c.refract;
    EXPECT_EQ(data.flags & kFog, 0u) << c.refract;  // white fog is none
    EXPECT_EQ(data.fogColor[0], 1.0f);
  }
  EXPECT_EQ(kind(), static_cast<int32_t>(MaterialRecordKind::Generic));
}

TEST_F(GenericBRDFTest, FogTakesColourBiasAndTheSceneUnitScale) {
  manager.setSceneScale(1, 0.01f);
  const struct {
    const char* params;
    float bias;
    float multiplier;
  } cases[] = {
      {R"("fog_bias": 1, "fog_mult": 2, "fog_unit_scale_on": true)", 0.5f, 2.0f},
      {R"("fog_bias": -1, "fog_mult": 2)", 2.0f, 2.0f},
  };
  for (const auto& c : cases) {
    const HLSLBRDFData& data = generic(std::string(c.params) + R"(, "refract": {"acolor": [1, 1, 1, 1]},
        "fog_color": {"color": [0.5, 2, -1]}, "translucency": 0)");
    EXPECT_NE(data.flags & kFog, 0u);
    EXPECT_EQ(data.fogColor[0], 0.5f);
    EXPECT_EQ(data.fogColor[1], 1.0f);
    EXPECT_EQ(data.fogColor[2], 0.0f);
    EXPECT_FLOAT_EQ(data.fogBiasFactor, c.bias);
    EXPECT_FLOAT_EQ(data.fogMultiplier, c.multiplier);
  }
}

TEST_F(GenericBRDFTest, UnsupportedTranslucencyModesFollowThinWalls) {
  const struct {
    const char* params;
    uint32_t bits;
  } cases[] = {
      {R"("translucency": 3, "refract_thin_walled": true)", kThin},
      {R"("translucency": 3, "refract_thin_walled": false)", 0},
      {R"("translucency": 6, "refract_thin_walled": false)", kVolume},
  };
  for (const auto& c : cases) {
    log.take();
    const HLSLBRDFData& data = generic(std::string(c.params) + R"(, "translucency_surfaceLighting": 1,
        "refract": {"acolor": [0, 0, 0, 1]}, "fog_color": {"color": [1, 1, 1]})");
    EXPECT_EQ(data.flags & (kThin | kVolume), c.bits) << c.params;
    const bool mapped = std::string(c.params).find("\"translucency\": 3") != std::string::npos;
    const std::vector<std::string> lines = log.texts();
    ASSERT_EQ(lines.size(), mapped ? 1u : 0u) << c.params;
    if (mapped) {
      EXPECT_EQ(lines[0].rfind("Unsupported translucency mode (3) for BRDF 'generic", 0), 0u) << lines[0];
    }
  }
}

TEST_F(GenericBRDFTest, ALockedFresnelKeepsItsIOR) {
  EXPECT_EQ(generic(R"("fresnel_ior_lock": true, "fresnel_ior": 2.5)").valueSlots[BRDFSlot::ReflectionIOR].value[0],
            1.6f);
  EXPECT_EQ(generic(R"("fresnel_ior_lock": false, "fresnel_ior": 2.5)").valueSlots[BRDFSlot::ReflectionIOR].value[0],
            2.5f);
}

TEST_F(GenericBRDFTest, TheMaterialsNormalMapAlwaysConvertsBlueToZ) {
  const HLSLBRDFData& data = generic(R"("bump_map": {"plugin": "bitmap"}, "bump_type": 1, "bump_amount": 0.75)");
  EXPECT_NE(data.flags & 0x2000u, 0u);
  EXPECT_FLOAT_EQ(data.normalMapStrength, 0.75f);
  EXPECT_EQ(data.texSlots[BRDFSlot::NormalMap].amount, 1.0f);
  generic(R"("diffuse": {"acolor": [0.5, 0.5, 0.5, 1]})", "BRDFToonMtl");
  EXPECT_EQ(kind(), static_cast<int32_t>(MaterialRecordKind::Toon));
}

// A normal map read through a multiply and then an add (a USD texture's
// scale and bias) is decoded by its authored encoding: flipped along red or
// green where that channel's scale is negative, leaning as far as red and
// green's scale against blue's says, blue read as it is where its bias is
// 0; the usual scale of 2 and bias of -1 changes nothing. The bump graph
// reads the map beneath the multiply and add, as the texture slot does.
TEST_F(GenericBRDFTest, ANormalMapsScaleAndBiasAreItsEncoding) {
  constexpr uint32_t kBlueToZ = 0x2000, kFlipRed = 0x4000, kFlipGreen = 0x8000;
  const struct {
    const char* scale;
    const char* bias;
    uint32_t flags;
    float strength;
  } cases[] = {{"2, 2, 2, 1", "-1, -1, -1, 0", kBlueToZ, 1.0f},
               {"2, -2, 2, 1", "-1, 1, -1, 0", kBlueToZ | kFlipGreen, 1.0f},
               {"-2, 2, 2, 1", "1, -1, -1, 0", kBlueToZ | kFlipRed, 1.0f},
               {"-2, -2, 2, 1", "1, 1, -1, 0", kBlueToZ | kFlipRed | kFlipGreen, 1.0f},
               {"4, 4, 2, 1", "-2, -2, -1, 0", kBlueToZ, 2.0f},
               {"1, 1, 2, 1", "-0.5, -0.5, -1, 0", kBlueToZ, 0.5f},
               {"2, 2, 1, 1", "-1, -1, 0, 0", 0, 1.0f},
               // Not centred on 0.5: read as the usual encoding.
               {"1, 1, 1, 1", "0, 0, 0, 0", kBlueToZ, 1.0f}};
  for (const auto& c : cases) {
    const std::string ops = R"({"type": "TexAColorOp", "name": "scale", "params": {"color_a": {"plugin": "bitmap"},
            "color_b": {"acolor": [)" + std::string(c.scale) + R"(]}, "mode": 2}},
        {"type": "TexAColorOp", "name": "bias", "params": {"color_a": {"plugin": "scale"},
            "color_b": {"acolor": [)" + std::string(c.bias) + R"(]}, "mode": 3}},)";
    const HLSLBRDFData& data = generic(R"("bump_map": {"plugin": "bias"}, "bump_type": 1, "bump_amount": 1)",
                                       "BRDFKeloMtl", ops);
    EXPECT_EQ(data.flags & (kBlueToZ | kFlipRed | kFlipGreen), c.flags) << c.scale;
    EXPECT_FLOAT_EQ(data.normalMapStrength, c.strength) << c.scale;
    const kldx::ShadingGraph* graph = manager.getMaterial(~slot())->bumpGraph;
    ASSERT_NE(graph, nullptr) << c.scale;
    for (const auto& entry : graph->nodesByKey)
      EXPECT_FALSE(entry.first.starts_with("scale:") || entry.first.starts_with("bias:"))
          << c.scale << ": the bump graph reads " << entry.first;
  }
}

// An opacity texture slot 21 cannot hold (a procedural) is computed by the
// main graph: the record names its node, and the surface is cut out. A
// constant stays in the slot's colour.
TEST_F(GenericBRDFTest, AnOpacityTheSlotCannotHoldIsTheGraphsNode) {
  constexpr uint32_t kCutOut = 0x10000;
  const HLSLBRDFData& procedural = generic(R"("opacity_source": 1, "opacity_color": {"plugin": "across"})");
  EXPECT_EQ(procedural.texSlots[BRDFSlot::Opacity].texture, -1);
  EXPECT_GE(procedural.opacityNode, 0);
  EXPECT_NE(stateFlags() & kCutOut, 0u);
  const HLSLBRDFData& constant = generic(R"("opacity": 1)");
  EXPECT_EQ(constant.opacityNode, -1);
  EXPECT_EQ(stateFlags() & kCutOut, 0u);
}

}  // namespace
