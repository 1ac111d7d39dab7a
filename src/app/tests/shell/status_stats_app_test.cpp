// The render statistics in the main window's status bar: the devices named
// at start-up, each frame's statistics at most every 30 ms, and a load's
// growing video memory through the renderer's progress.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QThread>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "gui/panels/status/status_strip.h"
#include "gui/main_window/tirsel_main_window.h"

namespace {

StatusStrip* strip() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<TirselMainWindow*>(widget)) return window->statusStrip();
  return nullptr;
}

// A renderer on named devices that reports a frame rate.
struct DevicesRenderer : FakeRenderer {
  using FakeRenderer::FakeRenderer;
  kldx::RenderStats renderStats() const override {
    kldx::RenderStats stats = FakeRenderer::renderStats();
    stats.framesPerSecond = 12.5f;
    stats.deviceCount = static_cast<int32_t>(names.size());
    for (size_t i = 0; i < names.size(); ++i) std::strncpy(stats.deviceNames[i].data(), names[i].c_str(), 63);
    return stats;
  }
  std::vector<std::string> names;
};

TEST_F(AppTest, TheStatusBarNamesTheRenderDevicesFromTheStart) {
  auto renderer = std::make_unique<DevicesRenderer>(calls);
  renderer->names = {"Soft GPU", "Soft GPU"};
  makeAppOn(std::move(renderer));
  ASSERT_NE(strip(), nullptr);
  EXPECT_EQ(strip()->renderDevicesText(), "2 x Soft GPU");
}

TEST_F(AppTest, ARenderedFrameReachesTheStatusBar) {
  auto made = std::make_unique<DevicesRenderer>(calls);
  DevicesRenderer* fake = made.get();
  fake->names = {"Soft GPU"};
  fake->gpuMemory = 3ULL << 30;
  TirselApp& a = makeAppOn(std::move(made));
  ASSERT_NE(strip(), nullptr);
  a.updateAndRenderFrame();
  EXPECT_EQ(strip()->frameRateLabel()->text(), " 12.50");
  EXPECT_TRUE(strip()->frameRateLabel()->toolTip().contains("Samples accumulated: 1\n"));
  EXPECT_EQ(strip()->memoryLabel()->text(), "  3.00GB");
  EXPECT_EQ(strip()->renderDeviceLabel()->text(), "Soft GPU");
  // Later frames reach the status bar too, once the 30 ms between
  // refreshes have passed.
  fake->gpuMemory = 5ULL << 30;
  for (int i = 0; i < 100 && strip()->memoryLabel()->text() != "  5.00GB"; ++i) {
    QThread::msleep(2);
    a.updateAndRenderFrame();
  }
  EXPECT_EQ(strip()->memoryLabel()->text(), "  5.00GB");
}

// While a scene loads, the memory shows again once it moved by more than
// 10,000,000 bytes, either way, from what was shown last.
TEST_F(AppTest, ALoadShowsItsVideoMemoryInStepsOfTenMegabytes) {
  struct LoadCase {
    uint64_t bytes;
    const char* shown;
  };
  constexpr uint64_t kShown = 3ULL << 29;  // 1.5 GiB
  const LoadCase table[] = {
      {kShown + 10000000, "  1.50GB"},  // no more than the step
      {kShown + 10000001, "  1.51GB"},
      {kShown + 20000001, "  1.51GB"},
      {kShown - 1, "  1.50GB"},  // back by 10,000,002 bytes
  };
  FakeRenderer* fake = nullptr;
  TirselApp& a = makeApp(false, [&fake](FakeRenderer& r) { fake = &r; });
  ASSERT_NE(strip(), nullptr);
  // A frame shows its figures; after it the progress pumps no events, so no
  // frame renders during the loads below.
  fake->gpuMemory = kShown;
  a.updateAndRenderFrame();
  ASSERT_EQ(strip()->memoryLabel()->text(), "  1.50GB");
  for (const LoadCase& row : table) {
    fake->gpuMemory = row.bytes;
    ASSERT_TRUE(a.loadScene(dir.filePath("room.klscene")));
    EXPECT_EQ(strip()->memoryLabel()->text(), row.shown) << row.bytes;
  }
  EXPECT_EQ(calls->frames, 1);
  // Outside a load the progress shows no statistics.
  fake->gpuMemory = 4ULL << 30;
  a.onCoreProgress("Compiling shaders", 1, 2);
  EXPECT_EQ(strip()->memoryLabel()->text(), "  1.50GB");
}

}  // namespace
