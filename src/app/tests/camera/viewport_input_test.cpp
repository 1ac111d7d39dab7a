// Keys, mouse buttons and focus changes sent to the viewport widget: the
// walk keys reach the renderer only during navigation, the same letters
// pick tools outside it, right-mouse navigation, focus drags with undo,
// the click's selection mode and the pause on focus loss, the viewport's
// or the whole program's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTest>
#include <QToolBar>

#include <array>
#include <vector>

#include "app/navigation/viewport_input.h"
#include "app_fixture.h"
#include "gui/panels/status/status_strip.h"
#include "gui/main_window/tirsel_main_window.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// Records the held walk keys and the manipulator's mouse steps.
struct InputRecordingRenderer : FakeRenderer {
  using FakeRenderer::FakeRenderer;
  void setCameraMotionKeys(uint32_t bits, bool pressed) override { motion = pressed ? motion | bits : motion & ~bits; }
  void setCameraPanKey(uint32_t bit, bool pressed) override { pan = pressed ? pan | bit : pan & ~bit; }
  void clearCameraMotionKeys() override {
    motion = 0;
    pan = 0;
    ++clears;
  }
  struct Pick {
    int x, y;
    bool down;
    int mode;
  };
  SelectionChange updateViewportSelection(int x, int y, bool buttonDown, int selectionMode) override {
    picks.push_back({x, y, buttonDown, selectionMode});
    return {};
  }
  void setManipulatorModifiers(bool placementDrag, bool alignToSurface) override {
    modifiers.emplace_back(placementDrag, alignToSurface);
  }
  // An orbit moves the camera sideways by its yaw.
  void orbitCamera(float yaw, float, const KUtils::Vector&) override { cameraPose.transform.offset.x += yaw; }
  uint32_t motion = 0;
  uint32_t pan = 0;
  int clears = 0;
  std::vector<Pick> picks;
  std::vector<std::pair<bool, bool>> modifiers;
};

class ViewportInputTest : public AppTest {
 protected:
  // A headless application: its window shows only the viewport.
  TirselApp& makeInputApp() {
    auto made = std::make_unique<InputRecordingRenderer>(calls);
    renderer = made.get();
    makeAppOn(std::move(made));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* found = dynamic_cast<TirselMainWindow*>(widget)) window = found;
    }
    EXPECT_NE(window, nullptr);
    viewport = window->viewport();
    EXPECT_NE(viewport, nullptr);
    viewport->resize(640, 360);
    return *app;
  }

  void key(QEvent::Type type, int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           quint32 nativeKey = 0) {
    QKeyEvent event(type, keyCode, modifiers, 0, nativeKey, 0);
    QCoreApplication::sendEvent(viewport, &event);
  }
  void press(int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    key(QEvent::KeyPress, keyCode, modifiers);
  }
  void release(int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    key(QEvent::KeyRelease, keyCode, modifiers);
  }
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, modifiers);
    QCoreApplication::sendEvent(viewport, &event);
  }
  void focus(QEvent::Type type) {
    QFocusEvent event(type);
    QCoreApplication::sendEvent(viewport, &event);
  }

  InputRecordingRenderer* renderer = nullptr;
  TirselMainWindow* window = nullptr;
  QWidget* viewport = nullptr;
};

}  // namespace

TEST_F(ViewportInputTest, WMovesForwardDuringRightMouseNavigationAndPicksTheTranslateToolOutsideIt) {
  TirselApp& application = makeInputApp();
  press(Qt::Key_W);
  EXPECT_EQ(application.appProps().currentTool(), 2);
  EXPECT_EQ(renderer->motion, 0u);
  release(Qt::Key_W);
  application.appProps().setCurrentTool(0);

  mouse(QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton);
  struct FlyKey {
    int key;
    uint32_t motion;
    uint32_t pan;
  };
  for (const FlyKey& c : {FlyKey{Qt::Key_W, 4, 0}, FlyKey{Qt::Key_S, 8, 0}, FlyKey{Qt::Key_A, 2, 0},
                          FlyKey{Qt::Key_D, 1, 0}, FlyKey{Qt::Key_E, 0x10, 0}, FlyKey{Qt::Key_Q, 0x20, 0},
                          FlyKey{Qt::Key_Up, 0, 4}, FlyKey{Qt::Key_Down, 0, 8}, FlyKey{Qt::Key_Left, 0, 2},
                          FlyKey{Qt::Key_Right, 0, 1}}) {
    SCOPED_TRACE(c.key);
    press(c.key);
    EXPECT_EQ(renderer->motion, c.motion);
    EXPECT_EQ(renderer->pan, c.pan);
    release(c.key);
    EXPECT_EQ(renderer->motion, 0u);
    EXPECT_EQ(renderer->pan, 0u);
  }
  // No tool changed while flying; the animation does not lock it.
  EXPECT_EQ(application.appProps().currentTool(), 0);
  EXPECT_TRUE(application.isUserInteracting());
}

