// The Camera page's white balance swatch in the window on a private X
// display: the same stored colour looks different on screen in a scene whose
// render primaries are ACEScg than in one in Rec.709 primaries, each shown
// through its own scene's primaries, also when the wide scene was open first.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QStackedWidget>

#include "gui/panels/camera/camera_options_panel.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/colour/color_manager.h"
#include "gui/widgets/layout/side_bar.h"
#include "sample_in_primaries.h"
#include "window_app_fixture.h"

namespace {

class WindowWhiteBalanceTest : public WindowAppTest {
 protected:
  // The sample with a physical camera of a warm white balance, in
  // `primaries`.
  QString writeSample(const QString& name, int primaries) {
    return window_test::writeSampleInPrimaries(dir, name, primaries, QStringLiteral(R"(
{"type": "CameraPhysical", "name": "physical", "params": {"exposure": 1, "ISO": 100.0, "f_number": 8.0, "shutter_speed": 125.0, "white_balance": {"color": [0.9, 0.5, 0.2]}, "specify_fov": 1, "fov": 0.9, "film_width": 36.0, "zoom_factor": 1.0, "focal_length": 40.0}},)"));
  }
  // Opens `scene` from the File menu and the Camera page; the swatch's
  // middle pixel as the screen shows it.
  QRgb shownBalance(const QString& scene) {
    chooseFile(scene);
    trigger("File", "Open Scene...");
    runFor(300);
    const MainWindowPanelWidgets& panels = window->panelWidgets();
    TirselSideBar* bar = panels.leftTabs;
    auto* stack = static_cast<QStackedWidget*>(panels.leftSideBar);
    if (stack->currentIndex() != 0 || !stack->isVisible())
      QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    runFor(100);
    const CameraOptionsWidgets& camera = panels.cameraPanel.widgets;
    TirselColorButton* swatch = camera.whiteBalance;
    EXPECT_NE(swatch, nullptr);
    if (swatch == nullptr) return 0;
    // The white balance row shows with the physical exposure.
    if (!swatch->isVisible() && camera.exposureMode != nullptr && camera.exposureMode->findData(1) >= 0)
      chooseInCombo(*camera.exposureMode, camera.exposureMode->itemText(camera.exposureMode->findData(1)));
    runFor(100);
    EXPECT_TRUE(swatch->isVisible());
    EXPECT_NEAR(swatch->color().redF(), 0.9, 0.01);
    EXPECT_NEAR(swatch->color().blueF(), 0.2, 0.01);
    const QImage shot = swatch->grab().toImage();
    return shot.pixel(shot.width() / 2, shot.height() / 2);
  }
};

TEST_F(WindowWhiteBalanceTest, TheSwatchShowsTheStoredColourThroughTheScenesPrimaries) {
  const QColor stored = QColor::fromRgbF(0.9f, 0.5f, 0.2f);
  const QRgb wide = shownBalance(writeSample(QStringLiteral("wide.klscene"), 2));
  const QRgb plain = shownBalance(writeSample(QStringLiteral("plain.klscene"), 1));
  EXPECT_TRUE(window_test::nearOnScreen(wide, UIColorManager(2).toPickingSpaceClamped(stored).rgb()))
      << std::hex << wide;
  EXPECT_TRUE(window_test::nearOnScreen(plain, UIColorManager(1).toPickingSpaceClamped(stored).rgb()))
      << std::hex << plain;
  EXPECT_FALSE(window_test::nearOnScreen(wide, plain)) << std::hex << wide << " " << plain;
}

}  // namespace
