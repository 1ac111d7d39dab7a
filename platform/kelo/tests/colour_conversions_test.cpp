// The OCIO colour-space manager: which pairs have converters, what they do
// to a triple, and use from several threads.

#include <gtest/gtest.h>
#include <kelo/colour_conversions.h>

#include <array>
#include <thread>
#include <vector>

namespace {

using KUtils::CharString;
using KUtils::getColorSpaceManager;

// Pins which pairs of names yield a converter. Letter case does not matter, as "acescg" and
// "ACEScg" both work. A null pointer is the answer for equal spaces, for a raw source, for an
// unknown name and for a null name on either side. It is also the answer for lin_srgb to srgb, two
// spaces that share their primaries.
TEST(ColorSpaceConversions, PairsWithAndWithoutConverter) {
  const auto manager = getColorSpaceManager(CharString{});
  ASSERT_NE(manager, nullptr);
  struct Case {
    const char* source;
    const char* working;
    bool hasConverter;
  };
  const Case cases[] = {
      {"lin_srgb", "acescg", true}, {"srgb", "ACEScg", true},  {"acescg", "lin_srgb", true},
      {"lin_ap1", "srgb_tx", true}, {"lin_srgb", "srgb", false}, {"acescg", "acescg", false},
      {"raw", "acescg", false},     {"Raw", "lin_srgb", false},  {"mystery", "acescg", false},
      {nullptr, "acescg", false},   {"lin_srgb", nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(manager->getConverter(c.source, c.working) != nullptr, c.hasConverter)
        << (c.source ? c.source : "null") << " -> " << (c.working ? c.working : "null");
  }
}

TEST(ColorSpaceConversions, ConvertsAndReturns) {
  const auto manager = getColorSpaceManager(CharString{});
  // The converters are plain pointers that the test never deletes, so the manager is kept in scope
  // for as long as they are used.
  const auto* toAp1 = manager->getConverter("lin_srgb", "acescg");
  const auto* back = manager->getConverter("acescg", "lin_srgb");
  ASSERT_NE(toAp1, nullptr);
  ASSERT_NE(back, nullptr);
  // Pure Rec.709 red in AP1 (the published Bradford-adapted matrix's first column).
  float red[3] = {1.0f, 0.0f, 0.0f};
  // The triple is rewritten in place, so the AP1 values checked below are also the input of the
  // way back.
  toAp1->convert(red);
  EXPECT_NEAR(red[0], 0.6131f, 2e-4f);
  EXPECT_NEAR(red[1], 0.0702f, 2e-4f);
  EXPECT_NEAR(red[2], 0.0206f, 2e-4f);
  back->convert(red);
  EXPECT_NEAR(red[0], 1.0f, 1e-4f);
  EXPECT_NEAR(red[1], 0.0f, 1e-4f);
  EXPECT_NEAR(red[2], 0.0f, 1e-4f);
}

TEST(ColorSpaceConversions, KeepsConfigurationText) {
  const char* text = "ocio_profile_version: 2\nroles:\n  scene_linear: ACEScg\n";
  // The temporary manager lives until the whole comparison has run, so the text pointer is still
  // valid when it is read.
  EXPECT_STREQ(getColorSpaceManager(CharString{text})->ocioConfig().ptr(), text);
  EXPECT_EQ(getColorSpaceManager(CharString{})->ocioConfig().ptr(), nullptr);
}

TEST(ColorSpaceConversionsConcurrency, ConvertersServeManyThreads) {
  const auto manager = getColorSpaceManager(CharString{});
  std::vector<std::thread> threads;
  std::array<float, 8> results{};
  for (size_t t = 0; t < results.size(); ++t) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own slot, so the results need no lock.
    threads.emplace_back([&, t] {
      float sum = 0.0f;
      for (int i = 0; i < 1000; ++i) {
        float rgb[3] = {0.5f, 0.25f, 0.125f};
        manager->getConverter("lin_srgb", "acescg")->convert(rgb);
        sum += rgb[0];
      }
      results[t] = sum;
    });
  }
  for (auto& t : threads) t.join();
  for (float r : results) EXPECT_FLOAT_EQ(r, results[0]);
}

}  // namespace
