/*
 * Checks image decoding, resampling, fitting to limits and the GUI scale factors against values
 * that can be worked out on paper, mostly with images of a few pixels. The line filter cases take
 * their weights from a ResampleCache and pass them to filterLine; the resampling cases then expect
 * matching numbers from whole images. The scale cases supply probe widths through plain numbers or
 * a callback, and the last of them relies on the process's factors having been set beforehand.
 */
#include <png.h>
#include <wx/settings.h>

#include "gui_image_fixtures.h"
#include "gui_scale.h"
#include "wizard_images.h"

namespace {

// Writes the width, the height and then the pixels row by row as 32-bit words. The number of
// pixels is up to the caller and is not compared with width times height.
std::vector<uint8_t> rawArray(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> bytes;
  const auto put = [&bytes](uint32_t v) {
    // Shifting puts the lowest byte first whatever the byte order of the host: 0x80112233 is
    // stored as 33 22 11 80.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(width);
  put(height);
  for (uint32_t p : pixels) put(p);
  return bytes;
}

TEST(DecodeImage, ReadsRawArgbArrays) {
  std::vector<uint8_t> bytes = rawArray(2, 2, {0x80112233u, 0xFF445566u, 0x00778899u, 0x01AABBCCu});
  // Two header words and four pixels of four bytes each: 8 + 16 = 24.
  ASSERT_EQ(bytes.size(), 24u);
  const wxImage image = decodeImage(bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_TRUE(image.IsOk());
  ASSERT_TRUE(image.HasAlpha());
  // The top byte of a pixel word is alpha, followed by red, green and blue. Pixels run along the
  // rows, so the second word is (1, 0) and the third is (0, 1).
  EXPECT_EQ(image.GetAlpha(0, 0), 0x80);
  EXPECT_EQ(image.GetRed(0, 0), 0x11);
  EXPECT_EQ(image.GetGreen(0, 0), 0x22);
  EXPECT_EQ(image.GetBlue(0, 0), 0x33);
  EXPECT_EQ(image.GetRed(1, 0), 0x44);
  EXPECT_EQ(image.GetAlpha(0, 1), 0x00);
  EXPECT_EQ(image.GetAlpha(1, 1), 0x01);
  EXPECT_EQ(image.GetBlue(1, 1), 0xCC);
}

TEST(DecodeImage, RejectsWhatCannotBeRead) {
  // One byte less than the 24 that a 2 by 2 array takes.
  const std::vector<uint8_t> short23 = [] {
    std::vector<uint8_t> b = rawArray(2, 2, {1, 2, 3, 4});
    b.resize(23);
    return b;
  }();
  // The header asks for 6400 pixels, or 25608 bytes with the header itself, while the array holds
  // 6402 pixels and so 25616 bytes.
  const std::vector<uint8_t> tooWide = rawArray(6400, 1, std::vector<uint32_t>(6402, 0));
  // A proper PNG signature followed by filler: recognising the format is not enough, the decoding
  // itself has to fail and give an image that is not ok.
  const std::vector<uint8_t> badPng = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                       13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  const std::vector<uint8_t> badJpeg = {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (const std::vector<uint8_t>* bytes : {&short23, &tooWide, &badPng, &badJpeg})
    EXPECT_FALSE(decodeImage(bytes->data(), static_cast<int>(bytes->size())).IsOk());
  // A null pointer with a positive length and a valid pointer with length 0 both have to end in an
  // image that is not ok.
  EXPECT_FALSE(decodeImage(nullptr, 10).IsOk());
  EXPECT_FALSE(decodeImage(short23.data(), 0).IsOk());
}

TEST(DecodeImage, DecodesPng) {
  // Two pixels, (1, 2, 3) and (4, 5, 6), so blue at x = 1 is 6. An RGB source must not gain an
  // alpha channel on the way.
  const uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
  const std::vector<uint8_t> png = encodePng(2, 1, PNG_FORMAT_RGB, rgb);
  const wxImage image = decodeImage(png.data(), static_cast<int>(png.size()));
  ASSERT_TRUE(image.IsOk());
  EXPECT_EQ(image.GetBlue(1, 0), 6);
  EXPECT_FALSE(image.HasAlpha());
}

TEST(LineFilter, SpreadsAndNormalisesWeights) {
  ResampleCache cache;
  // 4 to 2: step 1/3; target 0 gets 1, 2/3, 1/3 of sources 0..2, target 1
  // gets 1/3, 2/3, 1 of sources 1..3.
  const std::vector<float>& factors = cache.factors(4, 2);
  ASSERT_EQ(factors.size(), 2u);
  // The weights that reach one target add up to 1 + 2/3 + 1/3 = 2, and the table holds the inverse
  // of that sum.
  EXPECT_NEAR(factors[0], 1.0f / 2.0f, 1e-6);
  EXPECT_NEAR(factors[1], 1.0f / 2.0f, 1e-6);
  const float source[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  float target[2];
  filterLine(source, 4, target, 2, 1, 1, factors);
  // Source 0 counts for target 0 only, with weight 1 and factor 1/2.
  EXPECT_NEAR(target[0], 0.5f, 1e-6);
  EXPECT_NEAR(target[1], 0.0f, 1e-6);
  const float last[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  filterLine(last, 4, target, 2, 1, 1, factors);
  // Source 2 weighs 1/3 for target 0 and 2/3 for target 1; halved by the factors, that is 1/6 and
  // 1/3.
  EXPECT_NEAR(target[0], 1.0f / 6.0f, 1e-6);
  EXPECT_NEAR(target[1], 1.0f / 3.0f, 1e-6);
  // Tables are made once per length pair.
  EXPECT_EQ(&cache.factors(4, 2), &factors);
}

// The source is a single sample made of two values, so each of the three targets gets the same
// pair: 0.25 at the even places and 0.75 at the odd ones.
TEST(LineFilter, OneSampleIsRepeated) {
  ResampleCache cache;
  const float source[2] = {0.25f, 0.75f};
  float target[6];
  filterLine(source, 1, target, 3, 2, 2, cache.factors(1, 3));
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(target[2 * k], 0.25f);
    EXPECT_FLOAT_EQ(target[2 * k + 1], 0.75f);
  }
}

TEST(Resample, ReducesByAreaAndKeepsAlphaWhenPresent) {
  wxImage source(4, 1, false);
  const unsigned char reds[4] = {255, 0, 0, 0};
  for (int x = 0; x < 4; ++x) source.SetRGB(x, 0, reds[x], 255, 0);
  ResampleCache cache;
  const wxImage reduced = resampleImage(cache, source, 2, 1);
  ASSERT_EQ(reduced.GetWidth(), 2);
  EXPECT_FALSE(reduced.HasAlpha());
  // 0.5 * 256 = 128; a channel of 1.0 clamps to 255.
  EXPECT_EQ(reduced.GetRed(0, 0), 128);
  EXPECT_EQ(reduced.GetRed(1, 0), 0);
  EXPECT_EQ(reduced.GetGreen(0, 0), 255);

  // The alpha channel has to be allocated by the call without arguments before single alpha values
  // can be set.
  source.SetAlpha();
  for (int x = 0; x < 4; ++x) source.SetAlpha(x, 0, static_cast<unsigned char>(x == 3 ? 255 : 0));
  const wxImage withAlpha = resampleImage(cache, source, 2, 1);
  ASSERT_TRUE(withAlpha.HasAlpha());
  // The only opaque pixel is source 3, which lies outside the reach of target 0.
  EXPECT_EQ(withAlpha.GetAlpha(0, 0), 0);
  // Target 1: (1/3 * 0 + 2/3 * 0 + 1 * 1) / 2 = 0.5.
  EXPECT_EQ(withAlpha.GetAlpha(1, 0), 128);
}

// With a width of 1 there is nothing to average across, so the result comes from the column: 256 /
// 3 is 85.33, stored as 85.
TEST(Resample, ReducesColumnsAfterRows) {
  wxImage source(1, 3, false);
  source.SetRGB(0, 0, 0, 0, 0);
  source.SetRGB(0, 1, 255, 0, 0);
  source.SetRGB(0, 2, 0, 0, 0);
  ResampleCache cache;
  const wxImage reduced = resampleImage(cache, source, 1, 1);
  ASSERT_EQ(reduced.GetHeight(), 1);
  // m = 1: every sample lands on target 0 with weight 1; the mean is 1/3.
  EXPECT_EQ(reduced.GetRed(0, 0), 85);
}

TEST(Resample, EnlargesWithTheToolkit) {
  wxImage source(2, 2, true);
  // The width grows from 2 to 4 while the height shrinks from 2 to 1, so one direction that grows
  // is combined with one that is reduced.
  const wxImage enlarged = resampleImage(ResampleCache::shared(), source, 4, 1);
  EXPECT_EQ(enlarged.GetSize(), wxSize(4, 1));
}

// A limit of 0 leaves that side unlimited, and a pair of negative limits keeps the size as well.
struct FitCase {
  wxSize source;
  int maxWidth;
  int maxHeight;
  wxSize expected;
};

// With a single limit the other side follows in proportion: 300 by 100 with a width of 150 is
// halved to 150 by 50. A single limit above the source does not enlarge it, so 100 by 50 stays as
// it is under a width of 400.
TEST(ScaleImageToFit, FollowsTheLimits) {
  const FitCase cases[] = {
      {{300, 100}, 150, 0, {150, 50}},
      {{300, 100}, 0, 50, {150, 50}},
      {{100, 50}, 400, 0, {100, 50}},   // one limit keeps the aspect ratio
      {{50, 100}, 0, 400, {50, 100}},
      {{300, 100}, 150, 80, {150, 80}},  // two limits: each side on its own
      {{300, 100}, -1, -1, {300, 100}},
      {{300, 100}, 0, 0, {300, 100}},
      {{101, 100}, 100, 100, {101, 100}},  // within 2 pixels: the source itself
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source.x << "x" << c.source.y << " into " << c.maxWidth << "," << c.maxHeight);
    const wxImage source(c.source, true);
    EXPECT_EQ(scaleImageToFit(source, c.maxWidth, c.maxHeight).GetSize(), c.expected);
  }
}

TEST(ScaleImageToFit, SharesTheSourceWhenCloseEnough) {
  const wxImage source(101, 100, true);
  const wxImage fitted = scaleImageToFit(source, 100, 100);
  // IsSameAs compares the shared data and not the pixels, so this holds only if no scaled copy was
  // made.
  EXPECT_TRUE(fitted.IsSameAs(source));
}

// The rows agree with scale = gui / 237, but not below 1, and font = scale * 290 / wizard. For 145
// and 200 the scale would be 0.84 and stays at 1, while 290 / 145 doubles the font. For 580 and
// 355 the scale is 355 / 237, and the font gets half of it.
TEST(GuiScaleFactors, FollowTheProbeWidths) {
  struct {
    int wizard;
    int gui;
    double scale;
    double font;
  } cases[] = {
      {290, 474, 2.0, 2.0},
      {290, 237, 1.0, 1.0},
      {145, 200, 1.0, 2.0},  // never scaled down; the font still follows
      {580, 355, 1.4978902953586497, 0.5 * 1.4978902953586497},
  };
  for (const auto& c : cases) {
    const auto [scale, font] = scaleFactorsFromWidths(c.wizard, c.gui);
    EXPECT_DOUBLE_EQ(scale, c.scale);
    EXPECT_DOUBLE_EQ(font, c.font);
  }
}

}  // namespace

namespace {

TEST(GuiScaleMeasurement, WizardFontFirstThenTheSystemFont) {
  std::vector<wxFont> measured;
  // The callback answers by call count, 145 for the first font and 474 for the second. That gives
  // a scale of 474 / 237 = 2 and a font factor of 2 * 290 / 145 = 4.
  const auto [scale, font] = measureScaleFactors([&](const wxFont& f) {
    measured.push_back(f);
    return measured.size() == 1 ? 145 : 474;
  });
  ASSERT_EQ(measured.size(), 2u);
  // GTK keeps font sizes in points, so the 16 pixels asked for may come back
  // a pixel off.
  EXPECT_NEAR(measured[0].GetPixelSize().y, 16, 1);
  EXPECT_EQ(measured[0].GetWeight(), wxFONTWEIGHT_NORMAL);
  EXPECT_EQ(measured[1], wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  EXPECT_DOUBLE_EQ(scale, 2.0);
  EXPECT_DOUBLE_EQ(font, 4.0);
  // Measuring changes none of the process's factors (pinned to 1 here).
  EXPECT_DOUBLE_EQ(guiScale(), 1.0);
  EXPECT_DOUBLE_EQ(fontScale(), 1.0);
  // They were measured already: another run keeps them.
  computeGuiScale([](const wxFont&) { return 1000; });
  // A width of 1000 would have given a scale of about 4.2, so 1.0 shows that it was not used.
  EXPECT_DOUBLE_EQ(guiScale(), 1.0);
}

}  // namespace
