// The finished image a paused frame shows again under the overlay: kept only
// from frames that draw the overlay, taken from the buffer the core last
// finished into once the overlay turns on, and left to the presenter's own
// showing of its last buffer when there is none to keep.
#include "app/render/viewport/finished_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/render/viewport/viewport_rendering.h"
#include "device_test_support.h"
#include "gpu/testing.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/device/app_renderer.h"
#include "presentation_fakes.h"

namespace {

constexpr std::array<BYTE, 4> kKeptRed{255, 0, 0, 255};
constexpr std::array<BYTE, 4> kKeptGreen{0, 255, 0, 255};
constexpr std::array<BYTE, 4> kSquareWhite{255, 255, 255, 255};

class FinishedImageTest : public device_test::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    AppRenderer& r = make();
    image = std::make_unique<FinishedImage>(r);
    red = std::make_unique<device_test::ClearingCore>(r, std::array<float, 4>{1, 0, 0, 1});
    green = std::make_unique<device_test::ClearingCore>(r, std::array<float, 4>{0, 1, 0, 1});
    square = std::make_unique<device_test::SquareOverlay>(r);
  }
  void releaseAll() override {
    image.reset();
    red.reset();
    green.reset();
  }

  // A running frame of `core` (a threshold of -1 makes the clearing core
  // report Rendered), the square overlay over it when `overlay`.
  int run(device_test::ClearingCore& core, bool overlay, int threshold = -1) {
    return renderer->renderFrame(overlay ? square.get() : nullptr, image->prepare(&core, overlay), threshold);
  }
  // A paused frame; the source handed to the presenter.
  FrameRendering* pause(bool overlay) {
    FrameRendering* const source = image->prepare(nullptr, overlay);
    renderer->renderFrame(overlay ? square.get() : nullptr, source, 0);
    return source;
  }
  int copiesOfTheKeptImage() {
    const std::vector<std::string> commands = gpu::testing::journal(renderer->devices[0].get());
    gpu::testing::clearJournal(renderer->devices[0].get());
    return static_cast<int>(std::count_if(commands.begin(), commands.end(), [](const std::string& command) {
      return command.rfind("CopyResource(", 0) == 0 && command.find("'Finished image'") != std::string::npos;
    }));
  }
  int reportsOfTheKeptImage() const {
    int reports = 0;
    for (const std::string& line : log.texts()) reports += line.find("FinishedImage::keep") != std::string::npos;
    return reports;
  }

  std::unique_ptr<FinishedImage> image;
  std::unique_ptr<device_test::ClearingCore> red;
  std::unique_ptr<device_test::ClearingCore> green;
  std::unique_ptr<device_test::SquareOverlay> square;
};

// Without the overlay the buffer the core finished into is the finished
// image: nothing is copied, and a pause shows that buffer again through the
// presenter.
TEST_F(FinishedImageTest, FramesWithoutTheOverlayKeepNoCopy) {
  ID3D12Device* const device = renderer->devices[0].get();
  const UINT64 resources = gpu::testing::liveObjects(device, gpu::testing::ObjectKind::Resource);
  gpu::testing::recordJournal(device, true);
  run(*red, false);
  run(*green, false);
  EXPECT_EQ(copiesOfTheKeptImage(), 0);
  EXPECT_EQ(gpu::testing::liveObjects(device, gpu::testing::ObjectKind::Resource), resources);
  EXPECT_EQ(pause(false), nullptr);
  EXPECT_EQ(pixel(presented(), 10, 10), kKeptGreen);
  run(*red, true);
  EXPECT_EQ(copiesOfTheKeptImage(), 1);
  gpu::testing::recordJournal(device, false);
}

// A frame without the overlay leaves the copy stale: the overlay turned on
// during the pause goes over the core's last image, taken from the buffer
// it finished into, on both buffers.
TEST_F(FinishedImageTest, TheOverlayTurnedOnDuringAPauseGoesOverTheLastFinishedImage) {
  run(*red, true);  // kept: red
  run(*green, false);
  EXPECT_EQ(pause(false), nullptr);
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(pause(true), image.get()) << frame;
    const gpu::PresentedImage shown = presented();
    EXPECT_EQ(pixel(shown, 10, 10), kKeptGreen) << frame;
    EXPECT_EQ(pixel(shown, 1, 1), kSquareWhite) << frame;
  }
  // Hidden again, the kept image shows without the square.
  EXPECT_EQ(pause(false), image.get());
  EXPECT_EQ(pixel(presented(), 1, 1), kKeptGreen);
}

// A frame the core skips leaves the back buffer as an earlier present left
// it: the kept image stays the one the core finished.
TEST_F(FinishedImageTest, ASkippedFrameLeavesTheKeptImage) {
  run(*red, true);
  EXPECT_EQ(run(*green, true, 0), ViewportRendering::Complete);
  pause(true);
  pause(true);
  EXPECT_EQ(pixel(presented(), 10, 10), kKeptRed);
}

