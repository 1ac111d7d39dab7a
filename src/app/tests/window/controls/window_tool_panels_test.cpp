// The bars above the viewport, their tool panels and tool windows in the
// window on a private X display, used as a user does: each opens from its
// button, shows its title, and what is changed in it reaches the program.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <string>

#include "app/render/viewport/core_viewport_rendering.h"
#include "app/editing/object_editing_host.h"
#include "app/editing/app_editing_session.h"
#include "app/telemetry/usage_telemetry.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/panels/main_window_panels.h"
#include "gui/panels/camera/navigation_controls.h"
#include "gui/widgets/values/slider_spinner.h"
#include "gui/widgets/render/resolution_widget.h"
#include "gui/widgets/values/spin_box.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "kldx/scene_editing.h"
#include "props/app_props.h"
#include "props/kldx_property.h"
#include "props/scene_props.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowToolPanelsTest : public WindowAppTest {
 protected:
  const MainWindowPanelWidgets& panels() const { return window->panelWidgets(); }
  // The sample opened, an earlier edit's changes discarded.
  void openSample() {
    openSceneDiscarding(SAMPLE_SCENE);
    runFor(200);
  }
  // The creation bar's point light, chosen from its light button's menu,
  // being placed: the place-lights window shows.
  const PlaceLightsWidgets& placePointLight() {
    QToolButton* lights = panels().creation.lightButton;
    EXPECT_TRUE(lights);
    if (lights) chooseFromMenu(*lights, QStringLiteral("Point"));
    runFor(100);
    return panels().placeLights;
  }
  kldx::TirselCore& core() const { return dynamic_cast<CoreViewportRendering&>(*renderer).core(); }

  static void rightPress(QWidget& widget) {
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
  }
  // The button a tool bar of the window shows for `action`.
  QWidget* buttonOf(const QAction* action) const {
    for (QToolBar* bar : window->findChildren<QToolBar*>())
      if (QWidget* button = bar->widgetForAction(const_cast<QAction*>(action))) return button;
    // A bar's tool button that carries the action (the render panel's).
    for (QToolButton* button : window->findChildren<QToolButton*>())
      if (button->defaultAction() == action) return button;
    return nullptr;
  }
  // A left click on the button of `action`.
  void click(const QAction* action) {
    QWidget* button = buttonOf(action);
    ASSERT_TRUE(button) << action->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(4, button->height() / 2));
    runFor(50);
  }
  // Saves `shown` as tools_<name>.png; it must show more than one colour
  // and the group box titled `title`.
  void shoot(QWidget& shown, const char* name, const QString& title) {
    ASSERT_TRUE(shown.isVisible()) << name;
    runFor(60);
    const QImage image = shown.grab().toImage();
    ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
    EXPECT_TRUE(image.save((QString(PELLORN_SHOTS_DIR) + "/tools_%1.png").arg(QLatin1String(name))));
    bool varied = false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height() && !varied; y += 2)
      for (int x = 0; x < image.width() && !varied; x += 2) varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied) << name << " is one colour";
    if (title.isEmpty()) return;
    bool titled = false;
    for (const QGroupBox* box : shown.findChildren<QGroupBox*>()) titled = titled || box->title() == title;
    EXPECT_TRUE(titled) << name << " has no box titled " << title.toStdString();
  }
  KUtils::Vector placeOf(int32_t id) { return app->editing()->core().scene().transformTree().getTransform(id).offset; }
  kldx::Property& postOption(const char* key) const {
    kldx::Property* option = core().postProcessOptions->properties().find(key);
    EXPECT_TRUE(option) << key;
    return *option;
  }
  // The mean of red, green and blue over the viewport's last presented frame.
  double viewBrightness() const {
    const QImage frame = window->viewport()->frame();
    if (frame.isNull()) return -1.0;
    double sum = 0;
    for (int y = 0; y < frame.height(); y += 2)
      for (int x = 0; x < frame.width(); x += 2) {
        const QRgb p = frame.pixel(x, y);
        sum += qRed(p) + qGreen(p) + qBlue(p);
      }
    return sum / (3.0 * ((frame.height() + 1) / 2) * ((frame.width() + 1) / 2));
  }
  // Waits up to `ms` for the view's brightness to satisfy `wanted`.
  bool waitForBrightness(const std::function<bool(double)>& wanted, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      if (wanted(viewBrightness())) return true;
      runFor(50);
    }
    return wanted(viewBrightness());
  }
};