// Shift alone runs, Ctrl alone ignores collisions, also with another key
// held under them.
TEST_F(ViewportInputTest, AModifierAloneSetsItsBitWhileFlyingAndReleasingItClearsIt) {
  makeInputApp();
  mouse(QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton);
  struct ModifierKey {
    int key;
    Qt::KeyboardModifier modifier;
    uint32_t bit;
  };
  for (const ModifierKey& c : {ModifierKey{Qt::Key_Shift, Qt::ShiftModifier, 0x40},
                               ModifierKey{Qt::Key_Control, Qt::ControlModifier, 0x80}}) {
    SCOPED_TRACE(c.key);
    // A modifier key's event gives its own modifier as it is after the
    // event: made from the state before it, as the window system sends it.
    press(c.key, Qt::NoModifier);
    EXPECT_EQ(renderer->motion, c.bit);
    press(Qt::Key_W, c.modifier);
    EXPECT_EQ(renderer->motion, c.bit | 4);
    release(Qt::Key_W, c.modifier);
    EXPECT_EQ(renderer->motion, c.bit);
    release(c.key, c.modifier);
    EXPECT_EQ(renderer->motion, 0u);
  }
}

// Shift turns surface alignment off while held: the manipulator hears of
// each change once, with the placement drag flag, whichever modifier state
// the Shift key's own events carry.
TEST_F(ViewportInputTest, ShiftTurnsSurfaceAlignmentOffWhileHeldAndTheManipulatorHearsEachChange) {
  makeInputApp();
  using Modifiers = std::vector<std::pair<bool, bool>>;
  press(Qt::Key_Shift, Qt::NoModifier);
  EXPECT_EQ(renderer->modifiers, (Modifiers{{false, false}}));
  press(Qt::Key_A, Qt::ShiftModifier);
  release(Qt::Key_A, Qt::ShiftModifier);
  EXPECT_EQ(renderer->modifiers.size(), 1u);
  release(Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_EQ(renderer->modifiers, (Modifiers{{false, false}, {false, true}}));
  press(Qt::Key_A);
  EXPECT_EQ(renderer->modifiers.size(), 2u);
}

// A walk key still held when right-mouse navigation ends is released with
// it: its own release no longer reaches the walk navigation, and the
// camera would go on moving.
TEST_F(ViewportInputTest, EndingRightMouseNavigationReleasesTheHeldWalkKeys) {
  TirselApp& application = makeInputApp();
  mouse(QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton);
  press(Qt::Key_W);
  ASSERT_EQ(renderer->motion, 4u);
  mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(renderer->motion, 0u);
  release(Qt::Key_W);
  EXPECT_EQ(renderer->motion, 0u);
  EXPECT_EQ(application.currentNavigationPreset(), 0);
}

TEST_F(ViewportInputTest, TheLetterKeysOfANonLatinLayoutUseTheirVirtualKey) {
  TirselApp& application = makeInputApp();
  // Cyrillic "ц" on the key that carries W: its keysym is the Latin w.
  key(QEvent::KeyPress, 0x0446, Qt::NoModifier, 'w');
  EXPECT_EQ(application.appProps().currentTool(), 2);
}

TEST_F(ViewportInputTest, ToolKeysToggleTheirToolAndQWithShiftSelectsGroups) {
  TirselApp& application = makeInputApp();
  struct ToolStep {
    int key;
    Qt::KeyboardModifiers modifiers;
    int tool;
    bool group;
  };
  const std::vector<ToolStep> steps = {
      {Qt::Key_E, Qt::NoModifier, 3, false},   {Qt::Key_E, Qt::NoModifier, 0, false},
      {Qt::Key_R, Qt::NoModifier, 4, false},   {Qt::Key_T, Qt::NoModifier, 9, false},
      {Qt::Key_Q, Qt::ShiftModifier, 1, true}, {Qt::Key_Q, Qt::ShiftModifier, 1, false},
      {Qt::Key_Q, Qt::NoModifier, 0, false},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    press(steps[i].key, steps[i].modifiers);
    EXPECT_EQ(application.appProps().currentTool(), steps[i].tool);
    EXPECT_EQ(application.appProps().toolGroupSelect(), steps[i].group);
  }
}

// Keys typed into the focused viewport of the shown window reach the
// viewport's rules before the tool actions could take them as shortcuts:
// Q leaves group selection with the select tool, Shift+Q toggles group
// selection, and while the left button is down no key changes the tool.
TEST_F(ViewportInputTest, TypedToolKeysFollowTheViewportsRulesRatherThanTheActionsShortcuts) {
  TirselApp& application = makeInputApp();
  // The tool bars, as in the program, so that their actions' shortcuts are live.
  for (QToolBar* bar : window->panelWidgets().toolBars)
    for (QWidget* shown = bar; shown != nullptr && shown != window; shown = shown->parentWidget()) shown->show();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  viewport->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), viewport);
  AppProps& props = application.appProps();
  struct Typed {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool leftButtonDown;
    int tool;
    bool group;
  };
  const QPointF centre(320, 180);
  props.setCurrentTool(1);
  props.setToolGroupSelect(true);
  const std::vector<Typed> steps = {
      {Qt::Key_Q, Qt::NoModifier, false, 0, false},   {Qt::Key_Q, Qt::ShiftModifier, false, 1, true},
      {Qt::Key_Q, Qt::ShiftModifier, false, 1, false}, {Qt::Key_W, Qt::NoModifier, false, 2, false},
      {Qt::Key_Q, Qt::NoModifier, true, 2, false},     {Qt::Key_Q, Qt::ShiftModifier, true, 2, false},
      {Qt::Key_E, Qt::NoModifier, true, 2, false},     {Qt::Key_W, Qt::NoModifier, false, 0, false},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Typed& step = steps[i];
    if (step.leftButtonDown) mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    QTest::keyClick(viewport, static_cast<Qt::Key>(step.key), step.modifiers);
    if (step.leftButtonDown) mouse(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(props.currentTool(), step.tool);
    EXPECT_EQ(props.toolGroupSelect(), step.group);
  }
  // A list that searches as one types keeps the window's actions: with the
  // focus there, W is the Move action's shortcut.
  QListWidget list(window);
  list.addItems({QStringLiteral("Wall"), QStringLiteral("Window")});
  list.show();
  list.setFocus();
  ASSERT_EQ(QApplication::focusWidget(), &list);
  QTest::keyClick(&list, Qt::Key_W);
  EXPECT_EQ(props.currentTool(), 2);
}

