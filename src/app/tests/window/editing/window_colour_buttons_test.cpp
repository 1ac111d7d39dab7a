// The colour buttons of the selection's highlight and colour in
// Preferences (their colours stored in the settings file) in the window on
// a private X display: their colours look
// different on screen in a scene whose render primaries are ACEScg than in
// one in Rec.709 primaries, each shown through its own scene's primaries,
// as the white balance and the light rows show theirs.
#include <gtest/gtest.h>

#include <QImage>
#include <QSettings>

#include <vector>

#include "gui/dialogs/prefs_dialog.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/colour/color_manager.h"
#include "sample_in_primaries.h"
#include "window_app_fixture.h"

namespace {

class WindowColourButtonsTest : public WindowAppTest {
 protected:
  // The fixture's start with the selection's colours in the settings file.
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(QGuiApplication::platformName() == QLatin1String("xcb")) << "no private X display";
    writeQuickSettings();
    {
      QSettings ini(pellornIniPath(), QSettings::IniFormat);
      ini.setValue("Preferences/selectionHighlightColor", QColor(200, 120, 60));
      ini.setValue("Preferences/selectionColor", QColor(60, 160, 200));
    }
    acceptAgreements();
    ASSERT_TRUE(startApp());
    window = mainWindow();
    ASSERT_TRUE(window);
  }
  template <typename Dialog>
  Dialog* shownDialog() const {
    for (Dialog* dialog : window->findChildren<Dialog*>())
      if (dialog->isVisible()) return dialog;
    return nullptr;
  }
  struct Shown {
    QRgb pixel;
    QColor stored;
  };
  static Shown middle(TirselColorButton& swatch) {
    const QImage shot = swatch.grab().toImage();
    return {shot.pixel(shot.width() / 2, shot.height() / 2), swatch.color()};
  }
  // Opens `scene` from the File menu, then Preferences from the Edit menu;
  // each swatch's middle pixel as the screen shows it.
  std::vector<Shown> shownSwatches(const QString& scene) {
    chooseFile(scene);
    trigger("File", "Open Scene...");
    runFor(300);
    std::vector<Shown> shown;
    trigger("Edit", "Preferences...");
    runFor(100);
    auto* prefs = shownDialog<TirselPrefsDialog>();
    EXPECT_NE(prefs, nullptr);
    if (prefs == nullptr) return shown;
    for (TirselColorButton* swatch : {prefs->pushHighlightColor, prefs->pushSelectionColor})
      shown.push_back(middle(*swatch));
    prefs->close();
    return shown;
  }
};

TEST_F(WindowColourButtonsTest, TheSwatchesShowTheirStoredColoursThroughTheScenesPrimaries) {
  using window_test::writeSampleInPrimaries;
  const std::vector<Shown> wide = shownSwatches(writeSampleInPrimaries(dir, QStringLiteral("wide.klscene"), 2));
  const std::vector<Shown> plain = shownSwatches(writeSampleInPrimaries(dir, QStringLiteral("plain.klscene"), 1));
  ASSERT_EQ(wide.size(), 2u);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(wide[0].stored, QColor(200, 120, 60));
  EXPECT_EQ(wide[1].stored, QColor(60, 160, 200));
  using window_test::nearOnScreen;
  for (size_t i = 0; i < wide.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(nearOnScreen(wide[i].pixel, UIColorManager(2).toPickingSpaceClamped(wide[i].stored).rgb()))
        << std::hex << wide[i].pixel;
    EXPECT_TRUE(nearOnScreen(plain[i].pixel, UIColorManager(1).toPickingSpaceClamped(plain[i].stored).rgb()))
        << std::hex << plain[i].pixel;
    EXPECT_FALSE(nearOnScreen(wide[i].pixel, plain[i].pixel)) << std::hex << wide[i].pixel << " " << plain[i].pixel;
  }
}

}  // namespace
