// The frame step's reports on a renderer double: a failed frame's question
// and status text, and the status banner's idle state.
#include <gtest/gtest.h>

#include <QThread>

#include <string>

#include "app_fixture.h"
#include "gui/status_banner.h"
#include "gui/tirsel_main_window.h"

namespace {

// Looks the window up anew on each call and returns null when there is no main window. The banner
// comes from that window, so the pointer should not be kept across a rebuilt application.
StatusBanner* banner() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<TirselMainWindow*>(widget)) return window->statusBanner();
  return nullptr;
}

constexpr char kRenderError[] = "RENDER ERROR! Most likely insufficient GPU memory. Check debug log for error messages.";

// Each pass drives two streaks: two failed frames, a good one that ends the streak, then a single
// failure.
TEST_F(AppTest, AFailureStreakAsksOnceWhetherToReloadWithoutSafeAllocations) {
  for (const bool safe : {true, false}) {
    FakeRenderer* fake = nullptr;
    TirselApp& a = makeApp(false, [&fake](FakeRenderer& r) { fake = &r; });
    a.appProps().setSafeAllocations(safe);
    // The current count is the index of the next frame, and failures do not advance it, so both
    // updates below fail.
    fake->failAtFrame = calls->frames;
    testing::internal::CaptureStdout();
    a.updateAndRenderFrame();
    a.updateAndRenderFrame();
    fake->failAtFrame = -1;
    a.updateAndRenderFrame();
    const QString cleared = a.statusText();
    // Read again because the good frame moved the count on.
    fake->failAtFrame = calls->frames;
    a.updateAndRenderFrame();
    const std::string printed = testing::internal::GetCapturedStdout();
    // Without an answer (a headless run) the scene stays and the text shows.
    size_t questions = 0;
    for (size_t at = printed.find("Reload unsafely?"); at != std::string::npos;
         at = printed.find("Reload unsafely?", at + 1))
      ++questions;
    // Three frames fail in all, so asking at every failure would give 3 rather than 2.
    EXPECT_EQ(questions, safe ? 2u : 0u) << "one for each streak";
    EXPECT_EQ(printed.find("\"Safe GPU allocations\" turned off?") != std::string::npos, safe) << safe;
    EXPECT_TRUE(cleared.isEmpty()) << safe;
    EXPECT_EQ(a.statusText(), kRenderError) << safe;
    // The next pass gets a new record whose count starts at zero.
    calls = std::make_shared<FakeRenderer::Calls>();
  }
}

TEST_F(AppTest, TheBannerShowsIdleWhileTheImageIsComplete) {
  FakeRenderer* fake = nullptr;
  TirselApp& a = makeApp(false, [&fake](FakeRenderer& r) { fake = &r; });
  ASSERT_NE(banner(), nullptr);
  a.updateAndRenderFrame();
  EXPECT_EQ(banner()->stateBits() & StatusBanner::Idle, 0);
  // From here on renderFrame answers Complete without counting, until completeFrom is negative
  // again.
  fake->completeFrom = calls->frames;
  // The banner refreshes at most every 30 ms.
  for (int i = 0; i < 100 && (banner()->stateBits() & StatusBanner::Idle) == 0; ++i) {
    // A hundred rounds of 2 ms leave well over the banner's 30 ms, yet the loop still ends if the
    // bit never changes.
    QThread::msleep(2);
    a.updateAndRenderFrame();
  }
  EXPECT_NE(banner()->stateBits() & StatusBanner::Idle, 0);
  fake->completeFrom = -1;
  for (int i = 0; i < 100 && (banner()->stateBits() & StatusBanner::Idle) != 0; ++i) {
    QThread::msleep(2);
    a.updateAndRenderFrame();
  }
  EXPECT_EQ(banner()->stateBits() & StatusBanner::Idle, 0);
}

}  // namespace
