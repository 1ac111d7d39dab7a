// A render core drawing its frames through the post-processing chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core_support.h"
#include "gpu/post/post_kernels.h"
#include "hub_fixture.h"
#include "kldx/tables/color_lut.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/post/post_process.h"

namespace kldx_test {
namespace {

// Side of the square output in pixels, so the final image read back below holds 64 * 64 * 4 =
// 16384 bytes.
constexpr int32_t kChainCoreSize = 64;

// Builds a render core through the hub with a real post-processing chain inside it and keeps plain
// pointers to the scene and chain the core was given. Those two pointers own nothing, so they may
// be used only while the core lives.
class ChainCoreTest : public HubTest {
 protected:
  // The core was built over the hub's data, so it is destroyed before the base fixture takes its
  // own part down.
  void TearDown() override {
    core.reset();
    HubTest::TearDown();
  }

  // Replaces the service that makes cores, so that the scene and the chain can be caught as they
  // are made. The lambdas capture this, and scene and chain are filled in while createCore runs,
  // so they stay null until then.
  void makeCore() {
    makeDevices({adapter(0x10DE, L"Software GPU")});
    kldx::HubServices services = fakeServices(events);
    services.makeCore = [this](int32_t width, int32_t height, kldx::TirselHub& hub, bool postProcessing) {
      kldx::CoreServices coreServices;
      coreServices.makeScene = [this](kldx::TirselHub::Data& data) {
        auto made = std::make_unique<LeastScene>(data.devices, LeastScene::Variant::Working);
        scene = made.get();
        return made;
      };
      coreServices.makePostProcess = [this](int32_t flag) {
        auto made = std::make_unique<kldx::PostProcess>(flag != 0);
        // The pointer is noted before ownership leaves with the returned unique_ptr.
        chain = made.get();
        return made;
      };
      coreServices.textures = &textures;
      return std::make_unique<kldx::TirselCore>(width, height, hub.data(), postProcessing ? 1 : 0,
                                                std::move(coreServices));
    };
    makeHub(std::move(services));
    std::unique_ptr<kldx::CoreRendering> made = hub->createCore(640, 360, true);
    // Ownership moves from the interface pointer to the concrete type, which the tests need for
    // its options and output settings. A core of another type would give null here and stop at the
    // assertion.
    core.reset(dynamic_cast<kldx::TirselCore*>(made.release()));
    ASSERT_TRUE(core);
  }

