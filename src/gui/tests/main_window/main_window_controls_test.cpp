/*
 * Drives a TirselMainWindow through its tools, pause, camera, recording, denoiser, colour
 * correction and unit controls, and checks what reaches the widgets, the settings and the host.
 * ControlsPanels supplies plain widgets for the render controls, and MainWindowControlsTest builds
 * the window with them and keeps a copy of their pointers. The tests act on the window's methods,
 * on the settings in props, on the host's scene or on the widgets themselves. They read results
 * from widget state, from the status strip and banner, and from records such as calls, dialogs and
 * boxes. makeControlsWindow() has to run before controls is used, and host.animation has to be set
 * before that call if the window is to have an animation bar.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <array>
#include <vector>

#include "gui/animation_bar.h"
#include "gui/panels/render/dlss_action.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/panels/render/render_controls.h"
#include "gui/unit_suffix.h"
#include "gui/widgets/values/enum_slider.h"
#include "gui/panels/status/status_banner.h"
#include "gui/panels/status/status_strip.h"
#include "main_window_fixture.h"

namespace {

using gui_test::MainWindowTest;

// The window is the parent and so deletes the action. A checkable action starts unchecked, and
// trigger() flips it before its handlers run; the ones made with checkable false carry no on or
// off state of their own.
QAction* controlsAction(QWidget& window, const char* text, bool checkable = true) {
  auto* action = new QAction(QString::fromLatin1(text), &window);
  action->setCheckable(checkable);
  return action;
}

// Qt::Tool makes the widget a top-level window even though it has a parent. It therefore stays
// hidden when the main window is shown, and its pos() is in screen coordinates, which the
// placement tests rely on. The fixed size gives those tests a known width to subtract.
QWidget* controlsPopup(QWidget& window, const char* name) {
  auto* popup = new QWidget(&window, Qt::Tool);
  popup->setObjectName(QString::fromLatin1(name));
  popup->resize(200, 120);
  return popup;
}

// The placeholders with the render controls and snapping dialog made of
// plain widgets.
class ControlsPanels final : public MainWindowPanels {
 public:
  // Takes the builder's result and overwrites the fields named below; the rest, such as the
  // transform panel, stays as WindowPanelsBuilder made it. Each widget created here has the
  // window, or a child of it, as parent, so the struct carries pointers without owning anything.
  MainWindowPanelWidgets build(QWidget& window, QMenuBar& menus) override {
    MainWindowPanelWidgets panels = WindowPanelsBuilder().build(window, menus);
    RenderControlWidgets& c = panels.render;
    c.select = controlsAction(window, "Select");
    c.selectGroup = controlsAction(window, "Select Group");
    c.move = controlsAction(window, "Move");
    c.rotate = controlsAction(window, "Rotate");
    c.scale = controlsAction(window, "Scale");
    c.pickFocus = controlsAction(window, "Pick Focus Point");
    c.movePivot = controlsAction(window, "Move Pivot");
    c.selectButton = new QToolButton(&window);
    c.coordinateSpace = controlsAction(window, "Space", false);
    c.openViewFilters = controlsAction(window, "Open View filters");
    c.pause = controlsAction(window, "Pause");
    // Checked means that rendering runs: setPaused(1) unchecks the action and setPaused(0) checks
    // it. Starting checked makes the first trigger() a pause.
    c.pause->setChecked(true);
    c.snap = controlsAction(window, "Snap");
    c.collision = controlsAction(window, "Collision");
    panels.navigation.freeLook = controlsAction(window, "Free look", false);
    c.eyeHeight = new QDoubleSpinBox(&window);
    c.eyeHeightLabel = new QLabel(QStringLiteral("Eye height"), &window);
    auto* settings = new QPushButton(QStringLiteral("Collisions"), &window);
    settings->setCheckable(true);
    c.collisionSettings = settings;
    c.pivotButton = new QToolButton(&window);
    // The reference to the pointer writes each new action into its array slot. Every slot gets its
    // own object, so a test can tell by address which one became the button's default action.
    for (QAction*& action : c.pivotActions) action = controlsAction(window, "pivot", false);
    c.resolutionFilterButton = new QToolButton(&window);
    for (QAction*& action : c.resolutionFilterActions) action = controlsAction(window, "filter", false);
    c.movePopup = controlsPopup(window, "move");
    c.rotatePopup = controlsPopup(window, "rotate");
    c.scalePopup = controlsPopup(window, "scale");
    c.movePivotPopup = controlsPopup(window, "movePivot");
    c.snapPopup = controlsPopup(window, "snap");
    c.placeLightsPanel = controlsPopup(window, "placeLights");
    c.placeDecalsPanel = controlsPopup(window, "placeDecals");

    RenderSettingsWidgets& r = panels.renderSettings;
    r.viewMode = new QComboBox(&window);
    // The number is stored as item data and differs from the item's index: index 1 carries 8. The
    // view mode test selects by index and expects these data values to reach the renderer.
    for (const auto& [text, element] : std::vector<std::pair<const char*, int>>{{"Beauty", 0}, {"Lighting", 8}, {"Z-Depth", 2}})
      r.viewMode->addItem(QString::fromLatin1(text), element);
    // The tool tip is set so that there is a text to restore: outside the Beauty view it is
    // replaced by an explanation, and the return to Beauty has to bring this one back.
    for (QWidget*& control : r.denoiserControls) {
      control = new QPushButton(&window);
      control->setToolTip(QStringLiteral("Denoiser amount"));
    }
    r.upscaleInteractive = controlsAction(window, "Upscale");
    // Two bars, so that the action makes two sliders.
    r.dlssPreset = new TirselDlssAction(&window, QSize(16, 16));
    for (int bar = 0; bar < 2; ++bar) (new QToolBar(&window))->addAction(r.dlssPreset);
    r.upscaleSeparator = controlsAction(window, "", false);
    r.upscaleSeparator->setSeparator(true);

    ColorCorrectionWidgets& cc = panels.colorCorrections;
    cc.toggle = controlsAction(window, "Toggle Color Corrections");
    cc.toggle->setChecked(true);
    cc.exposureBias = new QWidget(&window);
    cc.page = new QWidget(&window);
    // findChildren() lists direct children in creation order, so the tests' boxes[0], boxes[1] and
    // boxes[2] are Levels, Curves and Color balance. A QGroupBox made checkable starts out
    // checked, so all three corrections are on at first.
    for (const char* title : {"Levels", "Curves", "Color balance"}) {
      auto* box = new QGroupBox(QString::fromLatin1(title), cc.page);
      box->setCheckable(true);
    }
    cc.rangeSwitch = new QWidget(&window);
    for (auto& rows : cc.rangeRows)
      for (int row = 0; row < 3; ++row) rows.push_back(new QLabel(&window));

    for (AdvancedCameraGroup& group : panels.advancedCamera) {
      group.dialog = controlsPopup(window, "advanced");
      group.groupBox = new QGroupBox(&window);
      auto* button = new QPushButton(QStringLiteral("advanced"), &window);
      button->setCheckable(true);
      // No layout places the button, so its geometry is fixed here. The dialog test expects the
      // first dialog 5 pixels beyond the button's right edge, which is 30 + 5 = 35 pixels from its
      // left edge. All groups use the same rectangle, so a dialog's place in the stack cannot come
      // from its own button.
      button->setGeometry(40, 200, 30, 20);
      group.button = button;
    }
    // The option page that holds the advanced camera groups. onOptionTabChanged(1) therefore
    // counts as staying on the page, and 3 as leaving it.
    panels.cameraOptionsPage = 1;

    panels.placeLights.distance = new QDoubleSpinBox(&window);
    // A QDoubleSpinBox rounds its limits and value to its decimals, two by default. A minimum of
    // 0.3937 would become 0.39 and miss the tolerance of 1e-4 in the unit test. The default
    // maximum of 99.99 is raised for lengths in small units.
    panels.placeLights.distance->setDecimals(6);
    panels.placeLights.distance->setMaximum(100000.0);
    panels.placeDecals.snapDistance = new QDoubleSpinBox(&window);
    panels.placeDecals.snapDistance->setDecimals(6);
    panels.placeDecals.snapDistance->setMaximum(100000.0);

    SnappingControls& s = panels.snapping;
    s.dialog = c.snapPopup;
    s.translate = new QCheckBox(QStringLiteral("Translate"), c.snapPopup);
    s.translateValue = new QDoubleSpinBox(c.snapPopup);
    // Differs from the step of 0.1 used without snapping, so the snap test can see from the
    // translate fields' singleStep() whether this value was taken over.
    s.translateValue->setValue(0.5);
    for (QDoubleSpinBox*& field : s.translateFields) field = new QDoubleSpinBox(&window);
    return panels;
  }
};

// Only what the bar reads at set-up and what a speed change writes.
class WindowAnimationPlayback final : public AnimationPlayback {
 public:
  double speed() const override { return speedValue; }
  void setSpeed(double value) override { speedValue = value; }
  bool looping() const override { return loopingValue; }
  void setLooping(bool value) override { loopingValue = value; }
  // A constant rate: setFps() drops its argument, so the bar's frame rate box is expected to read
  // 30.
  double fps() const override { return 30.0; }
  void setFps(double) override {}
  int frameCount() const override { return frames; }
  void setForcedRenderSize(QSize) override {}
  QSize renderSize() const override { return {}; }
  bool offlineRenderRunning() const override { return false; }
  void onResolutionChange(int, int) override {}
  // Public so that a test can change the playback behind the bar's back. Assigning here signals
  // nothing; the bar picks the values up in syncAnimationControls().
  double speedValue = 1.0;
  bool loopingValue = false;
  // The previz test lowers this to 1, which counts as having no animation; 100 counts as having
  // one.
  int frames = 100;
};

class MainWindowControlsTest : public MainWindowTest {
 protected:
  // Replaces only the panels in the fixture's scripted seams. The copy in controls is taken anew
  // on each call because its pointers belong to the widgets of the window just made; pointers kept
  // from an earlier window must not be used after another call.
  TirselMainWindow& makeControlsWindow() {
    WindowSeams seams = scriptedSeams();
    seams.panels = std::make_unique<ControlsPanels>();
    TirselMainWindow& made = makeWindow(std::move(seams));
    controls = made.panelWidgets().render;
    return made;
  }
  QString statusText() const { return window->statusStrip()->statusBar()->currentMessage(); }
  // The banner's states are combined in one integer, so a test masks out the flag it is about and
  // does not depend on the others.
  int bannerBits() const { return window->statusBanner()->stateBits(); }

  // The window goes first: its animation bar refers to the playback.
  ~MainWindowControlsTest() override { window.reset(); }

  // Filled by makeControlsWindow(). Tests that build their window with makeWindow() directly must
  // read panelWidgets() instead.
  RenderControlWidgets controls;
  // Members of this class are destroyed before those of the base class, which holds the window.
  // Without the reset in the destructor the window would outlive the playback it refers to.
  WindowAnimationPlayback animation;
};

// The action's tool tip and icon name what the next click does and not the present state, so a
// paused window offers "Resume Rendering". The status bar and the banner report the state itself.
TEST_F(MainWindowControlsTest, PausingShowsOnTheActionBannerAndStatusBar) {
  TirselMainWindow& w = makeControlsWindow();
  w.setPaused(1);
  EXPECT_FALSE(controls.pause->isChecked());
  EXPECT_EQ(controls.pause->toolTip(), "Resume Rendering");
  EXPECT_EQ(controls.pause->property(kIconPathProperty).toString(), ":/res/icons/start_ray_tracing.svg");
  EXPECT_TRUE(bannerBits() & StatusBanner::Paused);
  EXPECT_EQ(statusText(), "Rendering paused");

  w.setPaused(0);
  EXPECT_TRUE(controls.pause->isChecked());
  EXPECT_EQ(controls.pause->toolTip(), "Pause Rendering");
  EXPECT_FALSE(bannerBits() & StatusBanner::Paused);
  EXPECT_EQ(statusText(), "");
  EXPECT_EQ(calls.pauses, (std::vector<int>{1, 0}));

  // Resuming leaves any other message alone.
  w.setPaused(8);
  // This message replaces "Rendering paused", so resuming finds a text that is not its own.
  // Clearing the status bar without that distinction would wipe out a message that has nothing to
  // do with the pause.
  w.showStatusMessage("Config saved", 0);
  w.setPaused(0);
  EXPECT_EQ(statusText(), "Config saved");
}

TEST_F(MainWindowControlsTest, PausingEndsACameraRecordingFirst) {
  TirselMainWindow& w = makeControlsWindow();
  w.toggleRecordCamera();
  EXPECT_TRUE(w.recordCameraAction()->isChecked());
  EXPECT_TRUE(bannerBits() & StatusBanner::CameraRecording);
  EXPECT_EQ(statusText(), "Recording camera...");

  // The order shows in the last expectation: the recording is ended before the pause writes its
  // message, so "Rendering paused" is the text that remains. The walkthrough record gets a closing
  // false, which shows that the recording was really stopped and not just unchecked.
  w.setPaused(1);
  EXPECT_FALSE(w.recordCameraAction()->isChecked());
  EXPECT_FALSE(bannerBits() & StatusBanner::CameraRecording);
  EXPECT_EQ(calls.walkthroughs, (std::vector<bool>{true, false}));
  EXPECT_EQ(statusText(), "Rendering paused");
}

TEST_F(MainWindowControlsTest, ToolChoiceChecksOneToolAndMovesAnOpenPopupOn) {
  TirselMainWindow& w = makeControlsWindow();
  w.show();
  w.onToolChoice_internal(2);
  EXPECT_TRUE(controls.move->isChecked());
  // No popup was open, so none opens.
  EXPECT_FALSE(controls.movePopup->isVisible());

  // An open popup of the old tool is the condition for opening the new tool's popup. Going from 2
  // to 3 closes the move popup and opens the rotate popup, while the first choice above, with
  // nothing open, opened none.
  controls.movePopup->show();
  w.onToolChoice_internal(3);
  EXPECT_FALSE(controls.move->isChecked());
  EXPECT_TRUE(controls.rotate->isChecked());
  EXPECT_FALSE(controls.movePopup->isVisible());
  EXPECT_TRUE(controls.rotatePopup->isVisible());

  // Tool 1 covers both select actions; this setting decides which of them is checked and becomes
  // the button's default. The controls hold no popup for selecting, so the rotate popup closes
  // without a successor.
  props.setToolGroupSelect(true);
  w.onToolChoice_internal(1);
  EXPECT_FALSE(controls.rotate->isChecked());
  EXPECT_FALSE(controls.rotatePopup->isVisible());
  EXPECT_TRUE(controls.selectGroup->isChecked());
  EXPECT_EQ(controls.selectButton->defaultAction(), controls.selectGroup);
}

// A tool is enabled while its tool-bar button is; tools without a button
// never are.
TEST_F(MainWindowControlsTest, ToolsAreEnabledWithTheirButtons) {
  // Uses the fixture's seams without ControlsPanels, whose build() puts none of its tool actions
  // on a tool bar. This test needs actions with buttons, as the answer depends on the button and
  // not just on the action.
  TirselMainWindow& w = makeWindow(scriptedSeams());
  const RenderControlWidgets& tools = w.panelWidgets().render;
  for (const int tool : {1, 2, 3, 4, 5, 9}) EXPECT_TRUE(w.isToolEnabled(tool)) << tool;
  for (const int tool : {0, 6, 7, 8, 10}) EXPECT_FALSE(w.isToolEnabled(tool)) << tool;
  struct ToolButtonCase {
    int tool;
    QAction* action;
  };
  // Each case switches its action back on before the next one, since the window is shared by the
  // whole loop and by the checks after it.
  for (const ToolButtonCase& c : std::vector<ToolButtonCase>{
           {2, tools.move}, {3, tools.rotate}, {4, tools.scale}, {5, tools.movePivot}, {9, tools.pickFocus}}) {
    c.action->setEnabled(false);
    EXPECT_FALSE(w.isToolEnabled(c.tool)) << c.tool;
    c.action->setEnabled(true);
  }
  // The two select actions share one button, so tool 1 is tested by disabling the button and not
  // an action.
  tools.selectButton->setEnabled(false);
  EXPECT_FALSE(w.isToolEnabled(1));
  tools.selectButton->setEnabled(true);
  // Picking the focus is the camera panel's button.
  w.panelWidgets().toolPanels.camera.bar->setEnabled(false);
  EXPECT_FALSE(w.isToolEnabled(9));
  EXPECT_TRUE(w.isToolEnabled(2));
  w.panelWidgets().toolPanels.camera.bar->setEnabled(true);
  // A disabled bar disables its buttons; the camera panel's bar is one of
  // the window's tool bars, disabled with them (a live link's session).
  for (QToolBar* bar : w.panelWidgets().toolBars) bar->setEnabled(false);
  for (const int tool : {1, 2, 9}) EXPECT_FALSE(w.isToolEnabled(tool)) << tool;
}

TEST_F(MainWindowControlsTest, PlacingPanelsOpenBesideTheViewportOnlyTheFirstTime) {
  TirselMainWindow& w = makeControlsWindow();
  w.show();
  // Choosing tool 7 opens the lights panel and tool 8 the decals panel, each closing the other. On
  // its first opening the panel's right edge meets the viewport's right edge: with the viewport's
  // top right corner at (900, 150) and a width of 200, the panel goes to (700, 150).
  w.onToolChoice_internal(7);
  ASSERT_TRUE(controls.placeLightsPanel->isVisible());
  const QPoint corner = w.viewport()->mapToGlobal(QPoint(w.viewport()->width(), 0));
  EXPECT_EQ(controls.placeLightsPanel->pos(), QPoint(corner.x() - controls.placeLightsPanel->width(), corner.y()));

  // Stands for the user dragging the panel. Reopening must leave it at (10, 20); computing the
  // corner again on every opening would undo the move.
  controls.placeLightsPanel->move(10, 20);
  w.onToolChoice_internal(8);
  EXPECT_FALSE(controls.placeLightsPanel->isVisible());
  EXPECT_TRUE(controls.placeDecalsPanel->isVisible());
  w.onToolChoice_internal(7);
  EXPECT_EQ(controls.placeLightsPanel->pos(), QPoint(10, 20));
  EXPECT_FALSE(controls.placeDecalsPanel->isVisible());
}

TEST_F(MainWindowControlsTest, HiddenToolPopupsComeBack) {
  TirselMainWindow& w = makeControlsWindow();
  w.show();
  controls.rotatePopup->show();
  controls.placeDecalsPanel->show();
  // Hiding has to remember which popups were open, since restoring brings back those two and no
  // others. The move popup was closed before and must stay closed.
  w.hideToolPopups();
  EXPECT_FALSE(controls.rotatePopup->isVisible());
  EXPECT_FALSE(controls.placeDecalsPanel->isVisible());
  w.restoreToolPopups();
  EXPECT_TRUE(controls.rotatePopup->isVisible());
  EXPECT_TRUE(controls.placeDecalsPanel->isVisible());
  EXPECT_FALSE(controls.movePopup->isVisible());
}

TEST_F(MainWindowControlsTest, SnapToggleAppliesTheDialogsChoices) {
  TirselMainWindow& w = makeControlsWindow();
  // toggleSnap() takes over what the dialog holds: with Translate checked, snapping goes on and
  // the fields step by the dialog's 0.5. The second toggle switches translation snapping off and
  // puts the step back to 0.1.
  w.panelWidgets().snapping.translate->setChecked(true);
  w.toggleSnap();
  EXPECT_TRUE(controls.snap->isChecked());
  EXPECT_TRUE(props.snapTranslationEnabled());
  EXPECT_DOUBLE_EQ(w.panelWidgets().snapping.translateFields[0]->singleStep(), 0.5);
  w.toggleSnap();
  EXPECT_FALSE(props.snapTranslationEnabled());
  EXPECT_DOUBLE_EQ(w.panelWidgets().snapping.translateFields[0]->singleStep(), 0.1);
}

TEST_F(MainWindowControlsTest, CameraCollisions) {
  TirselMainWindow& w = makeControlsWindow();
  // isVisible() is false for a child widget while its window is not shown, so the checks on the
  // eye height and the settings button need this call.
  w.show();
  controls.collision->setEnabled(false);
  // A disabled collision action makes the request fail: the call returns false, the scene keeps
  // its setting and no message is shown. The same call succeeds below once the action is enabled.
  EXPECT_FALSE(w.setCamCollisions(true, false));
  EXPECT_FALSE(host.scene.camCollisionsUI());
  EXPECT_EQ(statusText(), "");

  controls.collision->setEnabled(true);
  EXPECT_TRUE(w.setCamCollisions(true, false));
  EXPECT_TRUE(host.scene.camCollisionsUI());
  EXPECT_TRUE(controls.eyeHeight->isVisible());
  EXPECT_TRUE(controls.collisionSettings->isVisible());
  EXPECT_EQ(statusText(), "Collisions enabled");

  controls.collisionSettings->setChecked(true);
  w.showStatusMessage("before", 0);
  // The second argument suppresses the status message, which is why "before" survives, while the
  // call above with false announced the change. Switching off also unchecks the settings button
  // before it disappears from view, so it does not come back pressed.
  EXPECT_TRUE(w.setCamCollisions(false, true));
  EXPECT_FALSE(host.scene.camCollisionsUI());
  EXPECT_FALSE(controls.collisionSettings->isChecked());
  EXPECT_FALSE(controls.collisionSettings->isVisible());
  EXPECT_FALSE(controls.eyeHeightLabel->isVisible());
  EXPECT_EQ(statusText(), "before");
}

TEST_F(MainWindowControlsTest, NavigationPivotFollowsItsSetting) {
  makeControlsWindow();
  EXPECT_EQ(controls.pivotButton->defaultAction(), controls.pivotActions[0]);
  props.setNavigationPivotType(2);
  EXPECT_EQ(controls.pivotButton->defaultAction(), controls.pivotActions[2]);
  // A value without a pivot action is ignored and the button keeps the action of the last usable
  // value, here 2. The resolution filter treats such values differently and falls back to a fixed
  // action.
  props.setNavigationPivotType(7);
  EXPECT_EQ(controls.pivotButton->defaultAction(), controls.pivotActions[2]);
}

TEST_F(MainWindowControlsTest, ResolutionFilterButton) {
  struct FilterRow {
    int value, action;
    const char* icon;
    const char* toolTipEnd;
  };
  // The second number is the index of the action expected for the first. They agree for 0, 2 and
  // 4, while 9 and -1, which match no filter, both end at action 5.
  const FilterRow rows[] = {
      {0, 0, ":/res/icons/renderRes_25.svg", "25% of the current camera</b> resolution."},
      {2, 2, ":/res/icons/renderRes_100.svg", "current camera</b> resolution."},
      {4, 4, ":/res/icons/viewportRes_50.svg", "50% of viewport</b> resolution keeping current camera aspect ratio."},
      {9, 5, ":/res/icons/viewportRes_100.svg", "viewport</b> resolution keeping current camera aspect ratio."},
      {-1, 5, ":/res/icons/viewportRes_100.svg", "viewport</b> resolution keeping current camera aspect ratio."},
  };
  makeControlsWindow();
  for (const FilterRow& row : rows) {
    props.setResolutionFilter(row.value);
    QAction* action = controls.resolutionFilterActions[static_cast<size_t>(row.action)];
    EXPECT_EQ(controls.resolutionFilterButton->defaultAction(), action) << row.value;
    EXPECT_EQ(action->property(kIconPathProperty).toString(), row.icon);
    // The shared beginning opens the bold text and each row's ending closes it, so the ending is
    // not complete markup by itself.
    EXPECT_EQ(controls.resolutionFilterButton->toolTip(),
              QStringLiteral("<p style='white-space:pre'>Render at <b>") + row.toolTipEnd);
  }
}

TEST_F(MainWindowControlsTest, ResolutionReadout) {
  TirselMainWindow& w = makeControlsWindow();
  QLabel* label = w.statusStrip()->resolutionLabel();
  w.setRenderResolution(1920, 1080);
  EXPECT_EQ(label->text(), " at 1920x1080px");
  EXPECT_EQ(label->toolTip(), "Current render resolution");
  EXPECT_EQ(w.renderResolution(), QSize(1920, 1080));

  // The output size stays the same and only the host's internal size changes, so a second call
  // with equal arguments still has to refresh the label. The factor is measured along a side: 1920
  // / 960 = 2 and 1080 / 540 = 2, giving 2X although the output has four times the pixels.
  host.internalSize = {960, 540};
  w.setRenderResolution(1920, 1080);
  EXPECT_EQ(label->text(), " at 1920x1080px (scaled from 960x540px)");
  EXPECT_EQ(label->toolTip(), "The output is upscaled 2X from the render resolution");
}

TEST_F(MainWindowControlsTest, ViewportMinimumKeepsTheRenderAspect) {
  TirselMainWindow& w = makeControlsWindow();
  QWidget* view = w.viewport();
  const QSize hint = view->minimumSizeHint();
  EXPECT_EQ(hint, QSize(128, 128));
  // The shorter side takes the hint's 128 and the other follows the render's aspect, so neither
  // side falls below the hint. For 200x100 the ratio is 2, giving 256x128; for 300x600 it is one
  // half, giving 128x256.
  w.setRenderResolution(200, 100);
  EXPECT_EQ(view->minimumSize(), QSize(hint.height() * 2, hint.height()));
  // A tall render takes the hint's width.
  w.setRenderResolution(300, 600);
  EXPECT_EQ(view->minimumSize(), QSize(hint.width(), hint.width() * 2));
}

TEST_F(MainWindowControlsTest, QuickRecordAlternatesItsText) {
  TirselMainWindow& w = makeControlsWindow();
  QAction* quick = w.quickRecordAction();
  // The recording starts with false and stops with true below, so the argument must not be read as
  // the state to switch to.
  w.toggleQuickRecord(false);
  EXPECT_TRUE(quick->isChecked());
  EXPECT_EQ(quick->text(), "Stop Recording Viewport");
  EXPECT_TRUE(bannerBits() & StatusBanner::ViewportCapture);
  EXPECT_EQ(statusText(), "Started capturing viewport");
  EXPECT_EQ(calls.encodings, (std::vector<QString>{QString()}));

  w.toggleQuickRecord(true);
  EXPECT_FALSE(quick->isChecked());
  EXPECT_EQ(quick->text(), "Quick Record Viewport");
  EXPECT_FALSE(bannerBits() & StatusBanner::ViewportCapture);
  EXPECT_EQ(statusText(), "Stopped capturing viewport");
  EXPECT_EQ(calls.encodingEnds, 1);
}

TEST_F(MainWindowControlsTest, AnOfflineRenderShowsTheBannerUntilItEnds) {
  TirselMainWindow& w = makeControlsWindow();
  // The banner belongs to the sequence and not to a single frame: endSnapshot() reports frame 2
  // and leaves the bit set, and endSequence() clears it. Ending at 2 of 5 frames is reported as an
  // abort.
  w.beginSnapshotSequence(5);
  EXPECT_TRUE(bannerBits() & StatusBanner::HqRendering);
  w.endSnapshot("", 1.0f, 1.0f, 2, 5, false);
  EXPECT_TRUE(bannerBits() & StatusBanner::HqRendering);
  EXPECT_EQ(statusText(), "Sequence frame 2 of 5 rendered in 1 seconds");
  w.endSequence(10.0f, 2, 5, false);
  EXPECT_FALSE(bannerBits() & StatusBanner::HqRendering);
  EXPECT_EQ(statusText(), "Sequence aborted on frame 2 of 5");
}

TEST_F(MainWindowControlsTest, VideoSaveDialog) {
  struct VideoRow {
    int container;
    const char* filter;
  };
  const VideoRow rows[] = {{0, "MP4 (*.mp4);;Matroska (*.mkv)"}, {2, "MP4 (*.mp4)"}, {4, "Matroska (*.mkv)"}};
  TirselMainWindow& w = makeControlsWindow();
  for (const VideoRow& row : rows) {
    // Emptied for each row so that exactly one dialog is counted and index 0 is the one just
    // opened. No answer has been queued yet, so each dialog acts as cancelled and the chosen name
    // comes back empty.
    dialogs.clear();
    EXPECT_EQ(w.chooseVideoSaveFile(row.container), "");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, "Save Video");
    EXPECT_EQ(dialogs[0].filter, row.filter);
  }
  // A cancelled dialog keeps the folder; a chosen name stores its own.
  EXPECT_EQ(w.dialogLocations().saveVideo, "");
  // The stored location is the folder of the chosen file: clips/take.mp4 leaves clips behind, and
  // the next dialog opens there.
  fileAnswers.push_back(files.filePath("clips/take.mp4"));
  w.chooseVideoSaveFile(2);
  EXPECT_EQ(w.dialogLocations().saveVideo, files.filePath("clips"));
  w.chooseVideoSaveFile(2);
  EXPECT_EQ(dialogs.back().folder, files.filePath("clips"));
}

TEST_F(MainWindowControlsTest, TheAnimationBarSitsUnderTheViewportAndRecordsItsSteps) {
  EXPECT_EQ(makeControlsWindow().animationControls(), nullptr);

  host.animation = &animation;
  TirselMainWindow& w = makeControlsWindow();
  ASSERT_NE(w.animationControls(), nullptr);
  w.show();
  AnimationBar* bar = w.animationControls();
  EXPECT_TRUE(bar->isVisible());
  // The bar and the viewport frame may have different parents, so both positions are mapped to the
  // window before they are compared. The bar's top must lie at or below the frame's bottom edge.
  EXPECT_GE(bar->mapTo(&w, QPoint(0, 0)).y(), w.viewportFrame()->mapTo(&w, QPoint(0, 0)).y() + w.viewportFrame()->height());
  EXPECT_DOUBLE_EQ(bar->fpsBox()->value(), 30.0);

  // A change in the bar's own box is an edit by the user: it is written to the playback and
  // recorded as one undo step. Values that syncAnimationControls() reads from the playback must
  // not be recorded.
  bar->speedBox()->setValue(2.0);
  EXPECT_DOUBLE_EQ(animation.speedValue, 2.0);
  EXPECT_EQ(calls.undoSteps, std::vector<std::string>{"Playback speed changed"});
}

TEST_F(MainWindowControlsTest, AnimationControlsFollowThePlayback) {
  host.animation = &animation;
  TirselMainWindow& w = makeControlsWindow();
  AnimationBar* bar = w.animationControls();
  // The action follows the setting (a toggle of its own would be the
  // user's, with its message).
  host.scene.setCamCollisionsUI(true);
  ASSERT_TRUE(controls.collision->isChecked());
  animation.speedValue = 0.5;
  animation.loopingValue = true;

  // Copies speed and looping from the playback into the bar and shows it as playing. While it
  // plays, camera collisions are switched off and their action is disabled, without a status
  // message.
  w.syncAnimationControls(true);
  EXPECT_DOUBLE_EQ(bar->speedBox()->value(), 0.5);
  // Taken from the animation, not an edit of it.
  EXPECT_TRUE(calls.undoSteps.empty());
  EXPECT_TRUE(bar->loopAction()->isChecked());
  EXPECT_TRUE(bar->playAction()->isChecked());
  EXPECT_EQ(bar->playAction()->text(), "Pause");
  EXPECT_FALSE(host.scene.camCollisionsUI());
  EXPECT_FALSE(controls.collision->isEnabled());
  EXPECT_EQ(statusText(), "");

  // Stopping makes the collision action available again. Whether collisions themselves return to
  // their earlier state is not expected either way here.
  w.syncAnimationControls(false);
  EXPECT_FALSE(bar->playAction()->isChecked());
  EXPECT_TRUE(controls.collision->isEnabled());
}

TEST_F(MainWindowControlsTest, PrevizRecordingChecksItsConditionsInOrder) {
  struct PrevizRow {
    int denoiser;
    int frames;
    bool dynamicTextures;
    QMessageBox::StandardButton answer;
    const char* boxTitle;  // empty: no box
    bool starts;
  };
  // Rows three and four differ only in the answer to the box: Cancel prevents the recording and
  // Yes lets it start. The last row meets every condition and starts without a box.
  const PrevizRow rows[] = {
      // The denoiser is checked before the animation, which is empty here.
      {0, 1, true, QMessageBox::NoButton, "Incompatible settings", false},
      {6, 1, false, QMessageBox::NoButton, "No animation", false},
      {5, 100, true, QMessageBox::Cancel, "Incompatible settings", false},
      {5, 100, true, QMessageBox::Yes, "Incompatible settings", true},
      {6, 100, false, QMessageBox::NoButton, "", true},
  };
  host.animation = &animation;
  for (const PrevizRow& row : rows) {
    // A window for each row keeps a capture bit set by one row from showing in the next. The
    // fixture's records outlive the window, so boxes and previzStarts are reset by hand.
    TirselMainWindow& w = makeControlsWindow();
    boxes.clear();
    calls.previzStarts = 0;
    props.setDenoiserChoice(row.denoiser);
    animation.frames = row.frames;
    host.dynamicTextures = row.dynamicTextures;
    // Replaces the whole queue instead of adding to it, because a row that opens no box leaves its
    // answer unused.
    boxAnswers = {row.answer};
    w.onRecordAnimPreviz();
    // Puts the row's numbers into a failure message: denoiser 5 with 100 frames reads 5100.
    SCOPED_TRACE(row.denoiser * 1000 + row.frames);
    if (*row.boxTitle == 0) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].title, row.boxTitle);
    }
    EXPECT_EQ(calls.previzStarts, row.starts ? 1 : 0);
    EXPECT_EQ(bool(bannerBits() & StatusBanner::ViewportCapture), row.starts);
    if (row.starts) {
      EXPECT_EQ(statusText(), "Recording previz video...");
    }
  }
}

TEST_F(MainWindowControlsTest, PauseActionAndFilterActions) {
  makeControlsWindow();
  controls.pause->trigger();
  EXPECT_EQ(calls.pauses, std::vector<int>{1});
  EXPECT_EQ(statusText(), "Rendering paused");
  controls.pause->trigger();
  EXPECT_EQ(calls.pauses, (std::vector<int>{1, 0}));

  // The filter is already 2 when its action is triggered, so nothing is reported. Triggering 4 is
  // a real change and is passed on once.
  props.setResolutionFilter(2);
  controls.resolutionFilterActions[2]->trigger();
  EXPECT_TRUE(calls.resolutionFilters.empty());
  controls.resolutionFilterActions[4]->trigger();
  EXPECT_EQ(calls.resolutionFilters, std::vector<int>{4});
}

TEST_F(MainWindowControlsTest, OnlyTheBeautyViewIsDenoised) {
  TirselMainWindow& w = makeControlsWindow();
  const RenderSettingsWidgets& r = w.panelWidgets().renderSettings;
  host.denoiser = 0.7;
  // Index 2 is Z-Depth. Leaving Beauty remembers the amount of 0.7, sets the host's amount to 0
  // and disables the denoiser controls.
  r.viewMode->setCurrentIndex(2);
  EXPECT_DOUBLE_EQ(host.denoiser, 0.0);
  EXPECT_FALSE(r.denoiserControls[0]->isEnabled());
  EXPECT_EQ(r.denoiserControls[2]->toolTip(), "Denoiser can only be used in Beauty view mode");
  // A second non-beauty view keeps what the first switch remembered.
  host.denoiser = 0.2;
  // Going from one non-Beauty view to another must not store the amount again, or 0.2 would
  // replace the remembered 0.7. The return to index 0 then restores 0.7.
  r.viewMode->setCurrentIndex(1);
  r.viewMode->setCurrentIndex(0);
  EXPECT_DOUBLE_EQ(host.denoiser, 0.7);
  EXPECT_TRUE(r.denoiserControls[1]->isEnabled());
  EXPECT_EQ(r.denoiserControls[1]->toolTip(), "Denoiser amount");
  EXPECT_EQ(calls.renderElements, (std::vector<int>{2, 8, 0}));
}

TEST_F(MainWindowControlsTest, UpscalingControlsFollowTheDenoiser) {
  TirselMainWindow& w = makeControlsWindow();
  const RenderSettingsWidgets& r = w.panelWidgets().renderSettings;
  struct UpscaleRow {
    int choice;
    bool upscale, dlss, separator;
  };
  // The separator is shown when either control beside it is: choices 0, 5 and 6 show one of them,
  // and choice 3 shows neither. QAction::isVisible() reports the action's own flag, so the window
  // need not be shown.
  for (const UpscaleRow& row : {UpscaleRow{0, true, false, true}, UpscaleRow{5, false, true, true},
                                UpscaleRow{3, false, false, false}, UpscaleRow{6, false, true, true}}) {
    props.setDenoiserChoice(row.choice);
    EXPECT_EQ(r.upscaleInteractive->isVisible(), row.upscale) << row.choice;
    EXPECT_EQ(r.dlssPreset->isVisible(), row.dlss) << row.choice;
    EXPECT_EQ(r.upscaleSeparator->isVisible(), row.separator) << row.choice;
  }
}

// The text every live DLSS slider shows.
std::vector<QString> dlssTexts(const TirselDlssAction& action) {
  std::vector<QString> texts;
  for (const TirselEnumSlider* slider : action.liveSliders()) texts.push_back(slider->valueLabel->text());
  return texts;
}

TEST_F(MainWindowControlsTest, DlssSlidersFollowTheDenoiserAndThePreset) {
  TirselMainWindow& w = makeControlsWindow();
  TirselDlssAction& dlss = *w.panelWidgets().renderSettings.dlssPreset;
  ASSERT_EQ(dlss.liveSliders().size(), 2);
  props.setDenoiserChoice(5);
  // This pointer is used across the denoiser changes below, which relies on the sliders being
  // refilled in place and not created anew.
  TirselEnumSlider* first = *dlss.liveSliders().begin();
  // Slider positions are indices into the choices on offer and not preset values. Denoiser 5
  // offers four, so the maximum is 3 and position 2 is preset 2. Denoiser 6 offers two, so the
  // maximum is 1 and position 1 is preset 5.
  EXPECT_EQ(first->slider->maximum(), 3);
  const std::vector<QString> quality(2, QStringLiteral("Quality (2.25X)"));
  first->slider->setValue(2);
  EXPECT_EQ(props.upscaleDlssPreset(), 2);
  EXPECT_EQ(dlssTexts(dlss), quality);
  // Denoiser 6 has no "Quality": the sliders fall back to the first preset.
  props.setDenoiserChoice(6);
  EXPECT_EQ(first->slider->maximum(), 1);
  EXPECT_EQ(props.upscaleDlssPreset(), 0);
  EXPECT_EQ(dlssTexts(dlss), std::vector<QString>(2, QStringLiteral("Performance (4X)")));
  first->slider->setValue(1);
  EXPECT_EQ(props.upscaleDlssPreset(), 5);
  // Both denoisers offer preset 5, so the change back keeps it, whereas preset 2 was lost on the
  // way to denoiser 6.
  props.setDenoiserChoice(5);
  EXPECT_EQ(props.upscaleDlssPreset(), 5);
  EXPECT_EQ(dlssTexts(dlss), std::vector<QString>(2, QStringLiteral("DLAA (1X)")));
  // A preset set elsewhere moves every slider; one no slider offers leaves them.
  props.setUpscaleDlssPreset(2);
  EXPECT_EQ(dlssTexts(dlss), quality);
  props.setUpscaleDlssPreset(7);
  EXPECT_EQ(dlssTexts(dlss), quality);
  // Hidden, the sliders write nothing.
  props.setUpscaleDlssPreset(0);
  props.setDenoiserChoice(1);
  EXPECT_FALSE(dlss.isVisible());
  first->slider->setValue(1);
  EXPECT_EQ(props.upscaleDlssPreset(), 0);
}

// Two containers whose sliders both lose their preset in a rebuild: both
// move to the first preset, and the action asks for it once.
TEST_F(MainWindowControlsTest, ADlssRebuildAnnouncesTheFallbackPresetOnce) {
  // This local hides the fixture's window of the same name; no main window takes part. It is
  // declared before the action because it is the action's parent: the action is then destroyed
  // first and leaves the parent's child list, so the parent never tries to delete an object on the
  // stack.
  QWidget window;
  TirselDlssAction dlss(&window, QSize(16, 16));
  for (const TirselDlssAction::Choice& choice : TirselDlssAction::choicesFor(5)) dlss.addChoice(choice.text, choice.value);
  for (int bar = 0; bar < 2; ++bar) (new QToolBar(&window))->addAction(&dlss);
  ASSERT_EQ(dlss.liveSliders().size(), 2);
  // Set before the connection is made, so this choice does not appear in writes and whatever is
  // recorded comes from the rebuild.
  dlss.setCurrentValue(2);
  std::vector<DlssPresetValue> writes;
  QObject::connect(&dlss, &TirselDlssAction::presetChosen, &window,
                   [&writes](DlssPresetValue preset) { writes.push_back(preset); });
  // The list for denoiser 6 no longer contains preset 2, which both sliders show. Each has to move
  // to Performance, but announcing it per slider would put two entries in writes.
  dlss.clearChoices();
  for (const TirselDlssAction::Choice& choice : TirselDlssAction::choicesFor(6)) dlss.addChoice(choice.text, choice.value);
  dlss.refreshWidgets();
  EXPECT_EQ(writes, std::vector{DlssPresetValue::Performance});
  EXPECT_EQ(dlssTexts(dlss), std::vector<QString>(2, QStringLiteral("Performance (4X)")));
  // A rebuild that keeps the preset asks for nothing.
  dlss.refreshWidgets();
  EXPECT_EQ(writes, std::vector{DlssPresetValue::Performance});
}

TEST_F(MainWindowControlsTest, ColorCorrectionsComeBackAsTheyWere) {
  TirselMainWindow& w = makeControlsWindow();
  const ColorCorrectionWidgets& cc = w.panelWidgets().colorCorrections;
  const QList<QGroupBox*> boxes = cc.page->findChildren<QGroupBox*>();
  ASSERT_EQ(boxes.size(), 3);
  boxes[1]->setChecked(false);
  std::vector<bool> toggled;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&w, &TirselMainWindow::colorCorrectionsToggled, &scope,
                   [&toggled](bool on) { toggled.push_back(on); });

  // Switching off unchecks all three boxes, and switching on restores what each one was before.
  // With Curves unchecked by hand above, Levels and Color balance return and Curves stays off.
  cc.toggle->trigger();
  EXPECT_FALSE(cc.toggle->isChecked());
  for (QGroupBox* box : boxes) EXPECT_FALSE(box->isChecked()) << box->title().toStdString();
  EXPECT_FALSE(cc.exposureBias->isEnabled());
  EXPECT_EQ(cc.exposureBias->toolTip(), "Enable color corrections to turn this slider on.");

  cc.toggle->trigger();
  EXPECT_TRUE(boxes[0]->isChecked());
  EXPECT_FALSE(boxes[1]->isChecked());
  EXPECT_TRUE(boxes[2]->isChecked());
  // Without the exposure applied the slider stays off.
  EXPECT_FALSE(cc.exposureBias->isEnabled());
  // Only the first and last signals are compared, so the test does not fix how many are sent when
  // the boxes change along with the toggle.
  EXPECT_EQ(toggled.front(), false);
  EXPECT_EQ(toggled.back(), true);
}

TEST_F(MainWindowControlsTest, OneBoxSwitchedOnBringsTheCorrectionsBack) {
  TirselMainWindow& w = makeControlsWindow();
  const ColorCorrectionWidgets& cc = w.panelWidgets().colorCorrections;
  const QList<QGroupBox*> boxes = cc.page->findChildren<QGroupBox*>();
  host.exposure = true;
  // All three boxes are checked at this point, and that is what gets remembered. Checking one of
  // them again therefore brings back the other two as well, and the exposure slider is enabled
  // because the host now applies the exposure.
  w.onToggleColorCorrections(false);
  // Switching one box on while the corrections are off turns them on.
  boxes[2]->setChecked(true);
  EXPECT_TRUE(cc.toggle->isChecked());
  EXPECT_TRUE(boxes[0]->isChecked());
  EXPECT_TRUE(boxes[1]->isChecked());
  EXPECT_TRUE(cc.exposureBias->isEnabled());
  EXPECT_EQ(cc.exposureBias->toolTip(), "");

  // A box the user switches off stays off when the corrections come back.
  boxes[0]->setChecked(false);
  // Switching off unchecks the boxes from code. Those changes must be kept apart from the user's
  // own, or every box would be remembered as off and none would return.
  w.onToggleColorCorrections(false);
  w.onToggleColorCorrections(true);
  EXPECT_FALSE(boxes[0]->isChecked());
  EXPECT_TRUE(boxes[1]->isChecked());
}

TEST_F(MainWindowControlsTest, ToneRangeRows) {
  TirselMainWindow& w = makeControlsWindow();
  w.show();
  const ColorCorrectionWidgets& cc = w.panelWidgets().colorCorrections;
  // The second argument picks the set of rows to show: 2 shows rangeRows[2] and hides the others
  // checked here. Each set holds three labels, and looking at one of them stands for the set.
  w.showColorBalanceRange(true, 2);
  EXPECT_TRUE(cc.rangeSwitch->isVisible());
  EXPECT_TRUE(cc.rangeRows[2][1]->isVisible());
  EXPECT_FALSE(cc.rangeRows[0][1]->isVisible());
  w.showColorBalanceRange(false, -1);
  EXPECT_FALSE(cc.rangeRows[2][0]->isVisible());
  EXPECT_FALSE(cc.rangeSwitch->isVisible());
  // With -1 no set is named, so the last one shown, 2, comes back. The call with false above hid
  // its rows without forgetting the choice.
  w.showColorBalanceRange(true, -1);
  EXPECT_TRUE(cc.rangeRows[2][0]->isVisible());
  EXPECT_FALSE(cc.rangeRows[3][0]->isVisible());
}

TEST_F(MainWindowControlsTest, ToolActionsWriteTheCurrentTool) {
  makeControlsWindow();
  // Gives the enabled states in the order snap, coordinate space, view filters. Moving allows all
  // three, selecting only the view filters, and picking a focus point or having no tool allows
  // none.
  const auto usable = [this] {
    return std::array{controls.snap->isEnabled(), controls.coordinateSpace->isEnabled(),
                      controls.openViewFilters->isEnabled()};
  };
  controls.move->trigger();
  EXPECT_EQ(props.currentTool(), 2);
  EXPECT_EQ(usable(), (std::array{true, true, true}));

  // Without a tool they stay in their bars, unusable.
  controls.move->trigger();
  EXPECT_EQ(props.currentTool(), 0);
  EXPECT_EQ(usable(), (std::array{false, false, false}));
  controls.select->trigger();
  EXPECT_EQ(usable(), (std::array{false, false, true}));
  controls.pickFocus->trigger();
  EXPECT_EQ(usable(), (std::array{false, false, false}));
  for (QAction* action : {controls.snap, controls.coordinateSpace, controls.openViewFilters})
    EXPECT_TRUE(action->isVisible()) << action->text().toStdString();
}

// The tool and navigation actions are the window's actions of their
// shortcut commands and carry the keys bound to them.
TEST_F(MainWindowControlsTest, TheToolActionsTakeTheirShortcutCommandsKeys) {
  TirselMainWindow& w = makeControlsWindow();
  w.finishInitialization();
  struct CommandCase {
    int id;
    QAction* action;
    const char* key;
  };
  for (const CommandCase& c : {CommandCase{23, controls.select, "Q"}, CommandCase{24, controls.selectGroup, "Shift+Q"},
                               CommandCase{25, controls.move, "W"}, CommandCase{26, controls.rotate, "E"},
                               CommandCase{27, controls.scale, "R"}, CommandCase{28, controls.snap, "S"},
                               CommandCase{29, controls.pickFocus, "T"}, CommandCase{17, controls.collision, "C"},
                               CommandCase{7, w.panelWidgets().navigation.freeLook, "`"}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(w.commandAction(c.id), c.action);
    // The bound key is parsed from its portable form, but the tool tip shows the platform's own
    // spelling, which on macOS uses symbols for modifiers. Comparing with the portable text would
    // fail there.
    const QKeySequence key = QKeySequence::fromString(QString::fromLatin1(c.key), QKeySequence::PortableText);
    EXPECT_EQ(c.action->shortcut(), key);
    EXPECT_TRUE(c.action->toolTip().endsWith(" [" + key.toString(QKeySequence::NativeText) + "]"))
        << c.action->toolTip().toStdString();
  }
  // "Move Pivot" has no command of its own.
  EXPECT_TRUE(controls.movePivot->shortcut().isEmpty());
}

TEST_F(MainWindowControlsTest, SelectGroupKeepsTheSelectTool) {
  makeControlsWindow();
  controls.select->trigger();
  EXPECT_EQ(props.currentTool(), 1);
  EXPECT_FALSE(props.toolGroupSelect());
  // Both select actions stand for tool 1 and differ in the group setting. Triggering the other one
  // switches that setting and keeps the tool, unlike a second trigger of the same action, which
  // for Move ends at tool 0.
  controls.selectGroup->trigger();
  EXPECT_EQ(props.currentTool(), 1);
  EXPECT_TRUE(props.toolGroupSelect());
  EXPECT_EQ(controls.selectButton->defaultAction(), controls.selectGroup);
  EXPECT_TRUE(controls.selectGroup->isChecked());
}

TEST_F(MainWindowControlsTest, CoordinateSpace) {
  makeControlsWindow();
  // The action is not checkable, so each trigger flips the setting and the action's tool tip, text
  // and icon describe the space now in use.
  controls.coordinateSpace->trigger();
  EXPECT_TRUE(props.useLocalSpace());
  EXPECT_EQ(controls.coordinateSpace->toolTip(), "Local space");
  EXPECT_EQ(controls.coordinateSpace->text(), "Local space");
  EXPECT_EQ(controls.coordinateSpace->property(kIconPathProperty).toString(),
            ":/res/icons/coordinates_local_icon.svg");
  controls.coordinateSpace->trigger();
  EXPECT_FALSE(props.useLocalSpace());
  EXPECT_EQ(controls.coordinateSpace->toolTip(), "World space");
  EXPECT_EQ(controls.coordinateSpace->text(), "World space");

  // From elsewhere: shown, not written back.
  int writes = 0;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&props, &AppProps::useLocalSpaceChanged, &scope, [&writes] { ++writes; });
  props.setUseLocalSpace(true);
  EXPECT_EQ(writes, 1);
  EXPECT_TRUE(controls.coordinateSpace->property("local").toBool());
  EXPECT_EQ(controls.coordinateSpace->toolTip(), "Local space");
  EXPECT_EQ(controls.coordinateSpace->text(), "World space");
}

TEST_F(MainWindowControlsTest, AdvancedCameraGroupsFoldInPlaceWithoutDialogs) {
  TirselMainWindow& w = makeControlsWindow();
  w.show();
  const AdvancedCameraGroup& exposure = w.panelWidgets().advancedCamera[2];
  // The dialog setting is left off here, so the toggle shows and hides the group box in place and
  // the dialog stays closed. isHidden() reads the box's own hidden flag, whatever its parents do.
  exposure.groupBox->hide();
  w.toggleAdvancedCameraOptions(exposure.dialog, exposure.groupBox, exposure.button);
  EXPECT_FALSE(exposure.groupBox->isHidden());
  EXPECT_FALSE(exposure.dialog->isVisible());
  w.toggleAdvancedCameraOptions(exposure.dialog, exposure.groupBox, exposure.button);
  EXPECT_TRUE(exposure.groupBox->isHidden());

  // Page 0 is not the camera page, yet the button stays checked: leaving the page clears the
  // buttons only when the groups open as dialogs.
  exposure.button->setChecked(true);
  w.onOptionTabChanged(0);
  EXPECT_TRUE(exposure.button->isChecked());
}

TEST_F(MainWindowControlsTest, AdvancedCameraDialogsStackBesideTheirButtons) {
  props.setAdvCamParamsDialogs(true);
  TirselMainWindow& w = makeControlsWindow();
  w.move(100, 100);
  w.show();
  const AdvancedCameraGroups& groups = w.panelWidgets().advancedCamera;
  // The order of opening makes the stack: the first dialog goes beside its button and each later
  // one 6 pixels below the frame of the one before. A frame 120 high with its top at 300 puts the
  // next at 426. Frame geometry is used so that window borders do not overlap.
  for (size_t i : {0u, 1u, 2u}) w.toggleAdvancedCameraOptions(groups[i].dialog, groups[i].groupBox, groups[i].button);

  const QWidget& button = *groups[0].button;
  const QPoint buttonAt = button.mapToGlobal(QPoint(0, 0));
  const QRect first = groups[0].dialog->frameGeometry();
  EXPECT_EQ(first.topLeft(), QPoint(buttonAt.x() + button.width() + 5, buttonAt.y()));
  for (size_t i : {1u, 2u}) {
    const QRect above = groups[i - 1].dialog->frameGeometry();
    const QRect below = groups[i].dialog->frameGeometry();
    EXPECT_EQ(below.left(), above.left()) << i;
    EXPECT_EQ(below.top(), above.top() + above.height() + 6) << i;
    EXPECT_TRUE(groups[i].groupBox->isVisible()) << i;
  }

  // The button of an open dialog closes it; leaving the page clicks every
  // checked button.
  w.toggleAdvancedCameraOptions(groups[1].dialog, groups[1].groupBox, groups[1].button);
  EXPECT_FALSE(groups[1].dialog->isVisible());
  groups[0].button->setChecked(true);
  // This group's dialog was never opened, so the check below shows that leaving the page goes by
  // the checked buttons and not by the open dialogs.
  groups[3].button->setChecked(true);
  w.onOptionTabChanged(1);
  EXPECT_TRUE(groups[0].button->isChecked());
  w.onOptionTabChanged(3);
  EXPECT_FALSE(groups[0].button->isChecked());
  EXPECT_FALSE(groups[3].button->isChecked());
}

TEST_F(MainWindowControlsTest, AutoUpdateFollowsItsSetting) {
  TirselMainWindow& w = makeControlsWindow();
  // Shortcut command 34 is the auto-update action.
  QAction* autoUpdate = w.commandAction(34);
  ASSERT_NE(autoUpdate, nullptr);
  w.onAutoUpdateAnimChange(false);
  EXPECT_FALSE(autoUpdate->isChecked());
  // Blocked: the scene setting is not written back.
  EXPECT_TRUE(host.scene.autoUpdateDynamicObjects());
}

TEST(UnitSuffixTest, SuffixesByMetresPerUnit) {
  // The last two rows bracket the tolerance around a known scale: 0.0100005 is off by 0.005
  // percent and still counts as centimetres, while 0.010002 is off by 0.02 percent and gets no
  // suffix. A scale that matches no unit, such as 0.5, gives an empty suffix.
  const std::pair<double, const char*> rows[] = {{0.001, " mm"}, {0.01, " cm"},     {0.0254, " \""},
                                                 {0.1, " dm"},    {0.3048, " '"},    {1.0, " m"},
                                                 {1000.0, " km"}, {1609.344, " mi"}, {0.5, ""},
                                                 {0.0100005, " cm"}, {0.010002, ""}};
  for (const auto& [scale, suffix] : rows) EXPECT_EQ(unitSuffixForMetersScale(scale).toStdString(), suffix) << scale;
}

TEST_F(MainWindowControlsTest, LengthFieldsFollowTheScenesUnit) {
  TirselMainWindow& w = makeControlsWindow();
  const MainWindowPanelWidgets& panels = w.panelWidgets();
  host.scene.setRenderMetersScale(0.0254);
  EXPECT_EQ(panels.snapping.translateFields[1]->suffix(), " \"");
  EXPECT_EQ(panels.snapping.translateValue->suffix(), " \"");
  EXPECT_EQ(panels.transformPanel.groups[0].values[2]->suffix(), " \"");
  // Angles and scales have no unit.
  EXPECT_EQ(panels.transformPanel.groups[2].values[0]->suffix(), "");
  // The limits are fixed lengths in metres converted to scene units: 0.01 / 0.0254 = 0.3937 for
  // the minimum and 0.1 / 0.0254 = 3.937 for the step. The distance also reads 0.3937, because a
  // spin box raises a value below its new minimum.
  EXPECT_NEAR(panels.placeLights.distance->minimum(), 0.3937, 1e-4);
  EXPECT_NEAR(panels.placeLights.distance->value(), 0.3937, 1e-4);
  EXPECT_NEAR(panels.placeDecals.snapDistance->singleStep(), 3.937, 1e-3);
  EXPECT_NEAR(panels.placeDecals.snapDistance->minimum(), 0.3937, 1e-4);

  // A scale with no matching unit has to clear the inch mark; keeping the old suffix would label
  // the lengths wrongly.
  host.scene.setRenderMetersScale(0.5);
  EXPECT_EQ(panels.snapping.translateFields[1]->suffix(), "");
  EXPECT_EQ(panels.placeLights.distance->suffix(), "");
}

TEST_F(MainWindowControlsTest, TheObjectsPageShowsTheSelectionsTransformAndAnEditReachesTheApplication) {
  TirselMainWindow& w = makeControlsWindow();
  const TransformPanelWidgets& panel = w.panelWidgets().transformPanel;
  ASSERT_NE(panel.groups[0].values[0], nullptr);
  EXPECT_TRUE(w.panelWidgets().objectsPage->isAncestorOf(panel.groups[0].box));
  w.updateTransformPanel(1, {1.5f, 2.0f, 3.0f}, {0.0f, 45.0f, 0.0f}, {1.0f, 1.0f, 2.0f}, {0.0f, 0.0f, 0.0f}, false);
  EXPECT_DOUBLE_EQ(panel.groups[0].values[0]->value(), 1.5);
  EXPECT_DOUBLE_EQ(panel.groups[1].values[1]->value(), 45.0);
  // The tool dialogs show the same readout.
  const TransformPanelWidgets& dialogs = w.panelWidgets().toolDialogs.fields;
  ASSERT_NE(dialogs.groups[0].values[0], nullptr);
  EXPECT_DOUBLE_EQ(dialogs.groups[0].values[0]->value(), 1.5);
  EXPECT_DOUBLE_EQ(dialogs.groups[2].values[2]->value(), 2.0);
  // Filling the fields from the selection must not count as an edit, or showing an object would
  // send its own values back to the application.
  EXPECT_TRUE(calls.manipulation.empty());

  // A change in the field itself is an edit and arrives as one complete manipulation, with its
  // begin and finish around the new value.
  panel.groups[0].values[0]->setValue(4.0);
  EXPECT_EQ(calls.manipulation, (std::vector<QString>{"begin", "0 0 4", "finish"}));

  // A closed scene leaves nothing selected in the panel.
  w.clearSceneUi();
  // The window is never shown in this test, so isVisible() would be false in any case.
  // isVisibleTo() asks whether the label would appear if its parent were shown.
  EXPECT_TRUE(panel.emptySelection->isVisibleTo(panel.groups[0].box->parentWidget()));
  EXPECT_TRUE(panel.groups[0].values[0]->isHidden());
  EXPECT_TRUE(dialogs.groups[0].values[0]->isHidden());
}

}  // namespace

TEST_F(MainWindowControlsTest, EveryIconTheControlsShowIsAResource) {
  TirselMainWindow& w = makeControlsWindow();
  QStringList missing;
  // Gathers every path that does not exist, each once, so that one failure lists them all.
  // QFile::exists() also resolves the resource paths that begin with a colon.
  const auto collect = [&] {
    for (const QObject* object : w.findChildren<QObject*>()) {
      const QString path = object->property(kIconPathProperty).toString();
      if (!path.isEmpty() && !QFile::exists(path) && !missing.contains(path)) missing << path;
    }
  };
  // The property holds only the icon in use, so the widgets are searched once in each state; a
  // single pass would miss the other pause icon.
  for (const int paused : {1, 0}) {  // the pause control swaps its icon
    w.setPaused(paused);
    collect();
  }
  EXPECT_TRUE(missing.empty()) << missing.join(QLatin1Char(' ')).toStdString();
}