TEST_F(WindowToolPanelsTest, EachBarPanelAndToolWindowOpensFromItsButton) {
  shoot(*panels().topBar, "top_bar", QString());
  shoot(*panels().toolGroups, "tool_row", QString());
  const ToolPanelLauncher& launcher = panels().launcher;
  // The headset launcher shows from the Tools menu where no headset answers.
  trigger("Tools", "(WIP) VR Settings");
  // The view filters are offered while a selecting or transform tool is on.
  click(panels().render.select);
  ASSERT_EQ(app->appProps().currentTool(), 1);
  ASSERT_TRUE(launcher.actions[kViewFilterToolPanel]->isVisible());
  for (const auto& [panel, name, title] :
       {std::tuple{kCameraToolPanel, "camera_panel", "Camera"},
        std::tuple{kNavigationToolPanel, "navigation_panel", "Navigation"},
        std::tuple{kHeadsetToolPanel, "headset_panel", "(WIP) Virtual Reality"},
        std::tuple{kViewFilterToolPanel, "view_filter_panel", "View filter"}}) {
    click(launcher.actions[panel]);
    ASSERT_TRUE(launcher.actions[panel]->isChecked()) << name;
    shoot(*launcher.panels[panel], name, QString::fromLatin1(title));
  }
  // One panel at a time: the last one opened is the only one left.
  for (size_t other = 0; other < launcher.panels.size(); ++other)
    EXPECT_EQ(launcher.panels[other]->isVisible(), other == kViewFilterToolPanel) << other;
  click(launcher.actions[kViewFilterToolPanel]);
  EXPECT_FALSE(launcher.panels[kViewFilterToolPanel]->isVisible());

  // The grid overlay's window from the camera panel.
  click(launcher.actions[kCameraToolPanel]);
  QWidget* grid = buttonOf(panels().navigation.gridOverlay);
  ASSERT_TRUE(grid);
  rightPress(*grid);
  shoot(*panels().navigation.gridPanel, "grid_overlay", QStringLiteral("Grid Overlay"));
  click(launcher.actions[kCameraToolPanel]);

  const RenderControlWidgets& tools = panels().render;
  const TransformToolDialogWidgets& dialogs = panels().toolDialogs;
  for (const auto& [action, dialog, name, title] :
       {std::tuple{tools.move, TransformToolDialogWidgets::kMoveDialog, "translate", "Translate: World"},
        std::tuple{tools.rotate, TransformToolDialogWidgets::kRotateDialog, "rotate", "Rotate: World"},
        std::tuple{tools.scale, TransformToolDialogWidgets::kScaleDialog, "scale", "Scale: World"},
        std::tuple{tools.movePivot, TransformToolDialogWidgets::kPivotDialog, "pivot", "Translate pivot: World"}}) {
    rightPress(*buttonOf(action));
    shoot(*dialogs.dialogs[static_cast<size_t>(dialog)], name, QString::fromLatin1(title));
  }
  // "Snap" shows with the transform tools; its right click opens its window.
  ASSERT_TRUE(tools.snap->isVisible());
  rightPress(*buttonOf(tools.snap));
  EXPECT_TRUE(tools.snap->isChecked());
  shoot(*panels().snapping.dialog, "snap", QStringLiteral("Transformation snap"));

  // The placement tools' windows come with their tools.
  app->appProps().setCurrentTool(7);
  runFor(50);
  shoot(*panels().placeLights.panel, "place_lights", QStringLiteral("Place lights"));
  app->appProps().setCurrentTool(8);
  runFor(50);
  EXPECT_FALSE(panels().placeLights.panel->isVisible());
  shoot(*panels().placeDecals.panel, "place_decals", QStringLiteral("Place decals"));
  app->appProps().setCurrentTool(0);
}