  LeastImageTextures textures{{}};
  LeastScene* scene = nullptr;
  kldx::PostProcess* chain = nullptr;
  std::unique_ptr<kldx::TirselCore> core;
};

TEST_F(ChainCoreTest, RoomFramesComeOutOfTheChain) {
  makeCore();
  ASSERT_NE(chain, nullptr);
  kldx::OutputSettings settings;
  settings.width = settings.renderWidth = kChainCoreSize;
  settings.height = settings.renderHeight = kChainCoreSize;
  // The core asks for vendor back-ends the chain does not offer here.
  settings.denoiserMode = 0;
  EXPECT_FALSE(core->applyOutputSettings(settings));
  settings.denoiserMode = 1;
  ASSERT_TRUE(core->applyOutputSettings(settings));
  EXPECT_EQ(chain->currentMode(), 1);
  EXPECT_EQ(chain->outputWidth(), kChainCoreSize);
  scene->addRoom();
  // Two chain runs flip the parity twice, so an unchanged value after the three frames means that
  // the first frame did not flip it or that it was reset to the same value.
  const int32_t parity = chain->parity();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  // The scene's first frame resets the history; the two after it run the chain.
  EXPECT_EQ(chain->parity(), parity);
  std::vector<uint8_t> image(static_cast<size_t>(kChainCoreSize) * kChainCoreSize * 4);
  ASSERT_TRUE(core->readFinalImage(image, false, false));
  // The room: many distinct colours, none of the chain's cleared black alone.
  std::set<uint32_t> colours;
  // Packs red, green and blue into one key and leaves alpha out, so pixels that differ in alpha
  // alone count as one colour.
  for (size_t i = 0; i < image.size(); i += 4)
    colours.insert(image[i] | (image[i + 1] << 8) | (image[i + 2] << 16));
  EXPECT_GT(colours.size(), 20u);
}

// The sRGB transfer function's inverse, for reading the 8-bit image back.
float srgbDecode(float encoded) {
  // The linear segment serves the darkest codes. As an example, 0.5 takes the power branch and
  // gives about 0.214.
  return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

TEST_F(ChainCoreTest, PostOptionsSetThroughTheCoreChangeThePresentedImage) {
  makeCore();
  ASSERT_TRUE(core->applyOutputSettings(squareOutputs(kChainCoreSize, 1)));
  scene->addRoom();
  kldx::PropertyList& options = core->postProcessOptions->properties();
  // The key must exist: the result of find is used without a check.
  const auto set = [&options](const char* key, kldx::Variant value) { options.find(key)->setValue(value); };
  const auto number = [](float v) {
    kldx::Variant value;
    value.setFloat(v);
    return value;
  };
  // The raw image alone, without glow: each pixel is then the final pass's
  // arithmetic on the beauty.
  set("denoiser_duration", number(0.0f));
  set("bloom_on", kldx::Variant(false));
  // At the sample limit every frame post-processes the same accumulated
  // image again; an option change keeps such frames from being skipped.
  constexpr int32_t kLimit = 4;
  // Accumulates until a frame no longer reports Rendered, which means that the sample limit has
  // been reached.
  while (core->renderFrame(kLimit, nullptr, nullptr) == kldx::TirselCore::Rendered) {
  }
  // Draws one more frame at the limit and reads it back. The status shows that the accumulated
  // image was presented again, so two calls differ by the options alone.
  const auto presented = [this] {
    EXPECT_EQ(core->renderFrame(kLimit, nullptr, nullptr), kldx::TirselCore::OverlaysAtLimit);
    std::vector<uint8_t> image(static_cast<size_t>(kChainCoreSize) * kChainCoreSize * 4);
    EXPECT_TRUE(core->readFinalImage(image, false, false));
    return image;
  };
  // Taken before the first change; each case below is predicted from this one image.
  const std::vector<uint8_t> base = presented();

  // A table that inverts each encoded channel.
  const std::string folder = std::string(::testing::TempDir()) + "/chain_core_luts";
  std::filesystem::create_directories(folder);
  const std::string inverting = folder + "/invert.cube";
  // Red runs fastest: the first entry maps black to white, the second maps pure red to cyan. The
  // temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded.
  std::ofstream(inverting) << "LUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n";
  kldx::ColorLUT lut;
  ASSERT_TRUE(lut.load(inverting.c_str(), 1));

  using Rgb = std::array<float, 3>;
  // Exposure works on linear light, so the pixel is decoded, scaled by two to the stops and
  // encoded again. Encoded 0.5 is 0.214 linear; one stop up gives 0.428, which encodes to about
  // 0.686.
  const auto exposed = [](float stops) {
    return [stops](Rgb encoded) {
      for (float& v : encoded) v = std::min(gpu::shaders::srgbEncode(srgbDecode(v) * std::exp2(stops)), 1.0f);
      return encoded;
    };
  };
  // Blends from the pixel to its table value by the amount. With the inverting table and amount
  // 0.5, an encoded value e becomes e + (1 - 2e) / 2 = 0.5, so the whole image turns to mid grey.
  const auto table = [&lut](float amount) {
    return [&lut, amount](const Rgb& encoded) {
      kldx::ColorLUT::Vec3 mapped = encoded;
      lut.apply(mapped);
      Rgb out;
      for (size_t i = 0; i < 3; ++i) out[i] = encoded[i] + (mapped[i] - encoded[i]) * amount;
      return out;
    };
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<Rgb(const Rgb&)> expected;  // of the base image's encoded pixel
    bool differs;
  };
  // The cases run in order and their changes stay in force. Exposure is still -1 when it is
  // switched off, which shows that the switch wins over the value, and the table cases rely on
  // exposure staying off.
  const Case cases[] = {
      {"one stop up", [&] { set("exposure", number(1.0f)); }, exposed(1.0f), true},
      {"one stop down", [&] { set("exposure", number(-1.0f)); }, exposed(-1.0f), true},
      {"exposure switched off", [&] { set("apply_exposure", kldx::Variant(false)); }, exposed(0.0f), false},
      {"the inverting table",
       [&] {
         set("lut_path", kldx::Variant(KUtils::CharString(inverting.c_str())));
         set("apply_lut", kldx::Variant(true));
       },
       table(1.0f), true},
      {"half the table", [&] { set("lut_amount", number(0.5f)); }, table(0.5f), true},
      {"the table switched off", [&] { set("apply_lut", kldx::Variant(false)); }, exposed(0.0f), false},
  };
  for (const Case& c : cases) {
    c.change();
    const std::vector<uint8_t> image = presented();
    int32_t wrong = 0;
    for (size_t p = 0; p < image.size(); p += 4) {
      const Rgb encoded{base[p] / 255.0f, base[p + 1] / 255.0f, base[p + 2] / 255.0f};
      const Rgb expected = c.expected(encoded);
      for (size_t i = 0; i < 3; ++i) {
        // A value clipped in the base image tells nothing of its source.
        if (base[p + i] == 255) continue;
        // Two codes of tolerance, because the prediction starts from a base already rounded to 8
        // bits.
        if (std::fabs(static_cast<float>(image[p + i]) - expected[i] * 255.0f) > 2.0f) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << c.what;
    // Where no difference is expected the image must match the base byte for byte, which is
    // stricter than the tolerance above.
    EXPECT_EQ(image != base, c.differs) << c.what;
  }
}

}  // namespace
}  // namespace kldx_test
