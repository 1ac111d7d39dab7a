// The side pages over the render core's options in the window on a private
// X display, with the sample scene open, used as a user does: each page and
// the render tool panel photographed, an edit on the Render page reaching
// the image and undone, the exposure bias brightening the image, and the
// render tool panel's quality slider choosing presets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <cmath>
#include <string>

#include "gui/panels/camera/camera_options_panel.h"
#include "gui/panels/render/render_quality_presets.h"
#include "gui/panels/tools/tool_panels.h"
#include "gui/commands/shortcut_bindings.h"
#include "gui/widgets/values/enum_slider.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/widgets/values/slider_spinner.h"
#include "test_paths.h"
#include "window/controls/window_shown_picture.h"

namespace {

class WindowSidePagesTest : public WindowShownPictureTest {
 protected:
  const MainWindowPanelWidgets& panels() const { return window->panelWidgets(); }
  // Clicks tab `index` of a side bar; its page, once shown at its size.
  QWidget& openTab(bool right, int index) {
    TirselSideBar* bar = right ? panels().rightTabs : panels().leftTabs;
    auto* stack = static_cast<QStackedWidget*>(right ? panels().rightSideBar : panels().leftSideBar);
    QWidget& page = *stack->widget(index);
    if (stack->currentIndex() != index || !page.isVisible())
      QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    const QDeadlineTimer deadline(10000);
    while ((!page.isVisible() || page.size() != stack->size()) && !deadline.hasExpired()) runFor(20);
    EXPECT_TRUE(page.isVisible());
    runFor(50);
    return page;
  }
  void openSample() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(300);
  }
  // A row's caption is its option's label, marked " *" once the option is
  // changed.
  static bool captioned(const QString& shown, const QString& label) {
    return shown == label || shown == label + QStringLiteral(" *");
  }
  static QCheckBox* checkBox(QWidget& page, const QString& text) {
    for (QCheckBox* box : page.findChildren<QCheckBox*>())
      if (captioned(box->text(), text) && box->isVisibleTo(&page)) return box;
    return nullptr;
  }
  static TirselDoubleSliderSpinner* numberRow(QWidget& page, const QString& label) {
    // The widget kit's slider rows share one meta-object: a cast tells the
    // number rows from the integer ones.
    // The base declares no meta-object of its own, so the search is over
    // every widget.
    for (QWidget* any : page.findChildren<QWidget*>())
      if (auto* row = dynamic_cast<TirselDoubleSliderSpinner*>(any); row != nullptr)
        if (row->label != nullptr && captioned(row->label->text(), label)) return row;
    return nullptr;
  }
  // The render tool panel's quality slider, the panel opened with its
  // button on the launcher bar.
  TirselRenderQualitySlider& qualitySlider() {
    renderToolPanel();
    return *panels().renderTool.quality;
  }
  // Clicks the quality slider's track at preset `index`.
  void chooseQuality(int index) {
    clickSliderAt(*qualitySlider().slider, index);
    runFor(20);
    EXPECT_EQ(qualitySlider().slider->value(), index);
  }
  double option(const char* key) const { return renderer->rendererNumber(key).value_or(-1000); }
  // The Render page's row `label`, its advanced rows shown with the page's
  // button when it is among them.
  TirselDoubleSliderSpinner* renderRow(const QString& label) {
    QWidget& page = openTab(false, 2);
    TirselDoubleSliderSpinner* row = numberRow(page, label);
    if (row && !row->spinBox->isVisible()) {
      clickOn(*panels().sidePages.render.advanced);
      runFor(50);
    }
    return row;
  }
  // Presets whose "Low" sets the noise threshold and the light multiplier,
  // the keys that count as preset options.
  void writePresets() {
    RenderQualityPresets* presets = window->renderQualityPresets();
    ASSERT_TRUE(presets);
    QDir().mkpath(QFileInfo(presets->presetsFile()).path());
    QFile file(presets->presetsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"Low": {"noise_threshold": 0.09, "global_light_mult": 1.0},
                   "High": {"noise_threshold": 0.003, "global_light_mult": 0.2}})");
    file.close();
    window->refreshRenderQualityPresets();
  }
  // The mean grey of the image the viewport shows now; -1 before a frame.
  double meanGrey() const {
    const QImage frame = window->viewport()->frame().convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < frame.height(); y += 2)
      for (int x = 0; x < frame.width(); x += 2, ++count) sum += qGray(frame.pixel(x, y));
    return count > 0 ? sum / count : -1;
  }
  // Waits (up to a time a slow sanitized build needs) until the frame shown
  // has a mean grey for which `wanted` holds; that grey, or the last one.
  template <class Wanted>
  double waitForGrey(Wanted wanted) {
    const QDeadlineTimer deadline(90000);
    double grey = meanGrey();
    while (!wanted(grey) && !deadline.hasExpired()) {
      runFor(50);
      grey = meanGrey();
    }
    return grey;
  }
  // The sample scene open and drawn, its image settled: two looks a
  // moment apart that agree.
  double settledGrey() {
    openSample();
    return steadyGrey();
  }
  // The window in front and a click into a corner of its viewport, which
  // takes the focus there.
  void focusViewport() {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::mouseClick(window->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    runFor(20);
    ASSERT_TRUE(window->viewport()->hasFocus());
  }
  // The image's grey once two looks a moment apart agree.
  double steadyGrey() {
    double grey = waitForGrey([](double g) { return g > 5; });
    const QDeadlineTimer deadline(30000);
    for (;;) {
      runFor(300);
      const double again = meanGrey();
      const bool drawn = manyColours(window->viewport()->frame()) && again > 5;
      if ((drawn && std::abs(again - grey) < 0.5) || deadline.hasExpired()) return again;
      grey = again;
    }
  }
};

