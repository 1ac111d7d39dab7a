/*
 * Renders the sky of the models 0 to 4 into latitude-longitude pictures, checks where the
 * brightest pixel points and saves each picture as a PNG in SKY_PICTURES_DIR. A first pass fills a
 * luminance array, which gives both the brightest direction and the mean used for the exposure.
 * The mean must be known before any pixel is written, so a second pass asks the model for the same
 * radiances again. Both passes and the check share one mapping from pixel to direction.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "gpu/presentation.h"
#include "kldx/lights/sun_sky/sun_sky_model.h"
#include "test_paths.h"

namespace {

constexpr int kPictureWidth = 256, kPictureHeight = 128;
constexpr double kPicturePi = std::numbers::pi;

// Latitude-longitude picture of the whole sky: row 0 looks straight up, the
// middle row along the horizon.
KUtils::Vector pictureDirection(int x, int y) {
  // The halves sample pixel centres, so no row hits a pole: row 0 looks 89.3 degrees up and row 64
  // looks 0.7 degrees below the horizon.
  const double elevation = kPicturePi / 2 - (y + 0.5) * kPicturePi / kPictureHeight;
  const double azimuth = (x + 0.5) * 2 * kPicturePi / kPictureWidth;
  return {static_cast<float>(std::cos(elevation) * std::cos(azimuth)),
          static_cast<float>(std::cos(elevation) * std::sin(azimuth)), static_cast<float>(std::sin(elevation))};
}

TEST(SkyPictures, EachModelIsSavedAndBrightestWhereItShouldBe) {
  std::filesystem::create_directories(SKY_PICTURES_DIR);
  const KUtils::Vector sun{0.6f, 0.0f, 0.8f};  // azimuth 0, about 53 degrees up
  for (int model = 0; model <= 4; ++model) {
    kldx::SunSkyParams params;
    params.skyModel = model;
    params.sunDirection = sun;
    params.photometricScale = 0.001f;
    kldx::SunSkyModel sky;
    kldx::computeSunSkyModel(sky, params);

    std::vector<float> luminance(kPictureWidth * kPictureHeight);
    for (int y = 0; y < kPictureHeight; ++y) {
      for (int x = 0; x < kPictureWidth; ++x) {
        const KUtils::Color c = sky.skyRadiance(pictureDirection(x, y), true);
        luminance[static_cast<size_t>(y * kPictureWidth + x)] = (c.r + c.g + c.b) / 3;
      }
    }
    const auto brightest = std::max_element(luminance.begin(), luminance.end()) - luminance.begin();
    const KUtils::Vector at = pictureDirection(static_cast<int>(brightest % kPictureWidth),
                                               static_cast<int>(brightest / kPictureWidth));
    if (model == kldx::kSkyCieOvercast) {
      EXPECT_GT(at.z, 0.99f) << "the overcast sky is brightest at the zenith";
    } else {
      // The cosine of 0.2 allows 11.5 degrees between the brightest pixel and the sun, wide
      // against the 1.4 degrees from row to row.
      EXPECT_GT(KUtils::dot(at, sun), std::cos(0.2f)) << "model " << model << " is brightest about the sun";
    }

    // Exposed so that the mean of the sky comes out mid grey.
    double mean = 0;
    for (float l : luminance) mean += l;
    mean /= static_cast<double>(luminance.size());
    gpu::PresentedImage image;
    image.width = kPictureWidth;
    image.height = kPictureHeight;
    image.rgba.resize(luminance.size() * 4);
    for (int y = 0; y < kPictureHeight; ++y) {
      for (int x = 0; x < kPictureWidth; ++x) {
        const KUtils::Color c = sky.skyRadiance(pictureDirection(x, y), true);
        BYTE* px = &image.rgba[static_cast<size_t>(y * kPictureWidth + x) * 4];
        const float channels[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) {
          // A channel equal to the mean becomes 0.18, stored as 117 after the gamma. The clamp
          // keeps the sun's surroundings within what a BYTE holds.
          const double v = std::clamp(channels[k] * 0.18 / mean, 0.0, 1.0);
          px[k] = static_cast<BYTE>(std::lround(std::pow(v, 1 / 2.2) * 255));
        }
        px[3] = 255;
      }
    }
    const std::string path = std::string(SKY_PICTURES_DIR) + "/sky_model_" + std::to_string(model) + ".png";
    EXPECT_EQ(gpu::savePng(image, path), "");
    EXPECT_TRUE(std::filesystem::exists(path));
  }
}

}  // namespace
