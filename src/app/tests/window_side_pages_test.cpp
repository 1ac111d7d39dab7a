// The side pages over the render core's options in the window on a private
// X display, used as a user does: each page and the render tool panel
// photographed, an edit on the Render page reaching the core and undone
// from the Edit menu, the exposure bias brightening the rendered image, a
// quality preset chosen with the slider, and a scene load resetting the
// listers' filters and the view mode.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include <string>

#include "gui/panels/render_quality_presets.h"
#include "gui/shortcut_bindings.h"
#include "gui/widgets/side_bar.h"
#include "gui/widgets/slider_spinner.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowSidePagesTest : public WindowAppTest {
 protected:
  const MainWindowPanelWidgets& panels() const { return window->panelWidgets(); }
  // Opens tab `index` of a side bar as a click on it does; its page.
  QWidget& openTab(bool right, int index) {
    TirselSideBar* bar = right ? panels().rightTabs : panels().leftTabs;
    bar->setCurrentIndex(index);
    runFor(100);
    auto* stack = static_cast<QStackedWidget*>(right ? panels().rightSideBar : panels().leftSideBar);
    return *stack->widget(index);
  }
  void openSample() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(300);
  }
  static bool manyColours(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3)
        if (image.pixel(x, y) != first) return true;
    return false;
  }
  static QCheckBox* checkBox(QWidget& page, const QString& text) {
    for (QCheckBox* box : page.findChildren<QCheckBox*>())
      if (box->text() == text && box->isVisibleTo(&page)) return box;
    return nullptr;
  }
  static TirselDoubleSliderSpinner* numberRow(QWidget& page, const QString& label) {
    for (auto* row : page.findChildren<TirselDoubleSliderSpinner*>())
      if (row->label != nullptr && row->label->text() == label) return row;
    return nullptr;
  }
  double option(const char* key) const { return renderer->rendererNumber(key).value_or(-1000); }
  // The mean grey of the image the viewport shows, once a new frame shows.
  double meanGrey() {
    runFor(600);
    const QImage frame = window->viewport()->frame().convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < frame.height(); y += 2)
      for (int x = 0; x < frame.width(); x += 2, ++count) sum += qGray(frame.pixel(x, y));
    return count > 0 ? sum / count : -1;
  }
};

// Every side page and the render tool panel show their rows, the filled
// pages under their captions.
TEST_F(WindowSidePagesTest, EveryPageShowsItsRows) {
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  struct Page {
    bool right;
    int index;
    const char* name;
    const char* caption;  // null: none asked for here
  };
  for (const Page& page : {Page{false, 0, "camera", nullptr}, Page{false, 1, "color", "Color corrections"},
                           Page{false, 2, "render", "Render settings"}, Page{true, 0, "environment", "Environment"},
                           Page{true, 1, "lights", "Lights"}, Page{true, 2, "objects", nullptr},
                           Page{true, 3, "materials", "Materials"}, Page{true, 4, "states", nullptr}}) {
    SCOPED_TRACE(page.name);
    QWidget& shown = openTab(page.right, page.index);
    const QImage shot = shown.grab().toImage();
    shot.save(QStringLiteral(PELLORN_SHOTS_DIR "/sidebar_%1.png").arg(QLatin1String(page.name)));
    EXPECT_TRUE(manyColours(shot));
    if (page.caption == nullptr) continue;
    bool captioned = false;
    for (QLabel* label : shown.findChildren<QLabel*>(QStringLiteral("tabLabel")))
      captioned = captioned || label->text() == QLatin1String(page.caption);
    EXPECT_TRUE(captioned);
  }
  QAction* open = panels().launcher.actions[kRenderToolPanel];
  ASSERT_TRUE(open);
  open->trigger();
  runFor(200);
  QWidget* tool = panels().launcher.panels[kRenderToolPanel];
  ASSERT_TRUE(tool && tool->isVisible());
  const QImage shot = tool->grab().toImage();
  shot.save(QStringLiteral(PELLORN_SHOTS_DIR "/sidebar_render_tool_panel.png"));
  EXPECT_TRUE(manyColours(shot));
  ASSERT_TRUE(panels().renderSettings.viewMode);
  EXPECT_EQ(panels().renderSettings.viewMode->count(), 14);
}

