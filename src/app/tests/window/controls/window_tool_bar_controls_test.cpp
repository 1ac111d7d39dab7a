// The tool bars' controls other than buttons, in the running program on a
// private X display on a machine whose GPU kit offers DLSS: the launcher
// bar's DLSS quality slider, shown while the DLSS denoiser is chosen,
// takes a preset where it is clicked, and the viewport renders at that
// preset's resolution.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>

#include "gui/panels/render/dlss_action.h"
#include "gui/panels/main_window_panels.h"
#include "gui/panels/status/status_strip.h"
#include "gui/widgets/values/enum_slider.h"
#include "props/app_props.h"
#include "vendor/kits.h"
#include "window_app_fixture.h"

namespace {

class WindowToolBarControlsTest : public WindowAppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(QGuiApplication::platformName() == QLatin1String("xcb")) << "no private X display";
    vendor::Kits kits = vendor::currentKits();
    kits.ngx.present = true;
    vendor::setKits(kits);
    {
      QDir().mkpath(QFileInfo(pellornIniPath()).path());
      QFile ini(pellornIniPath());
      ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
      ini.write("[Preferences]\ndenoiserChoice=5\nresolutionFilter=0\n");
    }
    acceptAgreements();
    ASSERT_TRUE(startApp());
    window = mainWindow();
    ASSERT_TRUE(window);
  }
  void TearDown() override {
    WindowAppTest::TearDown();
    vendor::resetKits();
  }
};

// The slider does not fit the launcher bar of a window of the default
// size, so the bar's overflow button offers it in a menu: a click there
// takes DLAA. Widened, the window shows the slider in the bar on the
// preset chosen, and a click on the bar's own slider takes Performance.
// Each choice sets the viewport's render resolution.
TEST_F(WindowToolBarControlsTest, TheDlssSliderTakesThePresetClickedInTheBarOrItsOverflowMenu) {
  const MainWindowPanelWidgets& parts = window->panelWidgets();
  QToolBar& bar = *parts.launcher.bar;
  QWidget* shown = bar.widgetForAction(parts.renderSettings.dlssPreset);
  ASSERT_NE(shown, nullptr);
  auto* inBar = shown->findChild<TirselEnumSlider*>();
  ASSERT_NE(inBar, nullptr);
  runFor(200);
  ASSERT_EQ(app->appProps().denoiserChoice(), 5);
  const int performance = app->appProps().upscaleDlssPreset();
  ASSERT_EQ(performance, 0);
  const QSize quarter = renderer->internalRenderSize();
  ASSERT_FALSE(inBar->isVisible());
  QToolButton* overflow = nullptr;
  for (QToolButton* button : bar.findChildren<QToolButton*>())
    if (button->inherits("QToolBarExtension") && button->isVisible()) overflow = button;
  ASSERT_NE(overflow, nullptr);
  const bool handed = clickIntoPopup(*overflow, std::nullopt, [](QWidget& popup) {
    auto* slider = popup.findChild<TirselEnumSlider*>();
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->isVisible());
    clickSliderAt(*slider->slider, slider->indexOfValue(static_cast<int>(DlssPresetValue::Dlaa)));
    EXPECT_EQ(slider->valueLabel->text(), QStringLiteral("DLAA (1X)"));
    popup.close();
  });
  ASSERT_TRUE(handed) << "no overflow menu";
  runFor(200);
  EXPECT_EQ(app->appProps().upscaleDlssPreset(), static_cast<int>(DlssPresetValue::Dlaa));
  const QSize full = renderer->internalRenderSize();
  // DLAA renders at the output's size, Performance at half of each side.
  EXPECT_EQ(full, quarter * 2);
  const QString readout = window->statusStrip()->resolutionLabel()->text();
  EXPECT_FALSE(readout.contains(QLatin1String("scaled"))) << readout.toStdString();

  window->resize(1600, window->height());
  const QDeadlineTimer laidOut(5000);
  while (!inBar->isVisible() && !laidOut.hasExpired()) runFor(50);
  ASSERT_TRUE(inBar->isVisible()) << bar.width();
  EXPECT_EQ(inBar->valueLabel->text(), QStringLiteral("DLAA (1X)"));
  clickSliderAt(*inBar->slider, inBar->indexOfValue(static_cast<int>(DlssPresetValue::Performance)));
  runFor(200);
  EXPECT_EQ(app->appProps().upscaleDlssPreset(), static_cast<int>(DlssPresetValue::Performance));
  EXPECT_EQ(inBar->valueLabel->text(), QStringLiteral("Performance (4X)"));
  EXPECT_EQ(renderer->internalRenderSize(), quarter);
}

}  // namespace
