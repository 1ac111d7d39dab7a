#pragma once
// Stand-ins around the presentation renderer: a render core that clears
// the back buffer, and the saving of presented frames for a person to see.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "device_test_support.h"
#include "gpu/presentation.h"
#include "kldx/device/app_renderer.h"
#include "test_paths.h"

namespace device_test {

// Clears the back buffer it is given to one colour on the renderer's own
// command list, as the render core draws on the presenting queue.
class ClearingCore final : public FrameRendering {
 public:
  ClearingCore(AppRenderer& renderer, std::array<float, 4> colour) : renderer_(renderer), colour_(colour) {
    const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    EXPECT_EQ(renderer.devices[0]->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap_.put())), S_OK);
  }
  int renderFrame(int sampleThreshold, ID3D12Resource* backBuffer, ID3D12Resource* captureTarget) override {
    thresholds++;
    EXPECT_EQ(captureTarget, nullptr);
    const D3D12_CPU_DESCRIPTOR_HANDLE rtv = heap_->GetCPUDescriptorHandleForHeapStart();
    D3D12_RENDER_TARGET_VIEW_DESC view{};
    view.Format = renderer_.swapChainFormat;
    view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
    renderer_.devices[0]->CreateRenderTargetView(backBuffer, &view, rtv);
    kldx::CommandWrapper& wrapper = *renderer_.commandWrapper;
    wrapper.transition(backBuffer, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
    wrapper.list()->ClearRenderTargetView(rtv, colour_.data(), 0, nullptr);
    wrapper.transition(backBuffer, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
    wrapper.execute();
    wrapper.waitIdle();
    return sampleThreshold + 1;
  }
  int thresholds = 0;

 private:
  AppRenderer& renderer_;
  std::array<float, 4> colour_;
  ComPtr<ID3D12DescriptorHeap> heap_;
};

// Clears a 4 x 4 square at the top left through the view it is given.
class SquareOverlay final : public OverlayDrawing {
 public:
  explicit SquareOverlay(AppRenderer& renderer) : renderer_(renderer) {}
  void render(ID3D12Device* device, ID3D12Resource* backBuffer, D3D12_CPU_DESCRIPTOR_HANDLE rtv,
              float deltaTime) override {
    EXPECT_EQ(device, renderer_.devices[0].get());
    EXPECT_GE(deltaTime, 0.0f);
    kldx::CommandWrapper& wrapper = *renderer_.commandWrapper;
    const float white[4] = {1, 1, 1, 1};
    const D3D12_RECT square{0, 0, 4, 4};
    wrapper.transition(backBuffer, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
    wrapper.list()->ClearRenderTargetView(rtv, white, 1, &square);
    wrapper.transition(backBuffer, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
    wrapper.execute();
    wrapper.waitIdle();
    ++frames;
  }
  int frames = 0;

 private:
  AppRenderer& renderer_;
};

// A presentation renderer on one NVIDIA adapter of a supported Windows,
// made by each test; every test ends without a GPU message.
class RendererTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    writeWindowsVersion(10, 0, "19045");
    gpu::testing::setAdapters({adapter(L"NVIDIA GeForce RTX 4090", 0x10DE, 24 * kGiB)});
    vendor::Kits kits;
    kits.nvapi.present = true;
    kits.nvapi.driverVersion = 55222;
    vendor::setKits(kits);
  }
  void TearDown() override {
    releaseAll();
    if (renderer && renderer->devices.count() > 0) {
      ComPtr<ID3D12Device> device = renderer->devices[0];
      renderer.reset();
      for (const auto& m : gpu::testing::takeMessages(device.get())) ADD_FAILURE() << "GPU message: " << m.text;
    }
    renderer.reset();
    DeviceTest::TearDown();
  }
  // Tests drop what they hold on the renderer's device here.
  virtual void releaseAll() {}

  AppRenderer& make(uint32_t width = 64, uint32_t height = 48) {
    checks = std::make_unique<DriverChecks>(registryStore);
    renderer =
        std::make_unique<AppRenderer>(reinterpret_cast<HWND>(0x1234), width, height, KUtils::Table<int>{}, *checks);
    return *renderer;
  }
  gpu::PresentedImage presented() { return gpu::presentedImage(renderer->swapChain.get()); }
  static std::array<BYTE, 4> pixel(const gpu::PresentedImage& image, UINT x, UINT y) {
    const size_t at = (static_cast<size_t>(y) * image.width + x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
  }

  std::unique_ptr<DriverChecks> checks;
  std::unique_ptr<AppRenderer> renderer;
};

// Saves a presented frame under the build tree as an opaque PNG: the window
// shows a flip-model buffer without its alpha, which blending leaves low
// where the overlay is.
inline void savePresentedFrame(gpu::PresentedImage image, const std::string& name) {
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  std::filesystem::create_directories(PRESENTED_FRAMES_DIR);
  EXPECT_EQ(gpu::savePng(image, std::string(PRESENTED_FRAMES_DIR) + "/" + name), "");
}

}  // namespace device_test