// Every side page, opened from its tab, and the render tool panel show
// their rows, each page under its caption.
TEST_F(WindowSidePagesTest, EveryPageShowsItsRows) {
  openSample();
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  struct Page {
    bool right;
    int index;
    const char* name;
    const char* caption;
  };
  for (const Page& page : {Page{false, 0, "camera", "Camera"}, Page{false, 1, "color", "Color corrections"},
                           Page{false, 2, "render", "Render settings"}, Page{true, 0, "environment", "Environment"},
                           Page{true, 1, "lights", "Lights"}, Page{true, 2, "objects", "Objects"},
                           Page{true, 3, "materials", "Materials"}, Page{true, 4, "states", "Scene states"}}) {
    SCOPED_TRACE(page.name);
    QWidget& shown = openTab(page.right, page.index);
    const QImage shot = shown.grab().toImage();
    shot.save((QString(PELLORN_SHOTS_DIR) + "/sidebar_%1.png").arg(QLatin1String(page.name)));
    EXPECT_TRUE(manyColours(shot));
    // The caption heads the page.
    const QLabel* caption = nullptr;
    for (QLabel* label : shown.findChildren<QLabel*>(QStringLiteral("tabLabel")))
      if (label->text() == QLatin1String(page.caption)) caption = label;
    ASSERT_TRUE(caption);
    EXPECT_TRUE(caption->isVisible());
    EXPECT_LT(caption->mapTo(&shown, QPoint(0, 0)).y(), 20);
  }
  qualitySlider();
  QWidget* tool = panels().launcher.panels[kRenderToolPanel];
  ASSERT_TRUE(tool && tool->isVisible());
  const QImage shot = tool->grab().toImage();
  shot.save(QString(PELLORN_SHOTS_DIR) + "/sidebar_render_tool_panel.png");
  EXPECT_TRUE(manyColours(shot));
  ASSERT_TRUE(panels().renderSettings.viewMode);
  EXPECT_EQ(panels().renderSettings.viewMode->count(), 14);
}

