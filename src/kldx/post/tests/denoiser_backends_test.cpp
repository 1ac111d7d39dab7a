// The denoiser back-ends on a machine without their vendor kits, and with
// the kits a test configures.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kldx/device/graphics_wrapper.h"
#include "kldx/post/denoiser_intel.h"
#include "kldx/post/denoiser_optix.h"
#include "kldx/post/dlss_ray_reconstruction.h"
#include "render_device_fixture.h"
#include "vendor/kits.h"
#include "vendor/ngx.h"
#include "vendor/oidn_testing.h"

namespace {

using Texture = kldx::D3D12Texture;
constexpr LUID kAdapterLuid{0x2000, 7};

class DenoiserBackends : public kldx_test::RenderDeviceTest {
 protected:
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig c;
    c.luid = kAdapterLuid;
    return c;
  }
  void SetUp() override {
    vendor::resetKits();
    vendor::resetNgxRecord();
    RenderDeviceTest::SetUp();
    graphics = std::make_unique<kldx::D3D12GraphicsWrapper>(device());
  }
  void releaseAll() override {
    device().directWrapper->execute();
    device().directWrapper->waitIdle();
    textures.clear();
    graphics.reset();
    vendor::resetKits();
  }

  kldx::CommandWrapper* commands() { return device().directWrapper.get(); }
  // A buffer of four half channels per pixel, as the chain hands the
  // denoisers their images.
  Texture& image(int32_t width, int32_t height, const char* name) {
    textures.push_back(std::make_unique<Texture>(
        graphics->createTextureBuffer(width, height, 8, true, D3D12_RESOURCE_STATE_COMMON, name)));
    EXPECT_TRUE(textures.back()->resource);
    return *textures.back();
  }
  int countLogged(const std::string& text) const {
    int n = 0;
    for (const auto& line : log.texts()) n += line == text + "\n" ? 1 : 0;
    return n;
  }

  kldx_test::LogCapture log;
  std::unique_ptr<kldx::D3D12GraphicsWrapper> graphics;
  std::vector<std::unique_ptr<Texture>> textures;
};

TEST_F(DenoiserBackends, OptixWithoutCudaWarnsOncePerProcessAndStaysUninitialised) {
  kldx::DenoiserOptix staticDenoiser;
  kldx::DenoiserOptix temporalDenoiser;
  EXPECT_FALSE(staticDenoiser.init(commands(), graphics.get(), false));
  EXPECT_FALSE(temporalDenoiser.init(commands(), graphics.get(), true));
  EXPECT_FALSE(staticDenoiser.isInitialized());
  EXPECT_FALSE(temporalDenoiser.isInitialized());
  // Earlier tests of this process may have logged it already; never twice.
  EXPECT_LE(countLogged("Failed to load CUDA dll. NVIDIA OptiX AI denoiser will not be available."), 1);
  EXPECT_FALSE(staticDenoiser.resize(false, false, 640, 480, 0, 0));
  EXPECT_EQ(staticDenoiser.computeMemoryResources(false, 640, 480, false), 0u);
  EXPECT_EQ(staticDenoiser.getMemoryUsage(), 0u);
  EXPECT_EQ(staticDenoiser.getSharedBufferMemory(), 0u);
}

TEST_F(DenoiserBackends, OptixHalvesTheOutputForItsInput) {
  kldx::DenoiserOptix optix;
  int32_t width = 0, height = 0;
  optix.getInputResolution(1921, 1081, width, height);
  EXPECT_EQ(width, 960);
  EXPECT_EQ(height, 540);
}

TEST(DenoiserOptixModel, KindFollowsTemporalityUpscaleOfflineAndLegacy) {
  struct Case {
    bool temporal, upscale, offline, legacy;
    int32_t kind;
  };
  const Case cases[] = {
      {true, true, false, false, 9000}, {false, true, true, true, 8999},   {true, false, true, true, 8997},
      {true, false, false, true, 8998}, {false, false, false, true, 8995}, {true, false, true, false, 8998},
      {false, false, true, false, 8996},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kldx::DenoiserOptix::modelKindFor(c.temporal, c.upscale, c.offline, c.legacy), c.kind)
        << c.temporal << c.upscale << c.offline << c.legacy;
  }
}

TEST_F(DenoiserBackends, OptixRefusesUserModelsWithoutAKnownDriver) {
  kldx::DenoiserOptix optix;
  optix.init(commands(), graphics.get(), false);
  const char blob[] = "model";
  EXPECT_FALSE(optix.setUserModel(blob, sizeof blob, OPTIX_DENOISER_MODEL_KIND_AOV));
}

