/*
 * Shows the widget kit and the main window on a real display, saves a picture of each scene for a
 * person to look at, and checks some pixels, positions and property values on the way. The suite's
 * setup starts the application once; each test then fills a bare gallery or opens a whole window.
 * Scenes are shown and given a short wait before they are captured, because painting runs through
 * the event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>
#include <QHBoxLayout>

#include "gui/panels/camera/camera_options.h"
#include "gui/panels/camera/camera_options_panel.h"
#include "gui/panels/render/dlss_action.h"
#include "gui/widgets/buttons/adv_setting_button.h"
#include "gui/widgets/colour/color_manager.h"
#include "gui/widgets/colour/color_picker_widgets.h"
#include "gui/widgets/values/enum_slider.h"
#include "gui/widgets/layout/state_status_widget.h"
#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/render/resolution_combo_box.h"
#include "gui/widgets/render/resolution_widget.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/widgets/values/slider_spinner.h"
#include "gui/widgets/values/tristate_check_box.h"
#include "main_window_fixture.h"
#include "test_paths.h"

namespace {

// The window's suite on the real screen of the private display, dark as
// the program starts.
class WidgetShots : public gui_test::MainWindowTest {
 protected:
  // The environment is set first because home and data folders are looked up from it; a path
  // resolved before that would still point into the real home. gtest runs this once, before the
  // suite's first test.
  static void SetUpTestSuite() {
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
    qputenv("XDG_DATA_HOME", home->filePath("share").toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    startApplication("xcb");
    QApplication::setPalette(makeDarkPalette());
  }

  // The window at the screen's corner, its splash put away.
  TirselMainWindow& shownWindow(QSize size) {
    TirselMainWindow& main = makeWindow();
    main.resize(size);
    main.move(0, 0);
    main.show();
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // function that returns a reference. After a failed wait the caller still gets the window.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
    if (main.splashScreen() != nullptr) main.splashScreen()->close();
    return main;
  }

  static QString shotPath(const char* name) {
    QDir().mkpath(QString(PELLORN_SHOTS_DIR));
    return QString(PELLORN_SHOTS_DIR) + "/" + QLatin1String(name);
  }
};

TEST_F(WidgetShots, GalleryOfTheKitPaintsTheSliderHandleInTheHighlight) {
  QWidget gallery;
  gallery.setWindowTitle(QStringLiteral("Widget kit"));
  auto* column = new QVBoxLayout(&gallery);
  auto* intensity = new TirselDoubleSliderSpinner(QStringLiteral("Intensity"), &gallery, false);
  intensity->spinBox->setRange(0, 1000);
  intensity->setSliderRange(0, 100);
  intensity->setSliderSpinnerValue(42.5);
  column->addWidget(intensity);
  auto* samples = new TirselIntSliderSpinner(QStringLiteral("Samples"), nullptr, true);
  samples->spinBox->setRange(1, 4096);
  samples->setSliderRange(1, 1024);
  samples->setSliderSpinnerValue(256);
  column->addWidget(samples);
  auto* mixed = new TirselDoubleSpinBox(&gallery);
  mixed->setRange(0, 10);
  mixed->linkedToProperty = true;
  // Qt shows the special text in place of the number while the value equals the minimum. The range
  // starts at 0 and the value is 0, so the text appears; a value of 3 would show as a number.
  mixed->setSpecialValueText(QStringLiteral("<mixed>"));
  mixed->setValue(0);
  column->addWidget(mixed);
  auto* partial = new TirselTristateCheckBox(&gallery);
  partial->setText(QStringLiteral("Cast shadows"));
  partial->setCheckState(Qt::PartiallyChecked);
  column->addWidget(partial);
  auto* presets = new TirselResolutionComboBox(&gallery);
  presets->insertItem(0, QStringLiteral("Custom"), 0);
  // A separator counts as an item. With Custom at 0 and the separator at 1, an entry that stood at
  // index 3 now stands at 5, the index selected next.
  presets->insertSeparator(1);
  presets->setCurrentIndex(5);
  column->addWidget(presets);
  column->addWidget(new TirselResolutionWidget(presets, {}, {}, &gallery));
  column->addWidget(new TirselAdvSettingButton(QStringLiteral("Resolution"), &gallery));
  auto* modes = new TirselEnumSlider(QStringLiteral("Mode"));
  for (const char* text : {"Performance (4X)", "Balanced (3X)", "DLAA (1X)"}) modes->addItem(QString::fromLatin1(text), 0);
  modes->slider->setValue(1);
  column->addWidget(modes);
  // Static, so the lambda can use the list without capturing it and the list outlives the slider.
  // value() gives an empty string for an index outside 0 to 4.
  static const QStringList presetNames{"Low", "Medium", "High", "Ultra", "Custom"};
  auto* quality = new TirselRenderQualitySlider(QStringLiteral("Quality:"), [](int index) { return presetNames.value(index); });
  quality->slider->setValue(2);
  column->addWidget(quality);
  auto* colors = new QHBoxLayout;
  const UIColorManager colorManager;
  auto* map = new TirselColorMap(colorManager, &gallery);
  map->setColor(QColor(200, 80, 40));
  colors->addWidget(map);
  colors->addWidget(new TirselColorSquareButton(QSize(24, 24), QColor(40, 120, 200), colorManager, &gallery));
  colors->addWidget(new TirselColorSquareButton(QSize(24, 24), QColor(), colorManager, &gallery));
  column->addLayout(colors);
  auto* status = new TirselStateStatusWidget;
  status->setCurrentIndex(TirselStateStatusWidget::modifiedUpdateOrCreateSubState);
  column->addWidget(status);
  // Every page finds its icon, those named without the slash after the
  // colon too.
  for (int page = 0; page < status->count(); ++page) {
    const QList<QLabel*> labels = status->widget(page)->findChildren<QLabel*>();
    // front() on an empty list is undefined, so a page without labels has to stop the test here.
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_FALSE(labels.front()->pixmap().isNull()) << page;
  }
  gallery.resize(360, 640);
  gallery.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
  QTest::qWait(50);

  const QImage shot = gallery.screen()->grabWindow(gallery.winId()).toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(shotPath("widgets_gallery.png")));
  const qreal ratio = shot.devicePixelRatio();
  // The handle's centre is in logical coordinates, the picture in device pixels. With a ratio of
  // 2, a handle at (100, 30) in the gallery is read at (200, 60).
  const QPoint handle = intensity->slider->mapTo(&gallery, intensity->slider->handleCentre());
  EXPECT_EQ(shot.pixelColor(QPoint(handle.x() * ratio, handle.y() * ratio)), QColor(122, 183, 210));
  // The track behind the handle is a grey apart from the palette's base
  // and light colours, the backgrounds sliders lie on.
  const QPoint track = intensity->slider->mapTo(
      &gallery, QPoint(intensity->slider->width() - 8, intensity->slider->handleCentre().y()));
  // The sample lies 8 logical pixels in from the slider's right end. At 42.5 on a slider range of
  // 0 to 100 the handle stands left of the middle and does not cover it.
  EXPECT_EQ(shot.pixelColor(QPoint(track.x() * ratio, track.y() * ratio)), QColor(110, 110, 110));
}

// Under a DLSS denoiser the launcher bar shows the preset slider.
TEST_F(WidgetShots, TheLauncherBarShowsTheDlssSlider) {
  props.setDenoiserChoice(5);
  // Wide enough for the tool row to hold the whole launcher bar.
  TirselMainWindow& main = shownWindow(QSize(1900, 900));
  QToolBar* bar = main.panelWidgets().launcher.bar;
  // A widget action can have a separate widget in each container that shows it. Asking the bar
  // gives the one on this bar, or null when the action is not there.
  QWidget* shown = bar->widgetForAction(main.panelWidgets().renderSettings.dlssPreset);
  ASSERT_NE(shown, nullptr);
  auto* slider = shown->findChild<TirselEnumSlider*>();
  ASSERT_NE(slider, nullptr);
  QTest::qWait(50);
  ASSERT_TRUE(slider->isVisible());
  // Only the inner slider is moved; the label and the stored property have to follow from that
  // change by themselves.
  slider->slider->setValue(2);
  EXPECT_EQ(slider->valueLabel->text(), "Quality (2.25X)");
  EXPECT_EQ(props.upscaleDlssPreset(), 2);
  QTest::qWait(50);
  const QImage shot = main.screen()->grabWindow(main.winId()).toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(shotPath("widgets_window_dlss.png")));
  const qreal ratio = shot.devicePixelRatio();
  const QPoint handle = slider->slider->mapTo(&main, slider->slider->handleCentre());
  EXPECT_EQ(shot.pixelColor(QPoint(handle.x() * ratio, handle.y() * ratio)), QColor(122, 183, 210));
}

TEST_F(WidgetShots, WindowWithTheResolutionToolOpen) {
  // The advanced settings in their dialogs, the resolution editor's among
  // them.
  props.setAdvCamParamsDialogs(true);
  TirselMainWindow& main = shownWindow(QSize(1200, 800));
  // The Camera page pinned beside the viewport, then its Resolution toggle.
  TirselSideBar* left = main.panelWidgets().leftTabs;
  // togglePin flips the state, so calling it on a bar already pinned would unpin it.
  if (!left->isPinned()) left->togglePin();
  Q_EMIT left->tabBarClicked(0);
  QTest::qWait(50);
  TirselAdvSettingButton* toggle = main.panelWidgets().cameraPanel.widgets.resolutionToggle;
  EXPECT_TRUE(toggle->isVisible());
  toggle->click();
  TirselToolDialog* dialog = main.resolutionToolDialog();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  QTest::qWait(100);
  EXPECT_TRUE(dialog->isVisible());
  // Window id 0 means the whole screen, so one picture holds both the main window and the dialog,
  // which is a window of its own.
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(shotPath("widgets_window_resolution.png")));
  // The editor sits beside its toggle, inside the screen.
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(dialog->frameGeometry()));
}

// The Camera page with the lens, exposure, depth of field and tilt and
// shift boxes open inline, each below its header row and inside the page.
TEST_F(WidgetShots, CameraOptionsWithTheirBoxesOpenInline) {
  TirselMainWindow& main = shownWindow(QSize(1200, 1000));
  TirselSideBar* left = main.panelWidgets().leftTabs;
  if (!left->isPinned()) left->togglePin();
  Q_EMIT left->tabBarClicked(0);
  const CameraOptionsPanel& panel = main.panelWidgets().cameraPanel;
  panel.widgets.lensMode->setCurrentIndex(0);
  for (size_t group : {kSensorGroup, kExposureGroup, kDepthOfFieldGroup, kTiltShiftGroup})
    panel.advanced[group].button->click();
  QTest::qWait(100);
  QWidget& page = *main.panelWidgets().leftSideBar;
  // grab() renders the page widget itself and not the screen, so a window lying over it does not
  // show up in this picture.
  EXPECT_TRUE(page.grab().save(shotPath("widgets_camera_options_inline.png")));
  // Global coordinates let the boxes, the buttons and the page be compared whatever their parents
  // are. This edge is one past the last pixel, as are the boxes' edges below, so a box that ends
  // exactly with the page still passes.
  const int pageRight = page.mapToGlobal(QPoint(page.width(), 0)).x();
  for (size_t group : {kSensorGroup, kExposureGroup, kDepthOfFieldGroup, kTiltShiftGroup}) {
    SCOPED_TRACE(group);
    const AdvancedCameraGroup& parts = panel.advanced[group];
    ASSERT_TRUE(parts.groupBox->isVisible());
    EXPECT_GT(parts.groupBox->mapToGlobal(QPoint(0, 0)).y(), parts.button->mapToGlobal(QPoint(0, 0)).y());
    EXPECT_LE(parts.groupBox->mapToGlobal(QPoint(parts.groupBox->width(), 0)).x(), pageRight);
  }
  EXPECT_TRUE(panel.widgets.vertShift->isVisible());
}

}  // namespace