// With the advanced camera settings in dialogs, the Camera page's Exposure
// toggle opens its dialog beside it; an F-number typed there changes the
// camera and the image (a larger one lets in less light), and Ctrl+Z takes
// both back.
TEST_F(WindowSidePagesTest, AnAdvancedCameraSettingEditedInItsDialogReachesTheImage) {
  app->appProps().setAdvCamParamsDialogs(true);
  const double automatic = settledGrey();
  ASSERT_GT(automatic, 5);
  openTab(false, 0);
  const CameraOptionsPanel& camera = panels().cameraPanel;
  QComboBox* mode = camera.widgets.exposureMode;
  ASSERT_GE(mode->findData(1), 0);
  chooseInCombo(*mode, mode->itemText(mode->findData(1)));
  ASSERT_EQ(app->sceneProps().camExposureMode(), 1);
  // The physical exposure shows the sample far darker than the automatic
  // one: the image is measured once it has taken the new mode (a slow
  // build still shows the old frames for a while, and two of them agree).
  waitForGrey([automatic](double grey) { return grey >= 0 && std::abs(grey - automatic) > automatic * 0.1; });
  const double physical = steadyGrey();
  const AdvancedCameraGroup& exposure = camera.advanced[kExposureGroup];
  ASSERT_TRUE(exposure.button->isVisible());
  QTest::mouseClick(exposure.button, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(exposure.dialog));
  QDoubleSpinBox* fNumber = camera.widgets.fNumber;
  EXPECT_TRUE(exposure.dialog->isAncestorOf(fNumber));
  EXPECT_TRUE(fNumber->isVisible());
  EXPECT_GT(exposure.dialog->frameGeometry().left(), exposure.button->mapToGlobal(QPoint(0, 0)).x());
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  exposure.dialog->grab().save(QString(PELLORN_SHOTS_DIR) + "/sidebar_camera_exposure_dialog.png");

  // Darker from a bright image, brighter from a dark one.
  const double before = app->sceneProps().camFNumber();
  const bool darken = physical > 40;
  const double wanted = darken ? before * 4 : before / 4;
  typeInto(*fNumber, QString::number(wanted, 'f', 3));
  EXPECT_NEAR(app->sceneProps().camFNumber(), wanted, 1e-3);
  const auto changed = [physical, darken](double grey) {
    return grey >= 0 && (darken ? grey < physical * 0.7 : grey > physical * 1.3);
  };
  EXPECT_TRUE(changed(waitForGrey(changed))) << physical << " -> " << meanGrey();
  window->activateWindow();
  runFor(50);
  QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_NEAR(app->sceneProps().camFNumber(), before, 1e-6);
  EXPECT_NEAR(fNumber->value(), before, 1e-3);
  const auto back = [physical](double grey) { return std::abs(grey - physical) < physical * 0.1 + 1; };
  EXPECT_TRUE(back(waitForGrey(back))) << physical << " -> " << meanGrey();
}

