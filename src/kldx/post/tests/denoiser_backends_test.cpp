// The denoiser back-ends on a machine without their vendor kits, and with
// the kits a test configures.
#include <gtest/gtest.h>

#include <Imath/half.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "kldx/device/graphics_wrapper.h"
#include "kldx/post/denoiser_intel.h"
#include "kldx/post/denoiser_optix.h"
#include "kldx/post/dlss_ray_reconstruction.h"
#include "render_device_fixture.h"
#include "vendor/cuda_testing.h"
#include "vendor/kits.h"
#include "vendor/ngx.h"
#include "vendor/nvapi.h"
#include "vendor/oidn_testing.h"
#include "vendor/optix_testing.h"

namespace {

using Texture = kldx::D3D12Texture;
// The identity that the test adapter reports. A kit's device belongs to the adapter when its LUID
// equals this one; the other LUIDs in these tests differ from it in both halves.
constexpr LUID kAdapterLuid{0x2000, 7};

// Gives each test a render device with a known LUID, a graphics wrapper and a store for textures.
// The kits are process-wide state, so they are reset both on the way in and on the way out.
class DenoiserBackends : public kldx_test::RenderDeviceTest {
 protected:
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig c;
    c.luid = kAdapterLuid;
    return c;
  }
  void SetUp() override {
    // Resetting before the device is made keeps kits configured by an earlier test out of this
    // one's setup.
    vendor::resetKits();
    vendor::resetNgxRecord();
    RenderDeviceTest::SetUp();
    graphics = std::make_unique<kldx::D3D12GraphicsWrapper>(device());
  }
  // Submits what is recorded and waits for it before any texture goes, since commands on the queue
  // may still use them. The textures then go before the wrapper that created them.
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
    // Each texture sits in its own allocation, so the references returned here stay valid when the
    // vector grows. The 8 bytes per pixel are four 2-byte halves.
    textures.push_back(std::make_unique<Texture>(
        graphics->createTextureBuffer(width, height, 8, true, D3D12_RESOURCE_STATE_COMMON, name)));
    EXPECT_TRUE(textures.back()->resource);
    return *textures.back();
  }
  // Counts whole lines that equal the text plus a newline, so a message that merely contains the
  // text does not count.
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
  // After a failed init the object must still take calls: sizing answers false and every size
  // query answers 0.
  EXPECT_FALSE(staticDenoiser.resize(false, false, 640, 480, 0, 0));
  EXPECT_EQ(staticDenoiser.computeMemoryResources(false, 640, 480, false), 0u);
  EXPECT_EQ(staticDenoiser.getMemoryUsage(), 0u);
  EXPECT_EQ(staticDenoiser.getSharedBufferMemory(), 0u);
}

// Both sides are halved with integer division, so odd sizes round down: 1921 gives 960 and 1081
// gives 540.
TEST_F(DenoiserBackends, OptixHalvesTheOutputForItsInput) {
  kldx::DenoiserOptix optix;
  int32_t width = 0, height = 0;
  optix.getInputResolution(1921, 1081, width, height);
  EXPECT_EQ(width, 960);
  EXPECT_EQ(height, 540);
}

// In these cases upscaling decides first: 9000 when temporal and 8999 when not, the latter even
// with offline and legacy on. Without upscaling, legacy turns the static 8996 into 8995, but turns
// the temporal 8998 into 8997 only when offline is on as well.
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

// No kit is configured, so no driver version can be read, and an unknown version is treated as an
// unsupported one. The result of init is ignored because the refusal is what counts here.
TEST_F(DenoiserBackends, OptixRefusesUserModelsWithoutAKnownDriver) {
  kldx::DenoiserOptix optix;
  optix.init(commands(), graphics.get(), false);
  const char blob[] = "model";
  EXPECT_FALSE(optix.setUserModel(blob, sizeof blob, OPTIX_DENOISER_MODEL_KIND_AOV));
}

// Having no usable device is not an error: init returns true and isInitialized tells the
// difference. A caller that looks only at the result of init would take the denoiser for ready.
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

// The kind of device matters only where no usable device has the adapter's LUID. The last case
// offers nothing but a CPU device and must end with index -1, while init still reports success.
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
    // Each case installs its own kit and then makes a new denoiser, because the device is chosen
    // during init.
    vendor::Kits kits;
    kits.oidn.devices = c.devices;
    vendor::setKits(kits);
    kldx::DenoiserIntel intel;
    EXPECT_TRUE(intel.init(commands(), graphics.get(), false));
    EXPECT_EQ(intel.physicalDevice(), c.chosen);
    EXPECT_EQ(intel.isInitialized(), c.chosen >= 0);
  }
}

// The OIDN kit offers a CUDA device with the right LUID, but the CUDA kit is left absent. This is
// a failure of init, unlike the case with no device at all, which returns true.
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