// Draws nothing and reports `result`: a frame skipped at the sample limit
// (Complete) or a core whose scene is not ready (Failed).
class IdleCore final : public FrameRendering {
 public:
  explicit IdleCore(int result) : result_(result) {}
  int renderFrame(int, ID3D12Resource*, ID3D12Resource*) override { return result_; }

 private:
  const int result_;
};

// Clears a 4 x 4 square at (x, 0), white: an overlay window elsewhere than
// the square overlay's.
class MarkOverlay final : public OverlayDrawing {
 public:
  MarkOverlay(AppRenderer& renderer, LONG x) : renderer_(renderer), x_(x) {}
  void render(ID3D12Device*, ID3D12Resource* backBuffer, D3D12_CPU_DESCRIPTOR_HANDLE rtv, float) override {
    kldx::CommandWrapper& wrapper = *renderer_.commandWrapper;
    const float white[4] = {1, 1, 1, 1};
    const D3D12_RECT square{x_, 0, x_ + 4, 4};
    wrapper.transition(backBuffer, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
    wrapper.list()->ClearRenderTargetView(rtv, white, 1, &square);
    wrapper.transition(backBuffer, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
    wrapper.execute();
    wrapper.waitIdle();
  }

 private:
  AppRenderer& renderer_;
  const LONG x_;
};

// Frames the core does not draw (skipped or failed) still get the overlay,
// on each back buffer in turn, the one the core last finished into among
// them; a pause after them shows the overlay once, over the image without
// those frames' overlay. So it does when the swap chain was resized before
// them.
TEST_F(FinishedImageTest, APauseAfterUndrawnFramesShowsItsOverlayOnce) {
  struct UndrawnCase {
    int result;
    bool resized;
  };
  for (const UndrawnCase c : {UndrawnCase{ViewportRendering::Failed, false}, UndrawnCase{ViewportRendering::Failed, true},
                              UndrawnCase{ViewportRendering::Complete, false}}) {
    SCOPED_TRACE(testing::Message() << c.result << (c.resized ? " resized" : ""));
    const bool resized = c.resized;
    run(*red, resized);
    if (resized) {
      renderer->width = 32;
      renderer->height = 20;
      renderer->updateSwapChain();
    }
    IdleCore idle(c.result);
    MarkOverlay elsewhere(*renderer, 20);
    for (int frame = 0; frame < 2; ++frame)
      EXPECT_EQ(renderer->renderFrame(&elsewhere, image->prepare(&idle, true), -1), c.result);
    for (int frame = 0; frame < 2; ++frame) {
      pause(true);
      const gpu::PresentedImage shown = presented();
      EXPECT_EQ(pixel(shown, 1, 1), kSquareWhite) << frame;
      EXPECT_NE(pixel(shown, 21, 1), kSquareWhite) << frame << ": a failed frame's overlay under the pause's";
      if (!resized) {
        EXPECT_EQ(pixel(shown, 10, 10), kKeptRed) << frame;
      }
    }
  }
}

// After a resize while running the copy is made anew at the new size, and a
// pause shows it.
TEST_F(FinishedImageTest, AResizeWhileRunningKeepsTheNewSize) {
  run(*red, true);
  renderer->width = 32;
  renderer->height = 20;
  renderer->updateSwapChain();
  run(*green, true);
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_EQ(pause(true), image.get()) << frame;
    const gpu::PresentedImage shown = presented();
    ASSERT_EQ(shown.width, 32u);
    EXPECT_EQ(pixel(shown, 10, 10), kKeptGreen) << frame;
  }
}

// A copy that cannot be made is reported once, not tried again for the same
// size and format, and the pause falls back on the presenter's last buffer;
// a new size tries again.
TEST_F(FinishedImageTest, AKeptCopyThatCannotBeMadeIsReportedOncePerDescription) {
  ID3D12Device* const device = renderer->devices[0].get();
  for (int frame = 0; frame < 3; ++frame) {
    gpu::testing::failNth(device, gpu::testing::Operation::CreateResource, 1, E_OUTOFMEMORY);
    EXPECT_EQ(run(frame % 2 ? *green : *red, true), ViewportRendering::Rendered);
  }
  gpu::testing::failNth(device, gpu::testing::Operation::CreateResource, 0, S_OK);
  gpu::testing::takeMessages(device);
  EXPECT_EQ(reportsOfTheKeptImage(), 1);
  EXPECT_EQ(pause(true), nullptr);
  // The presenter shows the last buffer again: red, as the last frame drew.
  EXPECT_EQ(pixel(presented(), 10, 10), kKeptRed);
  EXPECT_EQ(reportsOfTheKeptImage(), 1);

  renderer->width = 32;
  renderer->height = 20;
  renderer->updateSwapChain();
  run(*green, true);
  EXPECT_EQ(pause(true), image.get());
  EXPECT_EQ(pixel(presented(), 10, 10), kKeptGreen);
  EXPECT_EQ(reportsOfTheKeptImage(), 1);
}

}  // namespace