// The Render page's "Light cache" box switches the core's light cache, on
// the Advanced page as on the Basic one, and Edit > Undo switches it back.
TEST_F(WindowSidePagesTest, ARenderSettingReachesTheCoreAndIsUndone) {
  openSample();
  QWidget& page = openTab(false, 2);
  const double before = option("lc_enabled");
  ASSERT_GE(before, 0);
  const QString label = QStringLiteral("Light cache");
  QCheckBox* basic = checkBox(page, label);
  ASSERT_TRUE(basic);
  basic->click();
  runFor(100);
  EXPECT_EQ(option("lc_enabled"), 1 - before);
  QRadioButton* advanced = nullptr;
  for (QRadioButton* radio : page.findChildren<QRadioButton*>())
    if (radio->text() == QLatin1String("Advanced")) advanced = radio;
  ASSERT_TRUE(advanced);
  advanced->click();
  runFor(100);
  QCheckBox* onAdvanced = checkBox(page, label);
  ASSERT_TRUE(onAdvanced);
  EXPECT_NE(onAdvanced, basic);
  EXPECT_EQ(onAdvanced->isChecked(), before == 0);
  // Edit > Undo, whose text names the step.
  QAction* undo = window->commandAction(kUndoCommand);
  ASSERT_TRUE(undo && undo->isEnabled());
  undo->trigger();
  runFor(100);
  EXPECT_EQ(option("lc_enabled"), before);
  EXPECT_EQ(onAdvanced->isChecked(), before != 0);
}

// Raising the exposure bias on the Color page brightens what the viewport
// shows.
TEST_F(WindowSidePagesTest, TheExposureBiasBrightensTheImage) {
  openSample();
  QWidget& page = openTab(false, 1);
  TirselDoubleSliderSpinner* bias = numberRow(page, QStringLiteral("Exposure bias"));
  ASSERT_TRUE(bias);
  const double dark = meanGrey();
  bias->spinBox->setValue(2.0);
  runFor(100);
  EXPECT_DOUBLE_EQ(option("exposure"), 2.0);
  const double bright = meanGrey();
  window->viewport()->grab().save(QStringLiteral(PELLORN_SHOTS_DIR "/sidebar_exposure_bias.png"));
  EXPECT_GT(bright, dark + 10) << dark << " -> " << bright;
}

// The quality slider loads the chosen preset into the core's options; a
// hand edit of an option the presets set then shows "Custom".
TEST_F(WindowSidePagesTest, TheQualitySliderLoadsAPreset) {
  openSample();
  RenderQualityPresets* presets = window->renderQualityPresets();
  ASSERT_TRUE(presets);
  QDir().mkpath(QFileInfo(presets->presetsFile()).path());
  QFile file(presets->presetsFile());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"Low": {"noise_threshold": 0.09}, "High": {"noise_threshold": 0.003, "lc_enabled": false}})");
  file.close();
  window->refreshRenderQualityPresets();
  TirselRenderQualitySlider* slider = panels().renderTool.quality;
  ASSERT_TRUE(slider);
  QSignalSpy chosen(window, &TirselMainWindow::qualityPresetChanged);
  slider->slider->setValue(2);
  runFor(100);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toInt(), 2);
  EXPECT_NEAR(option("noise_threshold"), 0.003, 1e-6);
  EXPECT_EQ(option("lc_enabled"), 0);
  EXPECT_EQ(slider->nameLabel->text(), QStringLiteral("High"));
  QWidget& page = openTab(false, 2);
  TirselDoubleSliderSpinner* threshold = numberRow(page, QStringLiteral("Noise threshold"));
  ASSERT_TRUE(threshold);
  threshold->spinBox->setValue(0.02);
  runFor(100);
  EXPECT_EQ(slider->slider->value(), RenderQualityPresets::kCustom);
  EXPECT_EQ(slider->nameLabel->text(), QStringLiteral("Custom"));
  EXPECT_EQ(chosen.count(), 1) << "the switch to Custom is no choice";
}

// A scene load shows every light type and the whole list again, and the
// beauty view with the denoiser amount it had.
TEST_F(WindowSidePagesTest, ALoadResetsTheListersAndTheViewMode) {
  openSample();
  const LightListerWidgets& lister = panels().lightLister;
  ASSERT_TRUE(lister.filter.search);
  ASSERT_FALSE(lister.filter.types.empty());
  lister.filter.search->setText(QStringLiteral("no such light"));
  lister.filter.types.front()->setChecked(false);
  QComboBox* modes = panels().renderSettings.viewMode;
  ASSERT_TRUE(modes);
  const double amount = option("denoiser_duration");
  modes->setCurrentIndex(5);
  runFor(100);
  EXPECT_EQ(option("denoiser_duration"), 0) << "the denoiser works on the beauty only";
  openSample();
  EXPECT_TRUE(lister.filter.search->text().isEmpty());
  for (QCheckBox* box : lister.filter.types) EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(modes->currentIndex(), 0);
  EXPECT_EQ(option("denoiser_duration"), amount);
}

}  // namespace