// Runs OIDN on a HIP device, which needs no CUDA kit. Each test starts with a denoiser that is
// initialised but has no size yet.
class OidnOnHip : public DenoiserBackends {
 protected:
  void SetUp() override {
    DenoiserBackends::SetUp();
    vendor::Kits kits;
    kits.oidn.devices = {oidnDevice(OIDN_DEVICE_TYPE_HIP, kAdapterLuid)};
    // The kit has to be in place before init, which looks for its device there.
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
  // Bound to the object in `owned`, so it must be declared after it and must not be used once
  // releaseAll has reset the pointer.
  kldx::DenoiserIntel& intel = *owned;
};

// The guides count as clean from 20 samples on, whatever the mode: 19 is too few, and so is 1 in
// offline mode. The quality depends on the mode alone, 5 for interactive and 6 for offline, even
// at 500 samples.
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
    // The offline flag is handed over here and not to denoise, so changing the quality takes
    // another resize.
    ASSERT_TRUE(intel.resize(c.offline, false, 8, 4, 0, 0));
    intel.setInputs(colour, albedo, normal, flow);
    intel.denoise(previous, output, c.samples, 0);
    const vendor::OidnFilterState filter = vendor::lastOidnFilter();
    EXPECT_EQ(filter.bools.at("cleanAux"), c.cleanAux) << c.samples;
    EXPECT_EQ(filter.ints.at("quality"), c.quality) << c.offline;
    EXPECT_TRUE(filter.bools.at("hdr"));
    for (const char* name : {"color", "albedo", "normal", "output"}) {
      const vendor::OidnImage& i = filter.images.at(name);
      // The filter reads three halves, 6 bytes, from each pixel, and the stride of 8 steps over
      // the fourth channel. A stride of 6 would shift every pixel after the first.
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
  // The refused call asks for 4 x 2. The denoise below must still see a width of 8, which shows
  // that the refusal came before any buffer or size was changed.
  EXPECT_FALSE(intel.resize(false, true, 4, 2, 0, 0));
  Texture& output = image(8, 4, "output");
  Texture previous;
  intel.denoise(previous, output, 4, 0);
  EXPECT_EQ(vendor::lastOidnFilter().images.at("color").width, 8u);
}

// The denoiser keeps two input sets, so a caller that swaps between two colour images should find
// each one already bound. Frames 2 and 3 must therefore get the same buffers as frames 0 and 1.
TEST_F(OidnOnHip, AlternatingInputSetsAreBoundOnceEach) {
  Texture& colour0 = image(4, 4, "colour 0");
  Texture& colour1 = image(4, 4, "colour 1");
  Texture& albedo = image(4, 4, "albedo");
  Texture& normal0 = image(4, 4, "normal 0");
  Texture& normal1 = image(4, 4, "normal 1");
  Texture& output = image(4, 4, "output");
  Texture previous;
  ASSERT_TRUE(intel.resize(false, false, 4, 4, 0, 0));
  // Only the colour alternates; the normal stays the same, so the choice of set rests on the
  // colour here.
  const struct {
    Texture* colour;
    Texture* normal;
  } frames[] = {{&colour0, &normal0}, {&colour1, &normal0}, {&colour0, &normal0}, {&colour1, &normal0}};
  OIDNBuffer seen[2] = {nullptr, nullptr};
  for (size_t f = 0; f < std::size(frames); ++f) {
    intel.setInputs(*frames[f].colour, albedo, *frames[f].normal, albedo);
    intel.denoise(previous, output, 1, 1);
    const OIDNBuffer bound = vendor::lastOidnFilter().images.at("color").buffer;
    // The first two frames record the buffer of their set, and the later ones are compared with
    // the frame two before.
    if (f < 2) seen[f] = bound;
    EXPECT_EQ(bound, seen[f % 2]) << f;
  }
  EXPECT_NE(seen[0], seen[1]);
  // The same colour with a new normal moves to set 1 with that normal.
  kldx::DenoiserIntel fresh;
  ASSERT_TRUE(fresh.init(commands(), graphics.get(), false));
  // A new denoiser starts with no set bound, so the frames above cannot influence which set is
  // chosen.
  fresh.setInputs(colour0, albedo, normal0, albedo);
  fresh.denoise(previous, output, 1, 0);
  const OIDNBuffer firstNormal = vendor::lastOidnFilter().images.at("normal").buffer;
  fresh.setInputs(colour0, albedo, normal1, albedo);
  fresh.denoise(previous, output, 1, 0);
  EXPECT_NE(vendor::lastOidnFilter().images.at("normal").buffer, firstNormal);
}

// Init returns nothing, so the flags and the log are what tell a caller that NGX is absent.
// Creating a feature must then be refused with its own message and not go on without a runtime.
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

// Prepares a kit with NGX present but does not install it, so a test can first change single
// fields and then call setKits.
class DlssWithNgx : public DenoiserBackends {
 protected:
  void SetUp() override {
    DenoiserBackends::SetUp();
    kits.ngx.present = true;
    // Only preset 1 gets a render size; the test that asks for preset 0 relies on its size having
    // stayed 0 x 0.
    kits.ngx.optimalSizes[1] = {1280, 720};
  }
  void releaseAll() override {
    // The denoiser was given the graphics wrapper in init, so it goes before the base class
    // releases that wrapper.
    owned.reset();
    DenoiserBackends::releaseAll();
  }
  vendor::Kits kits;
  std::unique_ptr<kldx::DlssRayReconstruction> owned = std::make_unique<kldx::DlssRayReconstruction>();
  kldx::DlssRayReconstruction& dlss = *owned;
};

// The driver check needs a running NGX, so one initialisation is recorded even though the feature
// is refused. It must be matched by one shutdown, and no parameter block may be left behind.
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

// Runs init once without XDG_RUNTIME_DIR and once with it, and reads back the folder that NGX was
// given. With the variable set the folder is used as it is; without it a private folder under the
// temporary directory takes its place.
TEST_F(DlssWithNgx, NgxKeepsItsDataInAFolderOfThisUserOnly) {
  vendor::setKits(kits);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Copied into a string at once, because the pointer from getenv may stop being valid when the
  // variable is changed below.
  const std::string saved = runtime ? runtime : "";
  for (const bool withRuntimeFolder : {false, true}) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "ngx_runtime";
    std::filesystem::create_directories(folder);
    if (withRuntimeFolder) {
      setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    kldx::DlssRayReconstruction ngx;
    ngx.init(64, 64, graphics.get());
    const std::filesystem::path used = vendor::ngxRecord().applicationDataPath;
    if (withRuntimeFolder) {
      EXPECT_EQ(used, folder);
    } else {
      // Not the shared temporary folder itself, but a folder of its own that
      // only its owner may enter.
      EXPECT_EQ(used.parent_path(), std::filesystem::temp_directory_path());
      // Masking with `all` leaves the nine read, write and enter bits. They must equal owner_all,
      // mode 0700, so one bit for the group or for others fails the check.
      EXPECT_EQ(std::filesystem::status(used).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_all);
    }
  }
  // Puts the process environment back for later tests. A variable that was absent is removed, not
  // set to an empty string, which is a different state. The expectations above are non-fatal, so
  // this also runs when one of them fails.
  if (runtime) {
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

// Here the driver is good enough but the feature is reported as unavailable. The end state is the
// same as for an outdated driver: NGX is started, then shut down again, and both flags are false.
TEST_F(DlssWithNgx, UnavailableFeatureShutsNgxDown) {
  kits.ngx.available = false;
  vendor::setKits(kits);
  dlss.init(1920, 1080, graphics.get());
  EXPECT_FALSE(dlss.available);
  EXPECT_FALSE(dlss.ngxInitialized);
  EXPECT_EQ(vendor::ngxRecord().shutdowns, 1);
}

// createFeature stores the render size of the preset even when it makes no feature. Preset 0
// therefore ends at the output size, 1920 x 1080, with a false result and nothing created, while
// preset 1 renders at 1280 x 720 for the same output.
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
  // One live feature, as the refused preset 0 left nothing behind.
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
  // Passes the preset index that reset left behind, so the refusal shows that the earlier choice
  // of 1 is gone.
  EXPECT_FALSE(dlss.createFeature(dlss.presetIndex));
}

// Frame 0 must tell NGX to drop its history, and frame 1 must not. The offsets match 0.5 minus the
// Halton point of the frame number in bases 2 and 3: frame 0 gives 0.5 twice, frame 1 gives 0.5 -
// 1/2 = 0 and 0.5 - 1/3 = 1/6.
TEST_F(DlssWithNgx, FirstFrameResetsHistoryWithTheCornerJitter) {
  vendor::setKits(kits);
  dlss.init(1920, 1080, graphics.get());
  dlss.presetIndex = 1;
  ASSERT_TRUE(dlss.createFeature(1));
  std::vector<Texture*> inputs;
  // The order matters: evaluate below takes these by position, and index 3 is the output.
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
    // The size comes from the render size of the feature, not from the textures, which are only 16
    // x 16 here.
    EXPECT_EQ(evaluated.numbers.at("DLSS.Render.Subrect.Dimensions.Width"), 1280);
    EXPECT_EQ(evaluated.numbers.at("MV.Scale.X"), 1.0);
    EXPECT_EQ(evaluated.pointers.at("Output"), inputs[3]->resource.get());
  }
  // evaluate moves the textures into the states it needs and records them on the textures: the
  // colour is left readable by shaders, the output writable for unordered access.
  EXPECT_EQ(inputs[0]->state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  EXPECT_EQ(inputs[3]->state, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
}

}  // namespace

namespace {

vendor::CudaDevice cudaDevice(LUID luid) {
  vendor::CudaDevice d;
  d.luid = luid;
  return d;
}

// A machine with the CUDA driver and NvAPI but no OptiX library.
class WithCuda : public DenoiserBackends {
 protected:
  void SetUp() override {
    DenoiserBackends::SetUp();
    kits.cuda.present = true;
    // The adapter's device stands in the middle, so a denoiser that simply took the first or the
    // last device would be caught.
    kits.cuda.devices = {cudaDevice({0x10, 0}), cudaDevice(kAdapterLuid), cudaDevice({0x30, 0})};
    kits.nvapi.present = true;
    // NvAPI gives the version as a whole number with two decimals folded in: 53598 is driver
    // 535.98.
    kits.nvapi.driverVersion = 53598;
  }
  vendor::Kits kits;
};

// The CUDA half of init succeeds and the OptiX half fails. The stream and the retained context
// stay with the object after that failure and are given back only by its destructor, which is why
// the denoiser lives in an inner scope.
TEST_F(WithCuda, OptixBindsTheAdaptersCudaDeviceThenFindsNoOptixLibrary) {
  vendor::setKits(kits);
  {
    kldx::DenoiserOptix optix;
    EXPECT_FALSE(optix.init(commands(), graphics.get(), true));
    EXPECT_EQ(optix.cudaOrdinal(), 1);
    EXPECT_FALSE(optix.isInitialized());
    EXPECT_TRUE(log.contains("Optix Denoiser Error #7804 (Optix initialization)\n"));
    // This is a copy of the counters at this moment, so the effect of the destructor needs a new
    // one after the scope.
    const vendor::CudaRecord record = vendor::cudaRecord();
    EXPECT_EQ(record.retains, 1);
    // Every push of the CUDA context needs its pop, on failing paths too; otherwise the calling
    // thread would be left with a foreign context current.
    EXPECT_EQ(record.pushes, record.pops);
    EXPECT_GE(record.pushes, 2);  // the stream's creation and the OptiX load
    EXPECT_EQ(record.streamsLive, 1);
  }
  // Destruction gives the stream and the primary context back.
  const vendor::CudaRecord record = vendor::cudaRecord();
  EXPECT_EQ(record.streamsLive, 0);
  EXPECT_EQ(record.releases, 1);
}

// OptiX does not fall back to another device as OIDN does. Without a LUID match the ordinal stays
// -1 and no context is retained.
TEST_F(WithCuda, WithoutTheAdaptersLuidNoDeviceIsBound) {
  kits.cuda.devices = {cudaDevice({0x10, 0})};
  vendor::setKits(kits);
  kldx::DenoiserOptix optix;
  EXPECT_FALSE(optix.init(commands(), graphics.get(), false));
  EXPECT_EQ(optix.cudaOrdinal(), -1);
  EXPECT_EQ(vendor::cudaRecord().retains, 0);
}

// The accepted versions run from 535.00 up to but not including 550.00: 54999 passes, while 55000
// and 53400 do not. The kind must also be temporal exactly when the denoiser is.
TEST_F(WithCuda, UserModelsNeedADriverFrom535To549AndTheDenoisersTemporality) {
  const struct {
    NvU32 driver;
    bool temporal;
    int32_t kind;
    bool accepted;
  } cases[] = {
      {53598, false, OPTIX_DENOISER_MODEL_KIND_AOV, true},
      {53598, false, OPTIX_DENOISER_MODEL_KIND_TEMPORAL_UPSCALE2X, false},
      {53598, true, OPTIX_DENOISER_MODEL_KIND_TEMPORAL_UPSCALE2X, true},
      {53598, true, OPTIX_DENOISER_MODEL_KIND_UPSCALE2X, false},
      {54999, false, OPTIX_DENOISER_MODEL_KIND_UPSCALE2X, true},
      {55000, false, OPTIX_DENOISER_MODEL_KIND_AOV, false},
      {53400, false, OPTIX_DENOISER_MODEL_KIND_AOV, false},
  };
  const char blob[] = "user model";
  for (const auto& c : cases) {
    kits.nvapi.driverVersion = c.driver;
    vendor::setKits(kits);
    kldx::DenoiserOptix optix;
    // The result is ignored: this kit has no OptiX library, so init fails, yet a fitting model has
    // to be accepted all the same.
    optix.init(commands(), graphics.get(), c.temporal);
    EXPECT_EQ(optix.setUserModel(blob, sizeof blob, c.kind), c.accepted) << c.driver << " " << c.kind;
    EXPECT_EQ(vendor::cudaRecord().pushes, vendor::cudaRecord().pops);
  }
}

// Follows one OIDN denoise on CUDA from import to release. Memory is shared by importing the D3D12
// resources, and order between the queue and the CUDA stream is kept by the command fence.
TEST_F(WithCuda, OidnOnTheCudaDeviceImportsTheFenceAndReleasesEverything) {
  kits.oidn.devices = {oidnDevice(OIDN_DEVICE_TYPE_CUDA, {0x10, 0}), oidnDevice(OIDN_DEVICE_TYPE_CUDA, kAdapterLuid)};
  vendor::setKits(kits);
  Texture& colour = image(8, 4, "colour");
  Texture& albedo = image(8, 4, "albedo");
  Texture& normal = image(8, 4, "normal");
  {
    kldx::DenoiserIntel intel;
    ASSERT_TRUE(intel.init(commands(), graphics.get(), false));
    EXPECT_EQ(intel.physicalDevice(), 1);
    EXPECT_EQ(intel.cudaOrdinal(), 1);
    ASSERT_TRUE(intel.resize(false, false, 8, 4, 0, 0));
    // The colour also stands in for the flow, so the four arguments are three different resources
    // and lead to three imports.
    intel.setInputs(colour, albedo, normal, colour);
    // Each resource is imported once, its whole allocation mapped.
    const D3D12_RESOURCE_DESC description = colour.resource->GetDesc();
    // The size counted is that of the whole D3D12 allocation, which is rounded up for alignment,
    // and not the 8 * 4 * 8 = 256 bytes of pixels.
    EXPECT_EQ(intel.getSharedBufferMemory(), 3 * d3dDevice->GetResourceAllocationInfo(0, 1, &description).SizeInBytes);
    intel.setInputs(colour, albedo, normal, colour);
    // Handing over the same textures again must find the existing imports; a second import each
    // would make this 6.
    EXPECT_EQ(vendor::cudaRecord().importsLive, 3);
    // The fence protocol: the stream waits for what was submitted, the
    // filter runs, the stream signals the next value and the queue waits
    // for it.
    Texture& output = image(8, 4, "output");
    Texture previous;
    // Taken before denoise, which raises the fence twice. From 4, the submitted work signals 5,
    // the stream waits for 5 and signals 6, and the queue waits for 6.
    const uint64_t before = commands()->lastFenceValue();
    intel.denoise(previous, output, 32, 0);
    const uint64_t submitted = before + 1;
    vendor::CudaRecord record = vendor::cudaRecord();
    EXPECT_EQ(record.waits, std::vector<uint64_t>{submitted});
    EXPECT_EQ(record.signals, std::vector<uint64_t>{submitted + 1});
    EXPECT_EQ(commands()->lastFenceValue(), submitted + 1);
    commands()->waitIdle();
    EXPECT_EQ(commands()->commandFence()->GetCompletedValue(), submitted + 1);
    const vendor::OidnFilterState filter = vendor::lastOidnFilter();
    // On CUDA the images are passed to the filter as plain pointers, so the buffer handle stays
    // null. On the HIP device it is the other way round.
    EXPECT_EQ(filter.images.at("color").buffer, nullptr);
    EXPECT_NE(filter.images.at("color").host, nullptr);
    EXPECT_TRUE(filter.bools.at("cleanAux"));
    EXPECT_EQ(record.semaphoresLive, 1);
    // The three inputs and the output, which denoise imports when it first meets it.
    EXPECT_EQ(record.importsLive, 4);
    EXPECT_EQ(record.pushes, record.pops);
    // Drops imports and allocations but keeps the semaphore and the stream, which live until the
    // destructor. The stream is synchronised at least once by now, so that no running work still
    // uses the memory being freed.
    intel.releaseBuffers();
    record = vendor::cudaRecord();
    EXPECT_EQ(record.importsLive, 0);
    EXPECT_EQ(record.allocationsLive, 0);
    EXPECT_EQ(intel.getSharedBufferMemory(), 0u);
    EXPECT_GE(record.synchronisations, 1);
  }
  const vendor::CudaRecord record = vendor::cudaRecord();
  EXPECT_EQ(record.semaphoresLive, 0);
  EXPECT_EQ(record.streamsLive, 0);
  EXPECT_EQ(record.pushes, record.pops);
}

}  // namespace

namespace {

// A machine with the CUDA driver, NvAPI and the OptiX library.
class WithOptix : public WithCuda {
 protected:
  // Only marks the library as present; as in the base class, each test installs the kit itself.
  void SetUp() override {
    WithCuda::SetUp();
    kits.optix.present = true;
  }
  // The 8 x 4 images a denoise reads and writes.
  struct OptixImages {
    Texture& colour;
    Texture& albedo;
    Texture& normal;
    Texture& output;
  };
  OptixImages optixImages() {
    // The struct holds references into `textures`, so it stays usable until releaseAll clears
    // them.
    return {image(8, 4, "colour"), image(8, 4, "albedo"), image(8, 4, "normal"), image(8, 4, "output")};
  }
  // A buffer of `pixels` half pixels in the imported memory of `buffer`.
  static void fillHalves(const kldx::SharedBuffer& buffer, float value, int32_t pixels) {
    // The device pointer of the test's CUDA kit can be used as an ordinary address, which lets the
    // test write pixels directly. Four halves make a pixel, so 32 pixels are 128 values.
    auto* halves = reinterpret_cast<Imath::half*>(buffer.pointer);
    for (int32_t i = 0; i < pixels * 4; ++i) halves[i] = Imath::half(value);
  }
};

// The four messages have the levels 1 to 4, and the context is created with callback level 2, so
// the last two must not appear. Level 1 is logged with the word FATAL, level 2 without it.
TEST_F(WithOptix, InitMakesTheContextAndTheStaticAovDenoiserAndLogsTheLibrarysMessagesByLevel) {
  kits.optix.contextMessages = {{1, "DENOISER", "broken"}, {2, "DENOISER", "failed"}, {3, "DISK CACHE", "slow"},
                                {4, "INFO", "ready"}};
  vendor::setKits(kits);
  {
    kldx::DenoiserOptix optix;
    ASSERT_TRUE(optix.init(commands(), graphics.get(), false));
    EXPECT_TRUE(optix.isInitialized());
    const vendor::OptixRecord record = vendor::optixRecord();
    EXPECT_EQ(record.tableQueries, 1);
    EXPECT_EQ(record.contextsLive, 1);
    EXPECT_EQ(record.logCallbackLevel, 2);
    EXPECT_EQ(record.denoisersLive, 1);
    EXPECT_EQ(record.createdKind, OPTIX_DENOISER_MODEL_KIND_AOV);
    EXPECT_EQ(record.createdOptions.guideAlbedo, 1u);
    EXPECT_EQ(record.createdOptions.guideNormal, 1u);
    EXPECT_EQ(vendor::cudaRecord().semaphoresLive, 1);
    EXPECT_EQ(vendor::cudaRecord().pushes, vendor::cudaRecord().pops);
    // A fixed 21 MiB, 21 * 1048576 bytes, is reported as soon as the denoiser exists, before any
    // buffer is allocated.
    EXPECT_EQ(optix.getMemoryUsage(), 22020096u);
    // The context sends only messages up to its callback's level.
    EXPECT_TRUE(log.contains("Optix FATAL [DENOISER]: broken\n"));
    EXPECT_TRUE(log.contains("Optix [DENOISER]: failed\n"));
    EXPECT_FALSE(log.contains("Optix [DISK CACHE]: slow\n"));
    EXPECT_FALSE(log.contains("Optix [INFO]: ready\n"));
  }
  const vendor::OptixRecord record = vendor::optixRecord();
  EXPECT_EQ(record.contextsLive, 0);
  EXPECT_EQ(record.denoisersLive, 0);
  EXPECT_EQ(vendor::cudaRecord().semaphoresLive, 0);
}

// Makes one OptiX call fail at a time. The log names the step that failed, init answers false, and
// the pushed CUDA context is popped again on both early exits.
TEST_F(WithOptix, AFailingLibraryCallEndsInitialisationWithItsStep) {
  const std::pair<const char*, const char*> cases[] = {
      {"optixQueryFunctionTable", "Optix Denoiser Error #7001 (Optix initialization)\n"},
      {"optixDeviceContextCreate", "Optix Denoiser Error #7001 (optixDeviceContextCreate)\n"},
  };
  for (const auto& [call, logged] : cases) {
    SCOPED_TRACE(call);
    kits.optix.failingCall = call;
    vendor::setKits(kits);
    log.take();
    kldx::DenoiserOptix optix;
    EXPECT_FALSE(optix.init(commands(), graphics.get(), false));
    EXPECT_FALSE(optix.isInitialized());
    EXPECT_TRUE(log.contains(logged));
    EXPECT_EQ(vendor::cudaRecord().pushes, vendor::cudaRecord().pops);
  }
}

// The library of the kit asks for 16 bytes of state and 8 of scratch per input pixel. With 32
// pixels that is 512 and 256 bytes. A temporal model adds two guide layers of 64 bytes per output
// pixel: 4096 bytes in all, or 16384 when upscaling doubles both sides and so makes four times the
// pixels.
TEST_F(WithOptix, SizingAllocatesTheStateScratchAndGuideLayersItsModelNeeds) {
  constexpr int32_t kWidth = 8, kHeight = 4;
  constexpr uint64_t kPixels = kWidth * kHeight;
  const struct {
    bool temporal;
    bool upscale;
    int32_t kind;
    uint64_t guideBytes;  // both layers
  } cases[] = {
      {false, false, OPTIX_DENOISER_MODEL_KIND_AOV, 0},
      {false, true, OPTIX_DENOISER_MODEL_KIND_UPSCALE2X, 0},
      {true, false, OPTIX_DENOISER_MODEL_KIND_TEMPORAL_AOV, 2 * kPixels * 64},
      {true, true, OPTIX_DENOISER_MODEL_KIND_TEMPORAL_UPSCALE2X, 2 * 4 * kPixels * 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    vendor::setKits(kits);
    kldx::DenoiserOptix optix;
    ASSERT_TRUE(optix.init(commands(), graphics.get(), c.temporal));
    ASSERT_TRUE(optix.resize(false, c.upscale, kWidth, kHeight, 0, 0));
    EXPECT_EQ(vendor::optixRecord().createdKind, c.kind);
    EXPECT_EQ(optix.computeMemoryResources(c.upscale, kWidth, kHeight, false), 24 * kPixels + c.guideBytes);
    // With the last argument true the scratch is left out of the sum, 16 bytes per pixel instead
    // of 24, as it is for a denoiser that borrows it.
    EXPECT_EQ(optix.computeMemoryResources(c.upscale, kWidth, kHeight, true), 16 * kPixels + c.guideBytes);
    const vendor::OptixRecord record = vendor::optixRecord();
    EXPECT_EQ(record.setups, 1);
    EXPECT_EQ(record.setupWidth, 8u);
    EXPECT_EQ(record.setupStateBytes, 16 * kPixels);
    EXPECT_EQ(record.setupScratchBytes, 8 * kPixels);
    // Intensity, state, scratch, and the two guide layers where kept.
    EXPECT_EQ(vendor::cudaRecord().allocationsLive, c.guideBytes ? 5 : 3);
    // The guide layers are allocated but not part of this figure: it covers state, scratch and the
    // fixed share, so 768 + 22020096 in all four cases.
    EXPECT_EQ(optix.getMemoryUsage(), 24 * kPixels + 22020096);
    CUdeviceptr scratch = 0;
    uint64_t scratchBytes = 0;
    optix.getSharedBuffers(scratch, scratchBytes);
    EXPECT_NE(scratch, 0u);
    EXPECT_EQ(scratchBytes, 8 * kPixels);
    // No size: the buffers only go.
    ASSERT_TRUE(optix.resize(false, c.upscale, 0, kHeight, 0, 0));
    EXPECT_EQ(vendor::cudaRecord().allocationsLive, 0);
    EXPECT_EQ(optix.getMemoryUsage(), 22020096u);
  }
}

// Two denoisers can share one scratch buffer: the owner allocates it, the borrower gets pointer
// and size through resize. The owner must stay alive and keep its size as long as the borrower
// uses it.
TEST_F(WithOptix, ABorrowedScratchIsUsedAsGivenAndNeverFreed) {
  vendor::setKits(kits);
  kldx::DenoiserOptix owner, borrower;
  ASSERT_TRUE(owner.init(commands(), graphics.get(), false));
  ASSERT_TRUE(borrower.init(commands(), graphics.get(), false));
  ASSERT_TRUE(owner.resize(false, false, 8, 4, 0, 0));
  CUdeviceptr scratch = 0;
  uint64_t bytes = 0;
  owner.getSharedBuffers(scratch, bytes);
  const int ownersAllocations = vendor::cudaRecord().allocationsLive;
  ASSERT_TRUE(borrower.resize(false, false, 8, 4, scratch, bytes));
  // The borrower adds just its intensity and its state, where the owner made three allocations.
  EXPECT_EQ(vendor::cudaRecord().allocationsLive, ownersAllocations + 2);
  // 16 * 32 = 512 bytes of state plus the fixed share; the borrowed scratch is not counted a
  // second time.
  EXPECT_EQ(borrower.getMemoryUsage(), 16u * 32 + 22020096);
  borrower.releaseBuffers();
  // Back at the owner's count: the borrower freed its own two buffers and left the scratch alone.
  EXPECT_EQ(vendor::cudaRecord().allocationsLive, ownersAllocations);
}

// The kit's filter passes the colour through, so equal pixels in the output show that input and
// output were described correctly and that the work ran between the wait and the signal.
TEST_F(WithOptix, DenoisingCopiesTheColourIntoTheOutputBetweenTheFencesWithTheIntensity) {
  vendor::setKits(kits);
  const OptixImages images = optixImages();
  Texture& output = images.output;
  kldx::DenoiserOptix optix;
  ASSERT_TRUE(optix.init(commands(), graphics.get(), false));
  ASSERT_TRUE(optix.resize(false, false, 8, 4, 0, 0));
  optix.setInputs(images.colour, images.albedo, images.normal, images.colour);
  ASSERT_EQ(optix.currentInput(), 0);
  // Possible only after setInputs, which is what imports the colour into the set written to here.
  fillHalves(optix.inputSet(0).colour, 0.5f, 32);
  Texture previous;
  const uint64_t submitted = commands()->lastFenceValue() + 1;
  optix.denoise(previous, output, 16, 0);
  const vendor::CudaRecord cuda = vendor::cudaRecord();
  EXPECT_EQ(cuda.waits, std::vector<uint64_t>{submitted});
  EXPECT_EQ(cuda.signals, std::vector<uint64_t>{submitted + 1});
  EXPECT_EQ(commands()->lastFenceValue(), submitted + 1);
  EXPECT_EQ(cuda.pushes, cuda.pops);
  const vendor::OptixRecord record = vendor::optixRecord();
  ASSERT_EQ(record.invocations, 1);
  EXPECT_EQ(record.intensityComputations, 1);
  EXPECT_EQ(record.lastLayerCount, 1u);
  const OptixImage2D& in = record.lastLayer.input;
  EXPECT_EQ(in.data, optix.inputSet(0).colour.pointer);
  EXPECT_EQ(in.format, OPTIX_PIXEL_FORMAT_HALF4);
  EXPECT_EQ(in.pixelStrideInBytes, 8u);
  // 8 pixels of 8 bytes each, with no padding at the row's end.
  EXPECT_EQ(in.rowStrideInBytes, 64u);
  EXPECT_EQ(record.lastGuideLayer.albedo.data, optix.inputSet(0).albedo.pointer);
  // A static denoiser leaves out the flow and the previous output, even though setInputs was given
  // a texture for the flow.
  EXPECT_EQ(record.lastGuideLayer.flow.data, 0u);
  EXPECT_EQ(record.lastLayer.previousOutput.data, 0u);
  EXPECT_EQ(record.lastParams.temporalModeUsePreviousLayers, 0u);
  EXPECT_EQ(record.lastParams.blendFactor, 0.0f);
  // The grey image's log-average luminance is 0.5: the intensity maps it to
  // middle grey.
  float intensity = 0.0f;
  std::memcpy(&intensity, reinterpret_cast<const void*>(record.lastParams.hdrIntensity), sizeof intensity);
  // Middle grey is 0.18, so the expected scale is 0.18 / 0.5 = 0.36.
  EXPECT_NEAR(intensity, 0.36f, 1e-4f);
  const auto* out = reinterpret_cast<const Imath::half*>(record.lastLayer.output.data);
  ASSERT_NE(out, nullptr);
  // Index 126 is the third channel of pixel 31, the last one, so the copy has to reach the end of
  // the image.
  EXPECT_EQ(static_cast<float>(out[4 * 31 + 2]), 0.5f);
  EXPECT_EQ(output.state, D3D12_RESOURCE_STATE_COMMON);
}

// Mode 0 starts afresh without the previous layers. Mode 1 swaps the two internal guide layers, so
// that the last frame's output is read as history. Mode 2 uses the history without swapping, and
// the next mode 1 swaps back to the first arrangement.
TEST_F(WithOptix, ATemporalDenoiserFlipsItsGuideLayersOnModeOneAndReadsThePreviousOutput) {
  vendor::setKits(kits);
  const OptixImages images = optixImages();
  Texture& output = images.output;
  Texture& previous = image(8, 4, "previous");
  kldx::DenoiserOptix optix;
  ASSERT_TRUE(optix.init(commands(), graphics.get(), true));
  ASSERT_TRUE(optix.resize(false, false, 8, 4, 0, 0));
  optix.setInputs(images.colour, images.albedo, images.normal, image(8, 4, "flow"));
  const struct {
    int32_t mode;
    unsigned int usesPrevious;
    bool flipped;  // against the first frame's layers
  } frames[] = {{0, 0, false}, {1, 1, true}, {2, 1, true}, {1, 1, false}};
  CUdeviceptr first = 0;
  for (const auto& f : frames) {
    SCOPED_TRACE(f.mode);
    optix.denoise(previous, output, 1, f.mode);
    const vendor::OptixRecord record = vendor::optixRecord();
    const OptixDenoiserGuideLayer& guide = record.lastGuideLayer;
    EXPECT_EQ(record.lastParams.temporalModeUsePreviousLayers, f.usesPrevious);
    EXPECT_EQ(guide.flow.format, OPTIX_PIXEL_FORMAT_FLOAT2);
    EXPECT_NE(guide.flow.data, 0u);
    // The previous output is bound even for mode 0, where temporalModeUsePreviousLayers tells the
    // library not to use it.
    EXPECT_NE(record.lastLayer.previousOutput.data, 0u);
    EXPECT_EQ(guide.outputInternalGuideLayer.format, OPTIX_PIXEL_FORMAT_INTERNAL_GUIDE_LAYER);
    // A guide layer has 64 bytes per pixel, so a row of 8 pixels takes 512.
    EXPECT_EQ(guide.outputInternalGuideLayer.rowStrideInBytes, 64u * 8);
    // Reading and writing the same layer would destroy the history while it is in use, so the two
    // must differ in every mode.
    EXPECT_NE(guide.outputInternalGuideLayer.data, guide.previousOutputInternalGuideLayer.data);
    // The first frame's layer is the reference that the `flipped` column is measured against.
    if (!first) first = guide.outputInternalGuideLayer.data;
    EXPECT_EQ(guide.outputInternalGuideLayer.data != first, f.flipped);
  }
}

// A failing call would otherwise fill the log with one line per frame. A latch keeps it to a
// single message, and since releasing the buffers clears it, a failure after a new resize is
// reported again.
TEST_F(WithOptix, AFailedInvocationIsLoggedOnceUntilTheBuffersAreReleased) {
  kits.optix.failingCall = "optixDenoiserInvoke";
  vendor::setKits(kits);
  const OptixImages images = optixImages();
  kldx::DenoiserOptix optix;
  ASSERT_TRUE(optix.init(commands(), graphics.get(), false));
  Texture previous;
  // Sizes, binds and denoises twice, so each call of this lambda gives the latch one failure to
  // log and one to hold back.
  const auto denoiseTwice = [&] {
    ASSERT_TRUE(optix.resize(false, false, 8, 4, 0, 0));
    optix.setInputs(images.colour, images.albedo, images.normal, images.colour);
    optix.denoise(previous, images.output, 1, 0);
    optix.denoise(previous, images.output, 1, 0);
  };
  denoiseTwice();
  EXPECT_EQ(countLogged("Optix Denoiser Error #7001 (optixDenoiserInvoke)"), 1);
  // Each denoise still signals the fence the queue waits for.
  EXPECT_EQ(vendor::cudaRecord().signals.size(), 2u);
  // Sizing again releases the buffers and clears the latch.
  denoiseTwice();
  EXPECT_EQ(countLogged("Optix Denoiser Error #7001 (optixDenoiserInvoke)"), 2);
}

// A user model takes the place of the built-in one at once: createdKind of -1 shows that no
// built-in kind was asked for, and one live denoiser shows that the old one was destroyed.
TEST_F(WithOptix, AUserModelOfTheActiveKindReplacesTheDenoiserUnlessTheLegacyModelIsOn) {
  vendor::setKits(kits);
  const char blob[] = "trained weights";
  kldx::DenoiserOptix optix;
  ASSERT_TRUE(optix.init(commands(), graphics.get(), false));
  ASSERT_TRUE(optix.setUserModel(blob, sizeof blob, OPTIX_DENOISER_MODEL_KIND_AOV));
  vendor::OptixRecord record = vendor::optixRecord();
  EXPECT_EQ(record.createdKind, -1);
  EXPECT_EQ(record.userModelBytes, sizeof blob);
  EXPECT_EQ(record.denoisersLive, 1);
  // The legacy model takes no user model.
  optix.legacy = true;
  // Setting the flag is followed by setMode, which builds the denoiser again. It now gets the
  // built-in HDR kind although the user model was accepted earlier, and again only one denoiser is
  // alive.
  ASSERT_TRUE(optix.setMode(false, false));
  record = vendor::optixRecord();
  EXPECT_EQ(record.createdKind, OPTIX_DENOISER_MODEL_KIND_HDR);
  EXPECT_EQ(record.denoisersLive, 1);
}

}  // namespace