TEST_F(DenoiserBackends, OidnWithoutAGpuDeviceInitialisesToNothing) {
  kldx::DenoiserIntel intel;
  EXPECT_TRUE(intel.init(commands(), graphics.get(), false));
  EXPECT_FALSE(intel.isInitialized());
  EXPECT_EQ(intel.physicalDevice(), -1);
  EXPECT_FALSE(intel.resize(false, false, 64, 64, 0, 0));
}

vendor::OidnPhysicalDevice oidnDevice(int type, LUID luid) {
  vendor::OidnPhysicalDevice d;
  d.type = type;
  d.luid = luid;
  return d;
}

TEST_F(DenoiserBackends, OidnChoosesTheAdaptersDeviceElseTheFirstOfTheBestKind) {
  constexpr LUID other{0x3000, 0};
  struct Case {
    std::vector<vendor::OidnPhysicalDevice> devices;
    int32_t chosen;
  };
  const Case cases[] = {
      // The adapter is the second HIP device: the LUID wins over order.
      {{oidnDevice(OIDN_DEVICE_TYPE_HIP, other), oidnDevice(OIDN_DEVICE_TYPE_HIP, kAdapterLuid)}, 1},
      // No match: SYCL only when there is neither HIP nor CUDA.
      {{oidnDevice(OIDN_DEVICE_TYPE_SYCL, other), oidnDevice(OIDN_DEVICE_TYPE_HIP, other)}, 1},
      {{oidnDevice(OIDN_DEVICE_TYPE_SYCL, other)}, 0},
      // The CPU device is never chosen, even on the adapter's LUID.
      {{oidnDevice(OIDN_DEVICE_TYPE_CPU, kAdapterLuid), oidnDevice(OIDN_DEVICE_TYPE_SYCL, other)}, 1},
      {{oidnDevice(OIDN_DEVICE_TYPE_CPU, kAdapterLuid)}, -1},
  };
  for (const Case& c : cases) {
    vendor::Kits kits;
    kits.oidn.devices = c.devices;
    vendor::setKits(kits);
    kldx::DenoiserIntel intel;
    EXPECT_TRUE(intel.init(commands(), graphics.get(), false));
    EXPECT_EQ(intel.physicalDevice(), c.chosen);
    EXPECT_EQ(intel.isInitialized(), c.chosen >= 0);
  }
}

TEST_F(DenoiserBackends, OidnOnACudaDeviceNeedsTheCudaDriver) {
  vendor::Kits kits;
  kits.oidn.devices = {oidnDevice(OIDN_DEVICE_TYPE_CUDA, kAdapterLuid)};
  vendor::setKits(kits);
  for (int attempt = 0; attempt < 2; ++attempt) {
    kldx::DenoiserIntel intel;
    EXPECT_FALSE(intel.init(commands(), graphics.get(), false));
    EXPECT_FALSE(intel.isInitialized());
  }
  // Logged every time, unlike OptiX's warning.
  EXPECT_EQ(countLogged("Failed to load CUDA dll. OIDN AI denoiser will not be available."), 2);
}

class OidnOnHip : public DenoiserBackends {
 protected:
  void SetUp() override {
    DenoiserBackends::SetUp();
    vendor::Kits kits;
    kits.oidn.devices = {oidnDevice(OIDN_DEVICE_TYPE_HIP, kAdapterLuid)};
    vendor::setKits(kits);
    ASSERT_TRUE(intel.init(commands(), graphics.get(), false));
    ASSERT_TRUE(intel.isInitialized());
  }
  void releaseAll() override {
    // The denoiser borrows the command wrapper: it goes first.
    owned.reset();
    DenoiserBackends::releaseAll();
  }
  std::unique_ptr<kldx::DenoiserIntel> owned = std::make_unique<kldx::DenoiserIntel>();
  kldx::DenoiserIntel& intel = *owned;
};

TEST_F(OidnOnHip, CleanGuidesFromTwentySamplesAndQualityByOfflineMode) {
  struct Case {
    uint32_t samples;
    bool offline;
    bool cleanAux;
    int quality;
  };
  const Case cases[] = {{19, false, false, 5}, {20, false, true, 5}, {1, true, false, 6}, {500, true, true, 6}};
  Texture& colour = image(8, 4, "colour");
  Texture& albedo = image(8, 4, "albedo");
  Texture& normal = image(8, 4, "normal");
  Texture& flow = image(8, 4, "flow");
  Texture& output = image(8, 4, "output");
  Texture previous;
  for (const Case& c : cases) {
    ASSERT_TRUE(intel.resize(c.offline, false, 8, 4, 0, 0));
    intel.setInputs(colour, albedo, normal, flow);
    intel.denoise(previous, output, c.samples, 0);
    const vendor::OidnFilterState filter = vendor::lastOidnFilter();
    EXPECT_EQ(filter.bools.at("cleanAux"), c.cleanAux) << c.samples;
    EXPECT_EQ(filter.ints.at("quality"), c.quality) << c.offline;
    EXPECT_TRUE(filter.bools.at("hdr"));
    for (const char* name : {"color", "albedo", "normal", "output"}) {
      const vendor::OidnImage& i = filter.images.at(name);
      EXPECT_EQ(i.format, OIDN_FORMAT_HALF3) << name;
      EXPECT_EQ(i.width, 8u) << name;
      EXPECT_EQ(i.height, 4u) << name;
      EXPECT_EQ(i.pixelStride, 8u) << name;
      EXPECT_NE(i.buffer, nullptr) << name;
    }
  }
}

