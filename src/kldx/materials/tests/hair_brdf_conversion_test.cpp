// Hair BRDFs in the hair words and slots of a BRDF record.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "conversion_test_support.h"
#include "kldx/params/kind_names.h"

namespace {

using kldx::HLSLBRDFData;

// The hair words are stored as integers. A float word is read back by reinterpreting its bits,
// because a numeric conversion would give a meaningless value. Words 19 and 20 hold plain integers
// and are compared without this helper.
float word(const HLSLBRDFData& data, int w) { return std::bit_cast<float>(data.hairParams[w]); }

class HairBRDFTest : public kldx_test::ConversionTest {
 protected:
  // Reads one material of the given type into the document, adds it to the manager and returns the
  // BRDF data of its slot. The running number keeps names distinct when a test calls this in a
  // loop. It is used in the text first and incremented only when the name is rebuilt, so both
  // names agree.
  const HLSLBRDFData& hair(const char* type, const std::string& params) {
    read(R"({"type": ")" + std::string(type) + R"(", "name": "hair)" + std::to_string(count_) + R"(", "params": {)" +
         params + "}}");
    const std::string name = "hair" + std::to_string(count_++);
    const int32_t id = manager.addMaterialFromPlugin(named(type, name.c_str()), context);
    EXPECT_LT(id, 0);
    // Materials from plug-ins get negative ids, the complement of their slot: id -1 is slot 0 and
    // id -3 is slot 2. kind() complements the slot again to get back to the id.
    slot_ = ~id;
    return manager.brdfData(slot_);
  }
  int32_t kind() { return manager.getMaterial(~slot_)->recordKind; }

 private:
  int count_ = 0;
  int32_t slot_ = 0;
};

TEST_F(HairBRDFTest, OlderHairMapsSpecularPowerToGlossiness) {
  manager.setSceneScale(1, 0.01f);
  // Expected glossiness is 1 - (1 / (power + 1))^(2/7). Power 0 gives 0, and power 127 gives 1 -
  // (2^-7)^(2/7) = 1 - 0.25 = 0.75.
  const struct {
    float power;
    float glossiness;
  } cases[] = {{0.0f, 0.0f}, {127.0f, 1.0f - std::pow(1.0f / 128.0f, 2.0f / 7.0f)}};
  for (const auto& c : cases) {
    const HLSLBRDFData& data = hair("BRDFHair", R"("specular_power": )" + std::to_string(c.power));
    EXPECT_NEAR(data.valueSlots[6].value[0], c.glossiness, 1e-6f) << c.power;
    EXPECT_NEAR(data.texSlots[6].color[2], c.glossiness, 1e-6f) << c.power;
    EXPECT_EQ(data.flags2 & 0x8, 0x8u);
    EXPECT_EQ(data.hairParams[19], 4);
    EXPECT_FLOAT_EQ(word(data, 18), 1.0f);
    EXPECT_EQ(word(data, 4), 0.4f);
    EXPECT_EQ(data.valueSlots[7].value[0], 1.55f);
    // Colour and dye read the strand's colours through sampler nodes.
    EXPECT_GE(data.valueSlots[0].node, 0);
    EXPECT_GE(data.valueSlots[9].node, 0);
    EXPECT_NE(data.valueSlots[0].node, data.valueSlots[9].node);
    EXPECT_EQ(kind(), 0);
  }
}

TEST_F(HairBRDFTest, HairReadsItsWordsAndScalesGlints) {
  manager.setSceneScale(1, 0.01f);
  // The stored word is the reciprocal of the glint scale, so 2 gives 0.5. Zero and the tiny
  // 0.00005, whose reciprocal would be 20000, both give 1 instead.
  const struct {
    float glintScale;
    float word;
  } cases[] = {{0.0f, 1.0f}, {2.0f, 0.5f}, {0.00005f, 1.0f}};
  for (const auto& c : cases) {
    const HLSLBRDFData& data = hair("BRDFHair4", R"("glint_scale": )" + std::to_string(c.glintScale) + R"(,
        "primary_tint": {"acolor": [0.1, 0.2, 0.3, 1]}, "random_tangent": 0.7, "glitter_size": 3,
        "trace_depth": 9, "compensate_energy": true, "diffuse_color": {"acolor": [0.4, 0.5, 0.6, 1]}, "ior": 1.4)");
    EXPECT_FLOAT_EQ(word(data, 18), c.word) << c.glintScale;
    EXPECT_NEAR(word(data, 2), 0.2f, 1e-6f);
    EXPECT_NEAR(word(data, 13), 0.7f, 1e-6f);
    EXPECT_EQ(word(data, 17), 3.0f);
    EXPECT_EQ(data.hairParams[19], 9);
    EXPECT_EQ(data.hairParams[20], 1);
    EXPECT_NEAR(data.valueSlots[0].value[2], 0.6f, 1e-6f);
    EXPECT_NEAR(data.valueSlots[7].value[0], 1.4f, 1e-6f);
    EXPECT_EQ(kind(), static_cast<int32_t>(kldx::MaterialRecordKind::Hair));
  }
}

}  // namespace
