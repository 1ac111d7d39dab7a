// The swap chain's presented images reach the GUI thread through one queued
// call at a time, the latest winning.
#include "app/render/viewport/presented_frames.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

#include "app_fixture.h"
#include "kldx/device/app_renderer.h"

namespace {

class PresentedFramesTest : public AppTest {};

TEST_F(PresentedFramesTest, PresentsBeforeTheEventLoopRunsAreShownOnceAsTheLatest) {
  AppRenderer presenter(nullptr, 16, 8, KUtils::Table<int>{});
  ASSERT_EQ(presenter.errorMessage.length(), 0);
  std::vector<QSize> shown;
  {
    PresentedFrames frames(presenter.swapChain, [&](const QImage& image, uint64_t) { shown.push_back(image.size()); });
    for (int i = 0; i < 3; ++i) presenter.renderFrame(nullptr, nullptr, 0);
    presenter.width = 12;
    presenter.updateSwapChain();
    presenter.renderFrame(nullptr, nullptr, 0);
    // The queue has run every present once the chain is asked for its image.
    gpu::presentedImage(presenter.swapChain.get());
    EXPECT_TRUE(shown.empty());  // nothing runs on the presenting thread
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, std::vector<QSize>{QSize(12, 8)});
    presenter.renderFrame(nullptr, nullptr, 0);
    gpu::presentedImage(presenter.swapChain.get());
  }
  // Gone before its queued call ran: the call is dropped with it, and the
  // chain has no sink to call any more.
  QCoreApplication::processEvents();
  presenter.renderFrame(nullptr, nullptr, 0);
  gpu::presentedImage(presenter.swapChain.get());
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.size(), 1u);
}

}  // namespace