TEST_F(OidnOnHip, RefusesToUpscaleAndKeepsItsBuffers) {
  Texture& colour = image(8, 4, "colour");
  Texture& albedo = image(8, 4, "albedo");
  Texture& normal = image(8, 4, "normal");
  ASSERT_TRUE(intel.resize(false, false, 8, 4, 0, 0));
  intel.setInputs(colour, albedo, normal, colour);
  EXPECT_FALSE(intel.resize(false, true, 4, 2, 0, 0));
  Texture& output = image(8, 4, "output");
  Texture previous;
  intel.denoise(previous, output, 4, 0);
  EXPECT_EQ(vendor::lastOidnFilter().images.at("color").width, 8u);
}

TEST_F(OidnOnHip, AlternatingInputSetsAreBoundOnceEach) {
  Texture& colour0 = image(4, 4, "colour 0");
  Texture& colour1 = image(4, 4, "colour 1");
  Texture& albedo = image(4, 4, "albedo");
  Texture& normal0 = image(4, 4, "normal 0");
  Texture& normal1 = image(4, 4, "normal 1");
  Texture& output = image(4, 4, "output");
  Texture previous;
  ASSERT_TRUE(intel.resize(false, false, 4, 4, 0, 0));
  const struct {
    Texture* colour;
    Texture* normal;
  } frames[] = {{&colour0, &normal0}, {&colour1, &normal0}, {&colour0, &normal0}, {&colour1, &normal0}};
  OIDNBuffer seen[2] = {nullptr, nullptr};
  for (size_t f = 0; f < std::size(frames); ++f) {
    intel.setInputs(*frames[f].colour, albedo, *frames[f].normal, albedo);
    intel.denoise(previous, output, 1, 1);
    const OIDNBuffer bound = vendor::lastOidnFilter().images.at("color").buffer;
    if (f < 2) seen[f] = bound;
    EXPECT_EQ(bound, seen[f % 2]) << f;
  }
  EXPECT_NE(seen[0], seen[1]);
  // The same colour with a new normal moves to set 1 with that normal.
  kldx::DenoiserIntel fresh;
  ASSERT_TRUE(fresh.init(commands(), graphics.get(), false));
  fresh.setInputs(colour0, albedo, normal0, albedo);
  fresh.denoise(previous, output, 1, 0);
  const OIDNBuffer firstNormal = vendor::lastOidnFilter().images.at("normal").buffer;
  fresh.setInputs(colour0, albedo, normal1, albedo);
  fresh.denoise(previous, output, 1, 0);
  EXPECT_NE(vendor::lastOidnFilter().images.at("normal").buffer, firstNormal);
}

TEST_F(DenoiserBackends, DlssWithoutNgxWarnsAndCreatesNothing) {
  kldx::DlssRayReconstruction dlss;
  dlss.init(1920, 1080, graphics.get());
  EXPECT_FALSE(dlss.ngxInitialized);
  EXPECT_FALSE(dlss.available);
  EXPECT_TRUE(log.contains("NVIDIA NGX not available on this hardware/platform., code = 0xbad00002, info: "
                           "Platform error - check d3d12 debug layer log for more information\n"));
  dlss.presetIndex = 2;
  EXPECT_FALSE(dlss.createFeature(dlss.presetIndex));
  EXPECT_TRUE(log.contains("Attempt to InitializeDLSSFeature without NGX being initialized.\n"));
}

class DlssWithNgx : public DenoiserBackends {
 protected:
  void SetUp() override {
    DenoiserBackends::SetUp();
    kits.ngx.present = true;
    kits.ngx.optimalSizes[1] = {1280, 720};
  }
  void releaseAll() override {
    owned.reset();
    DenoiserBackends::releaseAll();
  }
  vendor::Kits kits;
  std::unique_ptr<kldx::DlssRayReconstruction> owned = std::make_unique<kldx::DlssRayReconstruction>();
  kldx::DlssRayReconstruction& dlss = *owned;
};

