/*
 * Drives DXGI swap chains through creation, presenting, resizing and device removal, then compares
 * the images reported as shown with the exact bytes expected. A presenting test makes a chain on
 * the fixture's direct queue, clears a back buffer through a recorded list, presents, and reads
 * the result with gpu::presentedImage, whose frame count tells whether the image was shown. The
 * refusal tests check error codes, queued messages and that a failed resize changes nothing. The
 * last tests cover adapter outputs and their JSON configuration. The chain lives in the fixture
 * and must be released before TearDown counts live objects.
 */
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "gpu/presentation.h"
#include "gpu_fixture.h"

namespace {

using gpu_test::GpuTest;
using gpu_test::transition;

// The defaults describe a chain that creation accepts: one sample per pixel, a flip swap effect
// and two buffers. Tests of refusals start from this and change one property.
DXGI_SWAP_CHAIN_DESC1 chainDesc(UINT width, UINT height, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                UINT buffers = 2) {
  return DXGI_SWAP_CHAIN_DESC1{width,
                               height,
                               format,
                               FALSE,
                               {1, 0},
                               DXGI_USAGE_RENDER_TARGET_OUTPUT,
                               buffers,
                               DXGI_SCALING_STRETCH,
                               DXGI_SWAP_EFFECT_FLIP_DISCARD,
                               DXGI_ALPHA_MODE_UNSPECIFIED,
                               0};
}

// An arbitrary handle with no real window behind it. The tests only pass it in and compare it with
// what GetDesc returns.
HWND someWindow() { return reinterpret_cast<HWND>(std::uintptr_t{0x1234}); }

class GpuSwapChain : public GpuTest {
 protected:
  // The base SetUp runs first because the heap needs its device.
  void SetUp() override {
    GpuTest::SetUp();
    ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(factory.put())), S_OK);
    const D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(rtvHeap.put())), S_OK);
  }
  // Called by TearDown before it counts live objects, so whatever this fixture adds as a member
  // has to be dropped here too.
  void releaseAll() override {
    chain.reset();
    rtvHeap.reset();
    factory.reset();
  }

  // Creation hands out the base interface. The chain is kept as IDXGISwapChain3 because the tests
  // need GetCurrentBackBufferIndex and SetColorSpace1. The direct queue is passed, not the device,
  // since a D3D12 chain presents through a queue.
  void makeChain(const DXGI_SWAP_CHAIN_DESC1& desc) {
    ComPtr<IDXGISwapChain1> one;
    ASSERT_EQ(factory->CreateSwapChainForHwnd(direct.get(), someWindow(), &desc, nullptr, nullptr, one.put()), S_OK);
    chain = one.as<IDXGISwapChain3>();
    ASSERT_TRUE(chain);
  }

  // Clears back buffer `index` to `colour` the way a frame does: present
  // state, render target, clear, back to the present state.
  void clearBuffer(UINT index, const float colour[4], bool backToPresent = true) {
    // This reference ends with the method. If it outlived the call, a later ResizeBuffers would
    // fail, as it does for any buffer still held.
    ComPtr<ID3D12Resource> buffer;
    ASSERT_EQ(chain->GetBuffer(index, IID_PPV_ARGS(buffer.put())), S_OK);
    // Each call writes its view into the same first slot. That works because submit waits for the
    // list to finish before another call can overwrite it.
    const D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtvHeap->GetCPUDescriptorHandleForHeapStart();
    device->CreateRenderTargetView(buffer.get(), nullptr, rtv);
    auto rec = makeRecorder();
    const auto toTarget = transition(buffer.get(), D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    rec.list->ResourceBarrier(1, &toTarget);
    rec.list->ClearRenderTargetView(rtv, colour, 0, nullptr);
    // Passing false leaves the buffer a render target, which is how a test provokes the
    // wrong-state message from Present.
    if (backToPresent) {
      const auto toPresent = transition(buffer.get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
      rec.list->ResourceBarrier(1, &toPresent);
    }
    submit(rec.list.get());
  }

  // The expected image as tightly packed RGBA rows with no padding: 12 pixels give 48 bytes.
  static std::vector<BYTE> filled(UINT pixels, std::array<BYTE, 4> rgba) {
    std::vector<BYTE> out;
    for (UINT i = 0; i < pixels; ++i) out.insert(out.end(), rgba.begin(), rgba.end());
    return out;
  }

  ComPtr<IDXGIFactory4> factory;
  ComPtr<ID3D12DescriptorHeap> rtvHeap;
  ComPtr<IDXGISwapChain3> chain;
};

TEST_F(GpuSwapChain, BackBufferIndicesAlternateAndAClearedBufferPresentsItsColour) {
  makeChain(chainDesc(4, 3));
  // The sink captures this local by reference while the chain lives on until releaseAll, so
  // nothing may present after the test body ends.
  std::atomic<int> sunk{0};
  gpu::setPresentSink(chain.get(), [&](const gpu::PresentedImage& image) {
    // Counts only complete images: 4 wide, 3 high, 4 bytes per pixel, 48 bytes in all.
    if (image.rgba.size() == 4 * 3 * 4) ++sunk;
  });
  EXPECT_EQ(gpu::presentedImage(chain.get()).frame, 0u);
  const float red[4] = {1, 0, 0, 1};
  const float blue[4] = {0, 0, 1, 1};
  std::vector<UINT> indices;
  for (int frame = 0; frame < 3; ++frame) {
    indices.push_back(chain->GetCurrentBackBufferIndex());
    // Only the middle frame is blue. The last one shown is therefore red, and a stale image from
    // frame 1 would fail the colour check below.
    clearBuffer(chain->GetCurrentBackBufferIndex(), frame == 1 ? blue : red);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
  }
  // With two buffers the index wraps after the second present, so the third frame draws into
  // buffer 0 again.
  EXPECT_EQ(indices, (std::vector<UINT>{0, 1, 0}));
  const gpu::PresentedImage image = gpu::presentedImage(chain.get());
  EXPECT_EQ(image.frame, 3u);
  EXPECT_EQ(image.width, 4u);
  EXPECT_EQ(image.height, 3u);
  EXPECT_EQ(image.colorSpace, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
  EXPECT_EQ(image.rgba, filled(12, {255, 0, 0, 255}));
  EXPECT_EQ(sunk.load(), 3);

  // The process id keeps test processes that run at the same time from writing to the same file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("pellorn-present-" + std::to_string(getpid()) + ".png")).string();
  ASSERT_EQ(gpu::savePng(image, path), "");
  gpu::PresentedImage back;
  // A failed load does not end the test here, so the file is still removed on the next line.
  EXPECT_EQ(gpu::loadPng(path, back), "");
  std::filesystem::remove(path);
  EXPECT_EQ(back.width, 4u);
  EXPECT_EQ(back.height, 3u);
  EXPECT_EQ(back.rgba, image.rgba);
}

TEST_F(GpuSwapChain, FloatBuffersAreClampedAndSrgbEncodedWithTheirColourSpace) {
  makeChain(chainDesc(2, 2, DXGI_FORMAT_R16G16B16A16_FLOAT));
  ASSERT_EQ(chain->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709), S_OK);
  // The refused colour space must not replace the one set just before; the check on
  // image.colorSpace below depends on that.
  EXPECT_EQ(chain->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020), E_INVALIDARG);
  // 0.5 linear is 0.7354 in sRGB: 187.5 rounds to 188; 2 clamps to 1, -1 to 0.
  const float colour[4] = {0.5f, 2.0f, -1.0f, 1.0f};
  clearBuffer(0, colour);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  const gpu::PresentedImage image = gpu::presentedImage(chain.get());
  EXPECT_EQ(image.colorSpace, DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709);
  EXPECT_EQ(image.format, DXGI_FORMAT_R16G16B16A16_FLOAT);
  EXPECT_EQ(image.rgba, filled(4, {188, 255, 0, 255}));
}