// Switching the lights off on the Render page darkens the image; Ctrl+Z
// brings them back, and after a second switch Edit > Undo does too, each
// time with the page's check box following.
TEST_F(WindowSidePagesTest, ARenderPageEditReachesTheImageAndIsUndone) {
  const double lit = settledGrey();
  ASSERT_GT(lit, 5);
  QWidget& page = openTab(false, 2);
  clickOn(*panels().sidePages.render.advanced);
  runFor(50);
  QCheckBox* lightsBox = checkBox(page, QStringLiteral("Enable lights"));
  ASSERT_TRUE(lightsBox);
  ASSERT_TRUE(lightsBox->isChecked());
  const auto dark = [lit](double grey) { return grey >= 0 && grey < lit * 0.8; };
  const auto bright = [lit](double grey) { return std::abs(grey - lit) < lit * 0.05; };

  focusViewport();
  QTest::mouseClick(lightsBox, Qt::LeftButton);
  EXPECT_EQ(option("enable_lights"), 0);
  EXPECT_TRUE(dark(waitForGrey(dark))) << lit << " -> " << meanGrey();
  window->activateWindow();
  runFor(50);
  QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(option("enable_lights"), 1);
  EXPECT_TRUE(bright(waitForGrey(bright))) << lit << " -> " << meanGrey();
  EXPECT_TRUE(lightsBox->isChecked());

  QTest::mouseClick(lightsBox, Qt::LeftButton);
  EXPECT_TRUE(dark(waitForGrey(dark))) << lit << " -> " << meanGrey();
  QAction* undo = window->commandAction(kUndoCommand);
  ASSERT_TRUE(undo && undo->isEnabled());
  ASSERT_TRUE(undo->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Undo "))) << "it names the step";
  undo->trigger();
  EXPECT_EQ(option("enable_lights"), 1);
  EXPECT_TRUE(bright(waitForGrey(bright))) << lit << " -> " << meanGrey();
  EXPECT_TRUE(lightsBox->isChecked());
}

// Raising the exposure bias on the Color page brightens what the viewport
// shows.
TEST_F(WindowSidePagesTest, TheExposureBiasBrightensTheImage) {
  const double plain = settledGrey();
  ASSERT_GT(plain, 5);
  QWidget& page = openTab(false, 1);
  TirselDoubleSliderSpinner* bias = numberRow(page, QStringLiteral("Exposure bias"));
  ASSERT_TRUE(bias);
  // From the viewport to the box: the focus leaving the viewport for a
  // panel of the program keeps the image rendering.
  focusViewport();
  typeInto(*bias->spinBox, QStringLiteral("1.5"));
  EXPECT_DOUBLE_EQ(option("exposure"), 1.5);
  EXPECT_EQ(app->currentPauseFlags(), 0);
  const double bright = waitForGrey([plain](double grey) { return grey > plain * 1.3; });
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  window->viewport()->grab().save(QString(PELLORN_SHOTS_DIR) + "/sidebar_exposure_bias.png");
  EXPECT_GT(bright, plain * 1.3) << plain << " -> " << bright;
}

// The quality slider loads the chosen preset into the core's options and
// the image; a hand edit of an option the presets set then shows "Custom".
TEST_F(WindowSidePagesTest, TheQualitySliderLoadsAPreset) {
  writePresets();
  const double lit = settledGrey();
  ASSERT_GT(lit, 5);
  TirselRenderQualitySlider* slider = &qualitySlider();
  QSignalSpy chosen(window, &TirselMainWindow::qualityPresetChanged);
  chooseQuality(2);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toInt(), 2);
  EXPECT_NEAR(option("noise_threshold"), 0.003, 1e-6);
  EXPECT_NEAR(option("global_light_mult"), 0.2, 1e-6);
  EXPECT_EQ(slider->nameLabel->text(), QStringLiteral("High"));
  const double dim = waitForGrey([lit](double grey) { return grey >= 0 && grey < lit * 0.8; });
  EXPECT_LT(dim, lit * 0.8) << lit << " -> " << dim;
  // The Render page's row shows the preset's value; typing another makes
  // the preset Custom without a choice.
  TirselDoubleSliderSpinner* threshold = renderRow(QStringLiteral("Noise threshold"));
  ASSERT_TRUE(threshold);
  EXPECT_NEAR(threshold->spinBox->value(), 0.003, 1e-4);
  typeInto(*threshold->spinBox, QStringLiteral("0.02"));
  runFor(50);
  EXPECT_NEAR(option("noise_threshold"), 0.02, 1e-6);
  EXPECT_EQ(slider->slider->value(), RenderQualityPresets::kCustom);
  EXPECT_EQ(slider->nameLabel->text(), QStringLiteral("Custom"));
  EXPECT_EQ(chosen.count(), 1) << "the switch to Custom is no choice";
  // Back to Low through the slider: its values load again.
  chooseQuality(0);
  ASSERT_EQ(chosen.count(), 2);
  EXPECT_NEAR(option("noise_threshold"), 0.09, 1e-6);
  EXPECT_EQ(slider->nameLabel->text(), QStringLiteral("Low"));
}