// A launcher is checked exactly while its panel is open: the View filter
// panel, open when a tool that has no use for it is chosen, closes with its
// launcher unchecked when another panel opens, and opens again from its
// launcher once the select tool is back. Disabled, the launcher looks so.
TEST_F(WindowToolPanelsTest, ALauncherIsCheckedExactlyWhileItsPanelIsOpen) {
  const ToolPanelLauncher& launcher = panels().launcher;
  QAction* filters = launcher.actions[kViewFilterToolPanel];
  QAction* navigation = launcher.actions[kNavigationToolPanel];
  QWidget* filterButton = buttonOf(filters);
  ASSERT_TRUE(filterButton);
  click(panels().render.select);
  const QImage enabledLook = filterButton->grab().toImage();
  click(filters);
  ASSERT_TRUE(launcher.panels[kViewFilterToolPanel]->isVisible());
  click(panels().render.pickFocus);
  ASSERT_FALSE(filters->isEnabled());
  click(navigation);
  EXPECT_TRUE(launcher.panels[kNavigationToolPanel]->isVisible());
  EXPECT_FALSE(launcher.panels[kViewFilterToolPanel]->isVisible());
  EXPECT_FALSE(filters->isChecked()) << "the View filter launcher stays checked without its panel";
  click(navigation);
  EXPECT_FALSE(launcher.panels[kNavigationToolPanel]->isVisible());
  runFor(50);
  EXPECT_NE(filterButton->grab().toImage(), enabledLook) << "the disabled launcher looks enabled";
  click(panels().render.select);
  click(filters);
  EXPECT_TRUE(launcher.panels[kViewFilterToolPanel]->isVisible()) << "the launcher's click shows nothing";
  EXPECT_TRUE(filters->isChecked());
}

TEST_F(WindowToolPanelsTest, TheViewFiltersAndTheGridOverlayReachTheRenderCore) {
  const ToolPanelLauncher& launcher = panels().launcher;
  click(panels().render.select);
  click(launcher.actions[kViewFilterToolPanel]);
  ASSERT_TRUE(launcher.panels[kViewFilterToolPanel]->isVisible());
  const ViewFilterWidgets& filter = panels().toolPanels.viewFilter;
  ASSERT_TRUE(core().gizmoSwitches.lights);
  ASSERT_TRUE(core().gizmoSwitches.cameras);
  QTest::mouseClick(filter.lightGizmos, Qt::LeftButton, Qt::NoModifier, QPoint(6, filter.lightGizmos->height() / 2));
  EXPECT_EQ(filter.lightGizmos->checkState(), Qt::Unchecked);
  EXPECT_FALSE(core().gizmoSwitches.lights);
  EXPECT_TRUE(core().gizmoSwitches.cameras);
  QTest::mouseClick(filter.cameraGizmos, Qt::LeftButton, Qt::NoModifier, QPoint(6, filter.cameraGizmos->height() / 2));
  EXPECT_FALSE(core().gizmoSwitches.cameras);
  // Its key, G, pressed in the viewport, turns the light gizmos back on.
  clickOn(*window->viewport(), QPoint(4, 4));
  runFor(20);
  ASSERT_TRUE(window->viewport()->hasFocus());
  QTest::keyClick(window->viewport(), Qt::Key_G);
  runFor(20);
  EXPECT_EQ(filter.lightGizmos->checkState(), Qt::Checked);
  EXPECT_TRUE(core().gizmoSwitches.lights);
  click(launcher.actions[kViewFilterToolPanel]);

  // The overlay drawn over the viewport changes the picture.
  runFor(300);
  const QImage plain = window->viewport()->grab().toImage();
  click(launcher.actions[kCameraToolPanel]);
  const NavigationWidgets& grid = panels().navigation;
  rightPress(*buttonOf(grid.gridOverlay));
  ASSERT_TRUE(grid.gridPanel->isVisible());
  chooseInCombo(*grid.gridType, QStringLiteral("Golden Spiral"));
  EXPECT_TRUE(grid.flipHorizontal->isEnabled());
  typeInto(*grid.gridLineWidth, QStringLiteral("8"));
  EXPECT_EQ(grid.gridLineWidth->value(), 7);
  runFor(400);
  const kldx::GridOverlayBlock& drawn = core().gizmoSwitches.grid;
  EXPECT_EQ(drawn.enabled, 1);
  EXPECT_EQ(drawn.type, 2);
  EXPECT_EQ(drawn.lineWidth, 7);
  // The next presented frame carries the overlay; a slow (sanitized) build
  // may take a few frames to get there.
  QImage overlaid = window->viewport()->grab().toImage();
  for (int waited = 0; overlaid == plain && waited < 8000; waited += 100) {
    runFor(100);
    overlaid = window->viewport()->grab().toImage();
  }
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  overlaid.save(QString(PELLORN_SHOTS_DIR) + "/tools_grid_overlay_drawn.png");
  EXPECT_NE(plain, overlaid);
  // While the overlay is shown, the raster border frames the view in the
  // grid's colour (white); the spiral's lines stay off the middle of the
  // left edge, which the plain view does not show white.
  const int middle = overlaid.height() / 2;
  EXPECT_NE(plain.pixelColor(0, middle), QColor(Qt::white));
  for (const int x : {0, 1}) {
    const QColor edge = overlaid.pixelColor(x, middle);
    EXPECT_TRUE(edge.red() > 250 && edge.green() > 250 && edge.blue() > 250) << x << ": " << edge.name().toStdString();
  }
  const QColor inside = overlaid.pixelColor(3, middle);
  EXPECT_FALSE(inside.red() > 250 && inside.green() > 250 && inside.blue() > 250) << inside.name().toStdString();
}