TEST_F(GpuSwapChain, EightBitBuffersPresentTheirStoredColourInRgbaOrder) {
  // 0.2, 0.4, 0.6 and 0.8 are stored as 51, 102, 153 and 204 in either order.
  for (const DXGI_FORMAT format : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM}) {
    // Drops the chain of the previous format first, so two flip chains do not share the window
    // handle.
    chain.reset();
    makeChain(chainDesc(3, 2, format));
    const float colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    clearBuffer(0, colour);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    const gpu::PresentedImage image = gpu::presentedImage(chain.get());
    EXPECT_EQ(image.format, format);
    // A B8G8R8A8 buffer stores blue first, yet the image must come out red first. Four different
    // channel values make any swap visible.
    EXPECT_EQ(image.rgba, filled(6, {51, 102, 153, 204})) << format;
  }
}

TEST_F(GpuSwapChain, ResizeFailsWhileABufferIsHeldThenTakesTheNewSize) {
  makeChain(chainDesc(4, 4));
  // Presents a buffer no list has touched, which is allowed because it is already in the present
  // state. It also moves the index to 1, so the reset to 0 after the resize can be seen.
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  EXPECT_EQ(chain->GetCurrentBackBufferIndex(), 1u);
  {
    // The inner scope releases this reference before the second resize. One held buffer is enough
    // to make ResizeBuffers fail, and the failed call leaves that buffer at its old width of 4.
    ComPtr<ID3D12Resource> held;
    ASSERT_EQ(chain->GetBuffer(1, IID_PPV_ARGS(held.put())), S_OK);
    EXPECT_EQ(chain->ResizeBuffers(2, 8, 6, DXGI_FORMAT_R8G8B8A8_UNORM, 0), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(held->GetDesc().Width, 4u);
  }
  // DXGI_FORMAT_UNKNOWN keeps the current format, which the description read back below confirms.
  ASSERT_EQ(chain->ResizeBuffers(2, 8, 6, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  EXPECT_EQ(chain->GetCurrentBackBufferIndex(), 0u);
  DXGI_SWAP_CHAIN_DESC desc{};
  ASSERT_EQ(chain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.BufferDesc.Width, 8u);
  EXPECT_EQ(desc.BufferDesc.Height, 6u);
  EXPECT_EQ(desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(desc.OutputWindow, someWindow());
  const float green[4] = {0, 1, 0, 1};
  clearBuffer(0, green);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  const gpu::PresentedImage image = gpu::presentedImage(chain.get());
  EXPECT_EQ(image.width, 8u);
  // 8 x 6 is 48 pixels, so the image has the new size and not the old 16 pixels.
  EXPECT_EQ(image.rgba, filled(48, {0, 255, 0, 255}));
  // Counts outside 2..16 and formats a flip chain cannot show are refused.
  EXPECT_EQ(chain->ResizeBuffers(1, 0, 0, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(chain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 0), DXGI_ERROR_INVALID_CALL);
}

// Present itself still returns S_OK. The mistake shows only as a frame count that stays at 0 and
// as one message, which must be taken here or TearDown would report it as unexpected.
TEST_F(GpuSwapChain, PresentingABufferOutsideThePresentStateIsReportedAndNotShown) {
  makeChain(chainDesc(2, 2));
  const float red[4] = {1, 0, 0, 1};
  clearBuffer(0, red, false);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  EXPECT_EQ(gpu::presentedImage(chain.get()).frame, 0u);
  expectOneMessage(gpu::testing::kMessageWrongState, {"Present", "back buffer 0"});
}

// Both calls fail with DEVICE_REMOVED, while the reason given to removeDevice, DEVICE_HUNG, is not
// what they return. Two failing calls still leave just one message.
TEST_F(GpuSwapChain, PresentAfterRemovalReportsTheRemovedDevice) {
  makeChain(chainDesc(2, 2));
  gpu::testing::removeDevice(device.get(), DXGI_ERROR_DEVICE_HUNG);
  EXPECT_EQ(chain->Present(0, 0), DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(chain->ResizeBuffers(2, 4, 4, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_DEVICE_REMOVED);
  expectOneMessage(gpu::testing::kMessageDeviceRemoved, {"removed"});
}

// Each case differs from an accepted 4 x 4 chain in one property, so a refusal can be traced to
// it. The output pointer must stay null as well.
TEST_F(GpuSwapChain, CreationRefusesWhatAFlipModelChainCannotBe) {
  struct Case {
    const char* what;
    DXGI_SWAP_CHAIN_DESC1 desc;
  };
  auto blt = chainDesc(4, 4);
  blt.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  auto multisampled = chainDesc(4, 4);
  multisampled.SampleDesc.Count = 4;
  const Case cases[] = {
      {"one buffer", chainDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 1)},
      {"17 buffers", chainDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 17)},
      {"sRGB format", chainDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB)},
      {"no size", chainDesc(0, 4)},
      {"bit-block transfer", blt},
      {"multisampled", multisampled},
  };
  for (const Case& c : cases) {
    ComPtr<IDXGISwapChain1> one;
    EXPECT_EQ(factory->CreateSwapChainForHwnd(direct.get(), someWindow(), &c.desc, nullptr, nullptr, one.put()),
              DXGI_ERROR_INVALID_CALL)
        << c.what;
    EXPECT_FALSE(one) << c.what;
  }
  // A device is not a queue.
  ComPtr<IDXGISwapChain1> one;
  // The description is valid, so the first argument alone causes the failure, and the code is
  // E_INVALIDARG rather than the INVALID_CALL of the cases above.
  const auto desc = chainDesc(4, 4);
  EXPECT_EQ(factory->CreateSwapChainForHwnd(device.get(), someWindow(), &desc, nullptr, nullptr, one.put()),
            E_INVALIDARG);
  // Sixteen buffers is the most a chain takes.
  makeChain(chainDesc(4, 4, DXGI_FORMAT_B8G8R8A8_UNORM, 16));
  // Indices run from 0 to 15 for sixteen buffers, so 16 is the first one refused.
  ComPtr<ID3D12Resource> last;
  EXPECT_EQ(chain->GetBuffer(15, IID_PPV_ARGS(last.put())), S_OK);
  EXPECT_EQ(chain->GetBuffer(16, IID_PPV_ARGS(last.put())), DXGI_ERROR_INVALID_CALL);
}

// The chains a device cannot make: what it says and that a chain refused a
// new size keeps showing the buffers it had.
class GpuRefusedSwapChain : public GpuSwapChain {
 protected:
  // 32 MiB: a 2048 x 4096 chain of two 32 MiB buffers does not fit.
  std::vector<gpu::AdapterConfig> adapters() const override {
    // GpuTest::SetUp asks for this configuration before it creates the device. At 4 bytes per
    // pixel, 2048 x 4096 is 33554432 bytes for a single buffer, already the whole 32 MiB.
    gpu::AdapterConfig a;
    a.nodes = {gpu::NodeConfig{32ull << 20, 32ull << 20}};
    return {a};
  }

  // The refusals the device reported since the last call.
  std::vector<std::string> refusals() {
    // Taking the messages empties the device's queue, so each call reports only what came after
    // the previous one. Messages with another id are taken too and left out of the result.
    std::vector<std::string> texts;
    for (const gpu::testing::Message& m : gpu::testing::takeMessages(device.get()))
      if (m.id == gpu::testing::kMessageCreationFailed) texts.push_back(m.text);
    return texts;
  }
};

TEST_F(GpuRefusedSwapChain, ChainsBeyondTheLargestTextureOrTheMemoryAreRefusedAndAResizedChainKeepsItsBuffers) {
  constexpr UINT kSide = D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION;
  ASSERT_EQ(kSide, 16384u);
  // The largest side itself is taken.
  makeChain(chainDesc(kSide, 1));
  struct Case {
    const char* what;
    UINT width;
    UINT height;
    HRESULT result;
  };
  // The first three break the side limit and the last breaks only the memory limit. 30000 x 20000
  // would exceed the memory too, but must be reported as an invalid size.
  const Case cases[] = {
      {"one column wider than a texture", kSide + 1, 1, E_INVALIDARG},
      {"one row taller than a texture", 1, kSide + 1, E_INVALIDARG},
      {"a 30000 x 20000 window", 30000, 20000, E_INVALIDARG},
      {"beyond the adapter's memory", 2048, 4096, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    ComPtr<IDXGISwapChain1> one;
    const auto desc = chainDesc(c.width, c.height);
    EXPECT_EQ(factory->CreateSwapChainForHwnd(direct.get(), someWindow(), &desc, nullptr, nullptr, one.put()),
              c.result)
        << c.what;
    EXPECT_FALSE(one) << c.what;
    // Resizing the existing chain must fail with the same code as creating a new one. The
    // description and the buffer width checked next show that it kept its 16384 x 1 buffers.
    EXPECT_EQ(chain->ResizeBuffers(2, c.width, c.height, DXGI_FORMAT_UNKNOWN, 0), c.result) << c.what;
    DXGI_SWAP_CHAIN_DESC1 kept{};
    ASSERT_EQ(chain->GetDesc1(&kept), S_OK);
    EXPECT_EQ(kept.Width, kSide) << c.what;
    EXPECT_EQ(kept.Height, 1u) << c.what;
    ComPtr<ID3D12Resource> buffer;
    ASSERT_EQ(chain->GetBuffer(1, IID_PPV_ARGS(buffer.put())), S_OK) << c.what;
    EXPECT_EQ(buffer->GetDesc().Width, kSide) << c.what;
    // Each refusal says so once: the creation and the resize.
    const std::vector<std::string> said = refusals();
    ASSERT_EQ(said.size(), 2u) << c.what;
    for (const std::string& text : said) {
      // For the last case the text must contain "2048 x 4096 could not be made".
      const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
      EXPECT_NE(text.find(size + " could not be made"), std::string::npos) << text;
    }
  }
  // The kept buffers still present.
  const float blue[4] = {0, 0, 1, 1};
  // Nothing has been presented yet, so buffer 0 is still the current one after all the refused
  // resizes.
  clearBuffer(0, blue);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  EXPECT_EQ(gpu::presentedImage(chain.get()).rgba, filled(kSide, {0, 0, 255, 255}));
}

// The first output keeps the defaults of OutputConfig, and the second overrides name, depth,
// colour space and peak luminance. The test can thus check defaults and configured values side by
// side.
class GpuOutputs : public GpuTest {
 protected:
  std::vector<gpu::AdapterConfig> adapters() const override {
    gpu::AdapterConfig a;
    gpu::OutputConfig sdr;
    gpu::OutputConfig hdr;
    hdr.name = L"\\\\.\\DISPLAY2";
    hdr.bitsPerColor = 10;
    hdr.colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
    hdr.maxLuminance = 1000.0f;
    a.outputs = {sdr, hdr};
    return {a};
  }
};

TEST_F(GpuOutputs, AdaptersListTheirConfiguredOutputs) {
  ComPtr<IDXGIFactory4> factory;
  ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(factory.put())), S_OK);
  ComPtr<IDXGIAdapter1> adapter;
  ASSERT_EQ(factory->EnumAdapters1(0, adapter.put()), S_OK);
  std::vector<DXGI_OUTPUT_DESC1> descs;
  // The loop has no bound of its own. DXGI ends an enumeration with DXGI_ERROR_NOT_FOUND, and any
  // other failure stops the test at the assertion.
  for (UINT i = 0;; ++i) {
    ComPtr<IDXGIOutput> output;
    const HRESULT hr = adapter->EnumOutputs(i, output.put());
    if (hr == DXGI_ERROR_NOT_FOUND) break;
    ASSERT_EQ(hr, S_OK);
    // Colour space, bit depth and luminance are only in the DXGI_OUTPUT_DESC1 that IDXGIOutput6
    // returns.
    auto six = output.as<IDXGIOutput6>();
    ASSERT_TRUE(six);
    DXGI_OUTPUT_DESC1 d{};
    ASSERT_EQ(six->GetDesc1(&d), S_OK);
    descs.push_back(d);
  }
  ASSERT_EQ(descs.size(), 2u);
  EXPECT_EQ(std::wstring(descs[0].DeviceName), L"\\\\.\\DISPLAY1");
  EXPECT_EQ(descs[0].ColorSpace, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
  EXPECT_EQ(descs[0].BitsPerColor, 8u);
  EXPECT_EQ(std::wstring(descs[1].DeviceName), L"\\\\.\\DISPLAY2");
  EXPECT_EQ(descs[1].ColorSpace, DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
  EXPECT_EQ(descs[1].BitsPerColor, 10u);
  EXPECT_FLOAT_EQ(descs[1].MaxLuminance, 1000.0f);
  // 0.708 is the x coordinate of the Rec. 2020 red primary. The fixture sets no primaries, so this
  // value is supplied by the library.
  EXPECT_FLOAT_EQ(descs[1].RedPrimary[0], 0.708f);
}

// Numbers may be given as JSON numbers or as strings, as with "10" for the bit depth, and colour
// space 12 is the DXGI enumeration value of the HDR space expected below.
TEST(GpuOutputConfig, OutputsAndRootSignatureVersionAreReadFromTheConfiguration) {
  const auto parsed = gpu::parseAdapterConfig(
      R"({"adapters": [{"rootSignature": "1.0", "outputs": [{"name": "HDR", "colorSpace": 12,
          "bitsPerColor": "10", "maxLuminance": 600.5}]}]})");
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.adapters.size(), 1u);
  const auto& a = parsed.adapters[0];
  EXPECT_EQ(a.rootSignatureVersion, D3D_ROOT_SIGNATURE_VERSION_1_0);
  ASSERT_EQ(a.outputs.size(), 1u);
  EXPECT_EQ(a.outputs[0].name, L"HDR");
  EXPECT_EQ(a.outputs[0].colorSpace, DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
  EXPECT_EQ(a.outputs[0].bitsPerColor, 10u);
  EXPECT_FLOAT_EQ(a.outputs[0].maxLuminance, 600.5f);
  // An unknown root signature version, a luminance that is no number and an object in place of the
  // output array must each give an error text.
  for (const char* bad : {R"({"adapters": [{"rootSignature": "1.2"}]})",
                          R"({"adapters": [{"outputs": [{"maxLuminance": "bright"}]}]})",
                          R"({"adapters": [{"outputs": {}}]})"}) {
    EXPECT_NE(gpu::parseAdapterConfig(bad).error, "") << bad;
  }
}

}  // namespace