// Saving the scene's configuration keeps the Custom preset's values: its
// file holds the hand-edited threshold, which Custom loads again after
// another preset and a reopen of the configuration.
TEST_F(WindowSidePagesTest, SavingAConfigurationKeepsTheCustomPreset) {
  writePresets();
  openSample();
  RenderQualityPresets* presets = window->renderQualityPresets();
  QFile::remove(presets->customFile());
  ASSERT_EQ(presets->current(), RenderQualityPresets::kCustom);
  TirselDoubleSliderSpinner* threshold = renderRow(QStringLiteral("Noise threshold"));
  ASSERT_TRUE(threshold);
  typeInto(*threshold->spinBox, QStringLiteral("0.042"));
  const QString saved = QDir(PELLORN_SCRATCH_DIR).filePath(QStringLiteral("window_side_pages_custom.pellorn"));
  QFile::remove(saved);
  chooseFile(saved);
  trigger("File", "Save Scene As...");
  ASSERT_TRUE(QFileInfo::exists(saved));
  QFile custom(presets->customFile());
  ASSERT_TRUE(custom.open(QIODevice::ReadOnly));
  const QJsonObject kept =
      QJsonDocument::fromJson(custom.readAll()).object().value(QStringLiteral("Custom")).toObject();
  EXPECT_NEAR(kept.value(QStringLiteral("noise_threshold")).toDouble(-1), 0.042, 1e-6);

  chooseQuality(2);
  EXPECT_NEAR(option("noise_threshold"), 0.003, 1e-6);
  chooseFile(saved);
  trigger("File", "Open Scene...");
  TirselRenderQualitySlider* slider = &qualitySlider();
  chooseQuality(RenderQualityPresets::kCustom);
  EXPECT_NEAR(option("noise_threshold"), 0.042, 1e-6);
  EXPECT_EQ(slider->nameLabel->text(), QStringLiteral("Custom"));
}

// A scene load shows every light type and the whole list again, and the
// beauty view with the denoiser amount it had.
TEST_F(WindowSidePagesTest, ALoadResetsTheListersAndTheViewMode) {
  openSample();
  const LightListerWidgets& lister = panels().lightLister;
  ASSERT_TRUE(lister.filter.search);
  ASSERT_FALSE(lister.filter.types.empty());
  clickRightTab(QStringLiteral("Lights"));
  typeInto(*lister.filter.search, QStringLiteral("no such light"));
  // The filter button's menu of light types: a click on the first box it
  // shows (the scene's light types), then Escape.
  QCheckBox* firstType = nullptr;
  ASSERT_TRUE(clickIntoPopup(*lister.filter.filterButton, std::nullopt, [&firstType, &lister](QWidget& menu) {
    EXPECT_EQ(&menu, lister.typeMenu) << menu.metaObject()->className();
    for (QCheckBox* box : lister.filter.types)
      if (!firstType && box->isVisible()) firstType = box;
    ASSERT_TRUE(firstType) << "the menu shows no light type";
    QTest::mouseClick(firstType, Qt::LeftButton, Qt::NoModifier, QPoint(6, firstType->height() / 2));
    QTest::keyClick(&menu, Qt::Key_Escape);
  }));
  runFor(50);
  ASSERT_TRUE(firstType);
  ASSERT_FALSE(lister.typeMenu->isVisible());
  ASSERT_FALSE(firstType->isChecked());
  QComboBox* modes = panels().renderSettings.viewMode;
  ASSERT_TRUE(modes);
  const double amount = option("denoiser_duration");
  qualitySlider();
  chooseInCombo(*modes, modes->itemText(5));
  ASSERT_EQ(modes->currentIndex(), 5);
  EXPECT_EQ(option("denoiser_duration"), 0) << "the denoiser works on the beauty only";
  openSample();
  EXPECT_TRUE(lister.filter.search->text().isEmpty());
  for (QCheckBox* box : lister.filter.types) EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(modes->currentIndex(), 0);
  EXPECT_EQ(option("denoiser_duration"), amount);
}

}  // namespace
