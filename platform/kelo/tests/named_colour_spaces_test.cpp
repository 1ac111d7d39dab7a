// The renderer core's colour-space manager: what it makes of a file's
// colour-space name.

#include <gtest/gtest.h>
#include <kelo/colour_space.h>

namespace {

using KUtils::ColorSpaceManagerInterface;
using KUtils::ColorSpaceRecord;

TEST(NamedColorSpaceManager, GivesEachKnownSpaceItsTransferFunctionAndGamma) {
  struct Case {
    const char* name;
    bool known;
    int transfer;
    float gamma;
  };
  // The sRGB names expect transfer 2, the linear ones and raw expect 0, and names that carry a
  // gamma expect 1 with that gamma, as g22 gives 2.2.
  const Case cases[] = {
      {"srgb_texture", true, 2, 1.0f},  {"Utility - sRGB - Texture", true, 2, 1.0f}, {"SRGB", true, 2, 1.0f},
      {"lin_srgb", true, 0, 1.0f},      {"ACES - ACEScg", true, 0, 1.0f},            {"raw", true, 0, 1.0f},
      {"g22_ap1", true, 1, 2.2f},       {"Utility - Gamma 1.8 - Rec.709 - Texture", true, 1, 1.8f},
      {"no such space", false, 3, 0.5f}, {"", false, 3, 0.5f},
  };
  KUtils::NamedColorSpaceManager manager;
  auto* spaces = static_cast<ColorSpaceManagerInterface*>(manager.getInterface(KUtils::kColorSpaceManagerInterfaceId));
  ASSERT_NE(spaces, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorSpaceRecord record;
    record.name.assign(c.name);
    // No known space expects 3 or 0.5, so a known name proves that both fields are written, and an
    // unknown one that a failed conversion leaves them alone.
    record.transferFunction = 3;
    record.gamma = 0.5f;
    EXPECT_EQ(spaces->convert(c.name, record), c.known);
    EXPECT_EQ(record.transferFunction, c.transfer);
    EXPECT_FLOAT_EQ(record.gamma, c.gamma);
    // The text pointer may be null for an empty name, so null is compared as an empty text.
    EXPECT_STREQ(record.name.ptr() ? record.name.ptr() : "", c.name) << "the name stays";
  }
}

}  // namespace