// With the tool bars disabled (as a live-link session leaves them), the
// tool keys take no tool; a tool already active is still left by its key.
TEST_F(ViewportInputTest, ToolKeysTakeNoToolWhoseButtonIsDisabled) {
  TirselApp& application = makeInputApp();
  for (QToolBar* bar : window->panelWidgets().toolBars) bar->setEnabled(false);
  for (const int key : {Qt::Key_W, Qt::Key_E, Qt::Key_R, Qt::Key_T, Qt::Key_Q}) {
    press(key);
    EXPECT_EQ(application.appProps().currentTool(), 0) << key;
  }
  application.appProps().setCurrentTool(3);
  press(Qt::Key_E);
  EXPECT_EQ(application.appProps().currentTool(), 0);
  for (QToolBar* bar : window->panelWidgets().toolBars) bar->setEnabled(true);
  press(Qt::Key_E);
  EXPECT_EQ(application.appProps().currentTool(), 3);
}

TEST_F(ViewportInputTest, EscapeLeavesFreeLookThenShowsTheInterfaceThenLeavesATransientToolOrADrag) {
  TirselApp& application = makeInputApp();
  press(Qt::Key_QuoteLeft);  // id 7
  ASSERT_EQ(application.currentNavigationPreset(), -1);
  press(Qt::Key_Escape);
  EXPECT_EQ(application.currentNavigationPreset(), 0);
  application.appProps().setCurrentTool(7);
  // The headless window hides its interface: Escape would show it first.
  press(Qt::Key_Escape);
  EXPECT_EQ(application.appProps().currentTool(), 7);
  window->statusStrip()->show();
  press(Qt::Key_Escape);
  EXPECT_EQ(application.appProps().currentTool(), 0);
  // A lasting tool stays, unless the left button is down.
  application.appProps().setCurrentTool(2);
  press(Qt::Key_Escape);
  EXPECT_EQ(application.appProps().currentTool(), 2);
  mouse(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
  press(Qt::Key_Escape);
  EXPECT_EQ(application.appProps().currentTool(), 0);
}

TEST_F(ViewportInputTest, FlippingTheUpAxisTwiceComesBackAndNamesTheNewAxis) {
  TirselApp& application = makeInputApp();
  press(Qt::Key_Y);
  EXPECT_EQ(application.statusText(), "Up axis flipped. Y is now up.");
  press(Qt::Key_Y);
  EXPECT_EQ(application.statusText(), "Up axis flipped. Z is now up.");
}

// Ctrl+Alt+left drags the focus distance by 0.1 m a pixel, one camera undo
// step each; a distance of zero or less is not applied.
TEST_F(ViewportInputTest, AFocusDragOfTenPixelsAddsOneMetreWithUndo) {
  TirselApp& application = makeInputApp();
  application.sceneProps().setRenderMetersScale(1.0);
  application.sceneProps().setCamFocusDistance(2.0);
  const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier;
  mouse(QEvent::MouseButtonPress, {100, 50}, Qt::LeftButton, Qt::LeftButton, chord);
  mouse(QEvent::MouseMove, {110, 80}, Qt::NoButton, Qt::LeftButton, chord);
  EXPECT_DOUBLE_EQ(application.sceneProps().camFocusDistance(), 3.0);
  // Only horizontal movement counts.
  mouse(QEvent::MouseMove, {110, 20}, Qt::NoButton, Qt::LeftButton, chord);
  EXPECT_DOUBLE_EQ(application.sceneProps().camFocusDistance(), 3.0);
  mouse(QEvent::MouseMove, {70, 20}, Qt::NoButton, Qt::LeftButton, chord);
  EXPECT_DOUBLE_EQ(application.sceneProps().camFocusDistance(), 3.0);
  mouse(QEvent::MouseButtonRelease, {70, 20}, Qt::LeftButton, Qt::NoButton, chord);
  application.onEditUndo(true);
  EXPECT_DOUBLE_EQ(application.sceneProps().camFocusDistance(), 2.0);
  // After the release, moves no longer change the focus.
  mouse(QEvent::MouseMove, {200, 20}, Qt::NoButton, Qt::NoButton);
  EXPECT_DOUBLE_EQ(application.sceneProps().camFocusDistance(), 2.0);
}

TEST_F(ViewportInputTest, SelectionModesFollowTheModifiersAndThePreset) {
  struct ModeCase {
    Qt::KeyboardModifiers modifiers;
    std::array<int, 4> modes;  // presets 0, 1, 2 and one outside them
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;
  for (const ModeCase& c : {ModeCase{Qt::NoModifier, {1, 1, 1, 1}}, ModeCase{ctrl, {3, 4, 3, 1}},
                            ModeCase{alt, {4, 0, 0, 1}}, ModeCase{shift, {2, 2, 2, 1}},
                            ModeCase{ctrl | shift, {2, 3, 4, 1}}, ModeCase{ctrl | alt, {0, 0, 0, 0}},
                            ModeCase{shift | Qt::KeypadModifier, {2, 2, 2, 1}}}) {
    for (int preset = 0; preset < 4; ++preset) {
      EXPECT_EQ(viewportSelectionMode(c.modifiers, preset == 3 ? 7 : preset), c.modes[static_cast<size_t>(preset)])
          << "modifiers " << c.modifiers.toInt() << " preset " << preset;
    }
  }
}

TEST_F(ViewportInputTest, AClickReachesTheManipulatorAtRenderPixelsInItsSelectionMode) {
  TirselApp& application = makeInputApp();
  application.appProps().setNavigationPreset(1);
  const QSize render = application.interactiveResolution();
  mouse(QEvent::MouseButtonPress, {320, 90}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  mouse(QEvent::MouseButtonRelease, {320, 90}, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
  // The press first hovers its own pixel (the moves before it may have been
  // dropped while paused), then presses there.
  ASSERT_EQ(renderer->picks.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(renderer->picks[i].x, render.width() / 2);
    EXPECT_EQ(renderer->picks[i].y, 90 * render.height() / 360);
  }
  EXPECT_FALSE(renderer->picks[0].down);
  EXPECT_TRUE(renderer->picks[1].down);
  EXPECT_FALSE(renderer->picks[2].down);
  // Maya: Ctrl removes.
  EXPECT_EQ(renderer->picks[2].mode, 4);
}

// Focus moving from the viewport to a panel or a list of the program ends
// the viewport's gestures and held keys but goes on rendering, whatever the
// pause setting says: that setting is about other programs.
TEST_F(ViewportInputTest, TheViewportLosingTheFocusEndsNavigationAndReleasesTheKeysWithoutPausing) {
  TirselApp& application = makeInputApp();
  application.appProps().setPauseOnLostFocus(true);
  press(Qt::Key_QuoteLeft);
  press(Qt::Key_D);
  ASSERT_EQ(renderer->motion, 1u);
  focus(QEvent::FocusOut);
  EXPECT_EQ(renderer->motion, 0u);
  EXPECT_EQ(application.currentNavigationPreset(), 0);
  EXPECT_FALSE(application.isUserInteracting());
  EXPECT_EQ(application.currentPauseFlags(), 0);
  const int frames = calls->frames;
  application.updateAndRenderFrame();
  EXPECT_EQ(calls->frames, frames + 1);
}

// Another program taking the focus pauses as a focus loss does, unless the
// user switched that off; coming back resumes. An application object gone
// before the Qt application hears no more of it.
TEST_F(ViewportInputTest, TheProgramLosingTheFocusPausesUntilItComesBack) {
  for (const bool pause : {true, false}) {
    SCOPED_TRACE(pause);
    TirselApp& application = makeInputApp();
    application.appProps().setPauseOnLostFocus(pause);
    press(Qt::Key_QuoteLeft);
    press(Qt::Key_D);
    ASSERT_EQ(renderer->motion, 1u);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(renderer->motion, 0u);
    EXPECT_EQ(application.currentNavigationPreset(), 0);
    const int frames = calls->frames;
    application.updateAndRenderFrame();
    EXPECT_EQ(calls->frames, pause ? frames : frames + 1);
    EXPECT_EQ(application.currentPauseFlags(), pause ? 2 : 0);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(application.currentPauseFlags(), 0);
    application.updateAndRenderFrame();
    EXPECT_GT(calls->frames, frames);
    // A click into the viewport that brings the program back both resumes
    // and picks, before (or without) the activation being reported.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    const size_t picks = renderer->picks.size();
    mouse(QEvent::MouseButtonPress, {320, 90}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(application.currentPauseFlags(), 0);
    ASSERT_EQ(renderer->picks.size(), picks + 2);
    EXPECT_TRUE(renderer->picks.back().down);
    mouse(QEvent::MouseButtonRelease, {320, 90}, Qt::LeftButton, Qt::NoButton);
    app.reset();
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
  }
}

// A finished orbit is one camera undo step back to where it began; a
// gesture that brought the camera back records nothing.
TEST_F(ViewportInputTest, AFinishedMouseOrbitIsOneCameraUndoStep) {
  TirselApp& application = makeInputApp();
  const Qt::MouseButtons middle = Qt::MiddleButton;
  mouse(QEvent::MouseButtonPress, {100, 100}, Qt::MiddleButton, middle, Qt::AltModifier);
  mouse(QEvent::MouseMove, {100, 100}, Qt::NoButton, middle, Qt::AltModifier);
  mouse(QEvent::MouseMove, {140, 100}, Qt::NoButton, middle, Qt::AltModifier);
  ASSERT_FLOAT_EQ(renderer->renderCameraPose().transform.offset.x, 20.0f);
  ASSERT_TRUE(application.viewportNavigation()->dragging());
  mouse(QEvent::MouseButtonRelease, {140, 100}, Qt::MiddleButton, Qt::NoButton);
  mouse(QEvent::MouseMove, {150, 100}, Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(application.viewportNavigation()->dragging());
  application.onEditUndo(true);
  EXPECT_FLOAT_EQ(renderer->renderCameraPose().transform.offset.x, 0.0f);
  application.onEditRedo(true);
  EXPECT_FLOAT_EQ(renderer->renderCameraPose().transform.offset.x, 20.0f);

  // Out and back again: nothing to undo but the first move.
  mouse(QEvent::MouseMove, {100, 100}, Qt::NoButton, middle, Qt::AltModifier);
  mouse(QEvent::MouseMove, {120, 100}, Qt::NoButton, middle, Qt::AltModifier);
  mouse(QEvent::MouseMove, {80, 100}, Qt::NoButton, middle, Qt::AltModifier);
  mouse(QEvent::MouseMove, {80, 100}, Qt::NoButton, Qt::NoButton);
  ASSERT_FLOAT_EQ(renderer->renderCameraPose().transform.offset.x, 20.0f);
  application.onEditUndo(true);
  EXPECT_FLOAT_EQ(renderer->renderCameraPose().transform.offset.x, 0.0f);
}