TEST_F(WindowToolPanelsTest, TheCameraPanelsExposureBiasBrightensTheViewAndUndoTakesItBack) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  // The lit sample, settled: two looks a moment apart that agree (a slow
  // sanitized build may still show a restarted, darker frame at first).
  ASSERT_TRUE(waitForBrightness([](double b) { return b > 5.0; }, 90000)) << "no lit frame drawn";
  double plain = viewBrightness();
  for (const QDeadlineTimer settled(60000); !settled.hasExpired();) {
    runFor(300);
    const double again = viewBrightness();
    if (manyColours(window->viewport()->frame()) && again > 5.0 && std::abs(again - plain) < 0.5) break;
    plain = again;
  }
  ASSERT_GT(plain, 5.0);
  const ToolPanelLauncher& launcher = panels().launcher;
  click(launcher.actions[kCameraToolPanel]);
  ASSERT_TRUE(launcher.panels[kCameraToolPanel]->isVisible());
  const CameraToolPanelWidgets& camera = panels().toolPanels.camera;
  kldx::Property& exposure = postOption("exposure");
  kldx::Property& autoExposure = postOption("auto_exposure");
  // The panel shows the options as they stand.
  EXPECT_DOUBLE_EQ(camera.exposureBias->spinBox->value(), exposure.value().asFloat());
  EXPECT_EQ(camera.autoExposure->isChecked(), autoExposure.value().asBool());
  EXPECT_EQ(camera.autoExposureClamp->isVisible(), autoExposure.value().asBool());

  QDoubleSpinBox* bias = camera.exposureBias->spinBox;
  bias->activateWindow();
  bias->setFocus();
  bias->selectAll();
  QTest::keyClicks(bias, QStringLiteral("1.5"));
  QTest::keyClick(bias, Qt::Key_Return);
  runFor(50);
  EXPECT_FLOAT_EQ(exposure.value().asFloat(), 1.5f);
  EXPECT_TRUE(waitForBrightness([&](double b) { return b > plain * 1.3 + 2.0; }, 10000))
      << plain << " -> " << viewBrightness();
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  window->viewport()->frame().save(QString(PELLORN_SHOTS_DIR) + "/tools_exposure_bias_raised.png");

  undoFromEditMenu();
  runFor(50);
  EXPECT_FLOAT_EQ(exposure.value().asFloat(), 0.0f);
  EXPECT_DOUBLE_EQ(bias->value(), 0.0);
  EXPECT_TRUE(waitForBrightness([&](double b) { return std::abs(b - plain) < plain * 0.1 + 1.0; }, 10000))
      << plain << " -> " << viewBrightness();

  // The auto-exposure switch writes its option, and the clamp shows with it.
  const bool before = autoExposure.value().asBool();
  click(camera.autoExposure);
  EXPECT_EQ(autoExposure.value().asBool(), !before);
  EXPECT_EQ(camera.autoExposure->isChecked(), !before);
  runFor(50);
  EXPECT_EQ(camera.autoExposureClamp->isVisible(), !before);
  undoFromEditMenu();
  runFor(50);
  EXPECT_EQ(autoExposure.value().asBool(), before);
  EXPECT_EQ(camera.autoExposure->isChecked(), before);
}