TEST_F(DlssWithNgx, AnOutdatedDriverNamesTheMinimumAndShutsNgxDown) {
  kits.ngx.needsUpdatedDriver = true;
  vendor::setKits(kits);
  dlss.init(1920, 1080, graphics.get());
  EXPECT_TRUE(log.contains("NVIDIA DLSS-RR cannot be loaded due to outdated driver. Minimum Driver Version required "
                           ": 535.21\n"));
  EXPECT_FALSE(dlss.ngxInitialized);
  EXPECT_FALSE(dlss.available);
  const vendor::NgxRecord record = vendor::ngxRecord();
  EXPECT_EQ(record.initialisations, 1);
  EXPECT_EQ(record.shutdowns, 1);
  EXPECT_EQ(record.liveOwnedBlocks, 0);
  EXPECT_EQ(record.sdkVersion, 0x15u);
}

TEST_F(DlssWithNgx, UnavailableFeatureShutsNgxDown) {
  kits.ngx.available = false;
  vendor::setKits(kits);
  dlss.init(1920, 1080, graphics.get());
  EXPECT_FALSE(dlss.available);
  EXPECT_FALSE(dlss.ngxInitialized);
  EXPECT_EQ(vendor::ngxRecord().shutdowns, 1);
}

TEST_F(DlssWithNgx, RenderSizeComesFromTheOptimalSettingsOrTheOutputWithoutAFeature) {
  vendor::setKits(kits);
  dlss.init(1920, 1080, graphics.get());
  ASSERT_TRUE(dlss.available);
  // Preset 0 answers 0 x 0: output size, no feature.
  dlss.presetIndex = 0;
  EXPECT_FALSE(dlss.createFeature(0));
  EXPECT_EQ(dlss.renderWidth[0], 1920);
  EXPECT_EQ(dlss.renderHeight[0], 1080);
  EXPECT_EQ(dlss.features[0], nullptr);
  EXPECT_EQ(vendor::ngxRecord().creations, 0);
  dlss.presetIndex = 1;
  EXPECT_TRUE(dlss.createFeature(1));
  EXPECT_EQ(dlss.renderWidth[1], 1280);
  EXPECT_EQ(dlss.renderHeight[1], 720);
  const vendor::NgxRecord record = vendor::ngxRecord();
  EXPECT_EQ(record.liveFeatures, 1);
  const auto& created = record.lastCreate.numbers;
  EXPECT_EQ(created.at("Width"), 1280);
  EXPECT_EQ(created.at("OutWidth"), 1920);
  EXPECT_EQ(created.at("DLSS.Feature.Create.Flags"), 67);
  EXPECT_EQ(created.at("DLSS.Denoise.Mode"), 1);
  EXPECT_EQ(created.at("DLSS.Roughness.Mode"), 1);
  EXPECT_EQ(created.at("DLSS.Use.HW.Depth"), 0);
  // reset drops the features and the chosen preset.
  dlss.reset();
  EXPECT_EQ(vendor::ngxRecord().liveFeatures, 0);
  EXPECT_FALSE(dlss.createFeature(dlss.presetIndex));
}

TEST_F(DlssWithNgx, FirstFrameResetsHistoryWithTheCornerJitter) {
  vendor::setKits(kits);
  dlss.init(1920, 1080, graphics.get());
  dlss.presetIndex = 1;
  ASSERT_TRUE(dlss.createFeature(1));
  std::vector<Texture*> inputs;
  for (const char* name : {"colour", "motion", "depth", "output", "diffuse", "specular", "normals"}) {
    textures.push_back(std::make_unique<Texture>(graphics->createTexture(
        16, 16, 4, 2, 0.0f, 2, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COMMON, name)));
    inputs.push_back(textures.back().get());
  }
  const struct {
    int32_t frame;
    int reset;
    float x, y;
  } frames[] = {{0, 1, 0.5f, 0.5f}, {1, 0, 0.0f, 1.0f / 6}};
  for (const auto& f : frames) {
    dlss.evaluate(*inputs[0], *inputs[1], *inputs[2], *inputs[3], *inputs[4], *inputs[5], *inputs[6], f.frame);
    const auto& evaluated = vendor::ngxRecord().lastEvaluate;
    EXPECT_EQ(evaluated.numbers.at("Reset"), f.reset) << f.frame;
    EXPECT_NEAR(evaluated.numbers.at("Jitter.Offset.X"), f.x, 1e-6) << f.frame;
    EXPECT_NEAR(evaluated.numbers.at("Jitter.Offset.Y"), f.y, 1e-6) << f.frame;
    EXPECT_EQ(evaluated.numbers.at("DLSS.Render.Subrect.Dimensions.Width"), 1280);
    EXPECT_EQ(evaluated.numbers.at("MV.Scale.X"), 1.0);
    EXPECT_EQ(evaluated.pointers.at("Output"), inputs[3]->resource.get());
  }
  EXPECT_EQ(inputs[0]->state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  EXPECT_EQ(inputs[3]->state, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
}

}  // namespace