TEST_F(WindowToolPanelsTest, ATypedTranslateValueMovesTheSelectionAndUndoWorksFromTheField) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(200);
  const int32_t sphere = sceneObjectNamed("sphere");
  ASSERT_GE(sphere, 0);
  clickOutlinerRow(sphere);
  ASSERT_EQ(app->editing()->objects().selectedObjects(), std::vector<int32_t>{sphere});
  runFor(100);
  const KUtils::Vector before = placeOf(sphere);
  rightPress(*buttonOf(panels().render.move));
  const TransformToolDialogWidgets& dialogs = panels().toolDialogs;
  ASSERT_TRUE(dialogs.dialogs[TransformToolDialogWidgets::kMoveDialog]->isVisible());
  QDoubleSpinBox* x = dialogs.fields.groups[0].values[0];
  ASSERT_TRUE(x->isVisible()) << "the dialog shows no fields for the selection";
  typeInto(*x, QStringLiteral("%1").arg(static_cast<double>(before.x) + 2.5));
  runFor(100);
  EXPECT_NEAR(placeOf(sphere).x, before.x + 2.5f, 1e-3f);
  EXPECT_NEAR(placeOf(sphere).y, before.y, 1e-4f);
  // Undo from the focused field undoes the step instead of the typing.
  ASSERT_TRUE(x->hasFocus());
  QTest::keyClick(x, Qt::Key_Z, Qt::ControlModifier);
  runFor(100);
  EXPECT_NEAR(placeOf(sphere).x, before.x, 1e-4f);
  EXPECT_NEAR(x->value(), static_cast<double>(before.x), 1e-3);
}

// A drag of the navigation panel's move speed, with a pause longer than
// changes merge, is one undo step, and Undo from the field takes it back.
TEST_F(WindowToolPanelsTest, ADraggedNavigationFieldIsOneUndoStepThatUndoFromTheFieldTakesBack) {
  const ToolPanelLauncher& launcher = panels().launcher;
  click(launcher.actions[kNavigationToolPanel]);
  ASSERT_TRUE(launcher.panels[kNavigationToolPanel]->isVisible());
  QDoubleSpinBox* speed = panels().navigation.moveSpeed;
  ASSERT_TRUE(speed->isVisible());
  ASSERT_TRUE(dynamic_cast<TirselDoubleSpinBox*>(speed)) << "not the kit's dragging field";
  SceneProps& scene = app->sceneProps();
  const double before = scene.camMoveSpeed();
  const int steps = app->undoHistory().stack(false).count();
  speed->activateWindow();
  QTest::mousePress(speed, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  QPoint global = speed->mapToGlobal(QPoint(4, -5));
  for (int move = 0; move < 6; ++move) {
    QMouseEvent drag(QEvent::MouseMove, QPointF(speed->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(speed, &drag);
    global.ry() -= 8;
    if (move == 2) runFor(1100);
  }
  QTest::mouseRelease(speed, Qt::LeftButton, Qt::NoModifier, speed->mapFromGlobal(global));
  runFor(50);
  EXPECT_NEAR(scene.camMoveSpeed(), before + 40 * speed->singleStep(), 1e-6);
  EXPECT_EQ(app->undoHistory().stack(false).count(), steps + 1);
  speed->setFocus();
  ASSERT_TRUE(speed->hasFocus());
  QTest::keyClick(speed, Qt::Key_Z, Qt::ControlModifier);
  runFor(50);
  EXPECT_DOUBLE_EQ(scene.camMoveSpeed(), before);
  EXPECT_DOUBLE_EQ(speed->value(), before);
}

// The navigation values typed for one scene do not carry over to the next:
// each scene opens at the default move speed and eye height.
TEST_F(WindowToolPanelsTest, AnotherSceneOpensAtTheDefaultNavigationValues) {
  openSample();
  const ToolPanelLauncher& launcher = panels().launcher;
  click(launcher.actions[kNavigationToolPanel]);
  ASSERT_TRUE(launcher.panels[kNavigationToolPanel]->isVisible());
  QDoubleSpinBox* speed = panels().navigation.moveSpeed;
  ASSERT_TRUE(speed->isVisible());
  typeInto(*speed, QStringLiteral("7.5"));
  runFor(50);
  ASSERT_DOUBLE_EQ(speed->value(), 7.5);
  QDoubleSpinBox* eyeHeight = panels().navigation.eyeHeight;
  const bool eyeHeightShown = eyeHeight && eyeHeight->isVisible();
  if (eyeHeightShown) {
    typeInto(*eyeHeight, QStringLiteral("3"));
    runFor(50);
    ASSERT_DOUBLE_EQ(eyeHeight->value(), 3.0);
  }
  openSample();
  EXPECT_DOUBLE_EQ(speed->value(), 1.4);
  if (eyeHeightShown) {
    EXPECT_DOUBLE_EQ(eyeHeight->value(), 1.8);
  }
}

// With the interface hidden its menu's key is gone; the viewport still
// opens the render setup for it.
TEST_F(WindowToolPanelsTest, TheRenderSetupKeyOpensTheSetupWithTheInterfaceHidden) {
  QWidget* view = window->viewport();
  view->activateWindow();
  view->setFocus();
  QTest::keyClick(view, Qt::Key_QuoteLeft, Qt::ControlModifier);
  runFor(50);
  ASSERT_FALSE(panels().topBar->isVisible()) << "the interface key did not hide the interface";
  QDialog* setup = window->renderStartDialog();
  ASSERT_TRUE(setup);
  EXPECT_FALSE(setup->isVisible());
  view->setFocus();
  QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
  runFor(50);
  EXPECT_TRUE(setup->isVisible());
  setup->reject();
  runFor(50);
}

TEST_F(WindowToolPanelsTest, ThePlaceLightsWindowChoosesTheLightBeingPlaced) {
  openSample();
  const size_t lights = app->sceneLights().size();
  const PlaceLightsWidgets& place = placePointLight();
  ASSERT_TRUE(place.panel->isVisible());
  EXPECT_EQ(place.lightType->currentText(), QStringLiteral("Point (1)"));
  chooseInCombo(*place.lightType, QStringLiteral("Disc (5)"));
  runFor(100);
  EXPECT_EQ(app->appProps().currentTool(), 7);
  // The point light that followed the cursor gave way to a disc.
  const std::vector<ListedSceneLight> now = app->sceneLights();
  ASSERT_EQ(now.size(), lights + 1);
  int discs = 0;
  for (const ListedSceneLight& light : now) discs += light.type == 7 && light.disc ? 1 : 0;
  EXPECT_EQ(discs, 1);
  // The select tool's button ends the placing.
  click(panels().render.select);
  EXPECT_NE(app->appProps().currentTool(), 7);
  EXPECT_FALSE(place.panel->isVisible());
}

// A digit typed while the place-lights window has the keys chooses that
// entry of its light types, as the viewport's digit does while placing.
TEST_F(WindowToolPanelsTest, ADigitInThePlaceLightsWindowChoosesThatLightType) {
  openSample();
  const PlaceLightsWidgets& place = placePointLight();
  ASSERT_TRUE(place.panel->isVisible());
  place.panel->activateWindow();
  QTest::keyClick(place.panel, Qt::Key_6);
  runFor(100);
  EXPECT_EQ(place.lightType->currentText(), QStringLiteral("Sphere (6)"));
  EXPECT_EQ(app->appProps().currentTool(), 7);
  int spheres = 0;
  for (const ListedSceneLight& light : app->sceneLights()) spheres += light.type == 8 ? 1 : 0;
  EXPECT_EQ(spheres, 1) << "the light following the cursor is not a sphere";
  app->appProps().setCurrentTool(0);
  runFor(50);
}

// With the user's consent to usage reports, what the user switches in the
// bars, panels and view is noted in the run's usage record.
class WindowUsageTelemetryTest : public WindowToolPanelsTest {
 protected:
  bool used(bool (telemetry::FeaturesUsed::*field)() const) const {
    const telemetry::FeaturesUsed* record = app->usageTelemetry().recorded();
    return record != nullptr && (record->*field)();
  }

 private:
  const FeedbackConsent agreed{"1"};
};

// Fill off holds the viewport at the render resolution, and that is noted.
TEST_F(WindowUsageTelemetryTest, TurningFillOffHoldsTheViewportAtTheRenderResolution) {
  TirselResolutionWidget* editor = window->resolutionWidget();
  ASSERT_TRUE(editor);
  QAction* fill = editor->fillButton->defaultAction();
  ASSERT_TRUE(fill->isChecked());
  EXPECT_FALSE(used(&telemetry::FeaturesUsed::disabled_stretching));
  fill->trigger();
  runFor(50);
  const QSize render = window->viewport()->maximumSize();
  EXPECT_LT(render.width(), QWIDGETSIZE_MAX);
  EXPECT_GT(render.width(), 0);
  EXPECT_TRUE(used(&telemetry::FeaturesUsed::disabled_stretching));
  EXPECT_LE(window->viewport()->width(), render.width());
  fill->trigger();
  runFor(50);
  EXPECT_EQ(window->viewport()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST_F(WindowUsageTelemetryTest, SwitchesThatTheUserTouchesAreNotedAsUsed) {
  ASSERT_TRUE(app->appProps().telemetryEnabled());
  const ToolPanelLauncher& launcher = panels().launcher;
  for (const auto& [panel, action, field, name] :
       {std::tuple{kCameraToolPanel, panels().navigation.gridOverlay, &telemetry::FeaturesUsed::grid_overlay, "grid"},
        std::tuple{kRenderToolPanel, panels().renderTool.hdr, &telemetry::FeaturesUsed::hdr, "hdr"},
        std::tuple{kRenderToolPanel, panels().colorCorrections.toggle,
                   &telemetry::FeaturesUsed::toggle_color_corrections, "corrections"}}) {
    ASSERT_TRUE(action) << name;
    EXPECT_FALSE(used(field)) << name;
    if (!launcher.actions[panel]->isChecked()) click(launcher.actions[panel]);
    click(action);
    EXPECT_TRUE(used(field)) << name;
  }
  // A pivot placed from the pivot window.
  rightPress(*buttonOf(panels().render.movePivot));
  ASSERT_TRUE(panels().toolDialogs.dialogs[TransformToolDialogWidgets::kPivotDialog]->isVisible());
  EXPECT_FALSE(used(&telemetry::FeaturesUsed::pivot_adjusted_to_bb));
  QTest::mouseClick(panels().toolDialogs.pivotToCenter, Qt::LeftButton);
  EXPECT_TRUE(used(&telemetry::FeaturesUsed::pivot_adjusted_to_bb));
  // The view copied with its key.
  EXPECT_FALSE(used(&telemetry::FeaturesUsed::viewport_copied));
  window->viewport()->setFocus();
  QTest::keyClick(window->viewport(), Qt::Key_C, Qt::ControlModifier);
  runFor(50);
  EXPECT_TRUE(used(&telemetry::FeaturesUsed::viewport_copied));
}

}  // namespace
