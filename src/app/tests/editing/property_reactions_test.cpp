// Every setting reaches the renderer through its reaction, the stored ones
// before the first frame.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QSettings>
#include <QToolBar>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "app/telemetry/telemetry_session.h"
#include "app/navigation/viewport_mouse_navigation.h"
#include "app_fixture.h"
#include "gui/panels/main_window_panels.h"
#include "gui/widgets/layout/side_bar.h"
#include "gpu/adapter_config.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/post/denoiser_choice.h"
#include "props/app_props.h"
#include "props/scene_props.h"
#include "win32/registry.h"

namespace {

// Shared base of the reaction tests. Tests change a property and then look at two places: the
// state kept in the fake renderer and the log of calls in `calls`. The log is still readable after
// an application has been replaced, whereas `fake` belongs to the current one.
class PropertyReactions : public AppTest {
 protected:
  // Builds an application with its settings applied, then empties two of the logs, so that what a
  // test finds there was caused by its own change. The other logs and the fake's own fields keep
  // what the start wrote; tests that count dispatch splits or HDR switches clear those logs
  // themselves.
  FakeRenderer& start() {
    makeApp(false, [this](FakeRenderer& r) { fake = &r; });
    calls->options.clear();
    calls->denoiserTypes.clear();
    return *fake;
  }
  // Searches from the end, so an option sent several times gives its latest value. An option that
  // was not sent gives no value, which differs from any expected one and fails the comparison.
  std::optional<QVariant> lastOption(const QByteArray& name) const {
    for (auto it = calls->options.rbegin(); it != calls->options.rend(); ++it)
      if (it->first == name) return it->second;
    return std::nullopt;
  }
  // The last main window made, which is the application's.
  static TirselMainWindow* mainWindow() {
    TirselMainWindow* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<TirselMainWindow*>(widget)) window = found;
    return window;
  }
  // Borrowed: the renderer is handed to the application, so the pointer must not be used after
  // `app.reset()` and is replaced with each new application.
  FakeRenderer* fake = nullptr;
};

}  // namespace

TEST_F(PropertyReactions, StoredSettingsReachTheRendererBeforeTheFirstFrame) {
  {
    // QSettings writes its pending values to the file when it is destroyed, so the inner block
    // must end before the application is made and reads them.
    QSettings ini(pellornIniPath(), QSettings::IniFormat);
    ini.setValue("Preferences/selectionOpacity", 40);
    ini.setValue("Preferences/displacementTessellationLevel", 1);
  }
  // Calls `makeApp` directly, because `start()` would clear the very options this test looks for.
  makeApp(false, [this](FakeRenderer& r) { fake = &r; });
  EXPECT_EQ(calls->frames, 0);
  // The setting is a percentage and the renderer takes a fraction: 40 becomes an alpha of 0.4 in
  // both highlight colours.
  EXPECT_FLOAT_EQ(fake->view().gizmo.highlightColorA[3], 0.4f);
  EXPECT_FLOAT_EQ(fake->view().gizmo.highlightColorB[3], 0.4f);
  EXPECT_EQ(lastOption("displacement_tessellation"), QVariant(1));
  // Defaults apply too.
  EXPECT_EQ(fake->view().gizmo.displayFlags[0], 1);
  EXPECT_FLOAT_EQ(fake->view().fieldOfViewDeg, 75.0f);
  EXPECT_EQ(lastOption("hdr_on"), QVariant(false));
}

TEST_F(PropertyReactions, EachSettingChangesWhatItsReactionNames) {
  // `change` acts through the properties alone and `holds` looks at the renderer's side, so a row
  // passes only if the reaction between them ran.
  struct ReactionCase {
    const char* what;
    std::function<void(AppProps&, SceneProps&)> change;
    std::function<bool(const FakeRenderer&)> holds;
  };
  // Makes a check that ignores the renderer passed to it and reads the option log instead. It
  // keeps the bare `name` pointer, which is fine for the string literals used below.
  const auto option = [this](const char* name, QVariant value) {
    return [this, name, value](const FakeRenderer&) { return lastOption(name) == value; };
  };
  // Several rows pin a conversion. A tessellation level of 7 is limited to 3, and tool 12 reaches
  // the view as 0. The colour (255, 0, 51) becomes (1, 0, 0.2), since 51 / 255 = 0.2, with the
  // opacity left at 0.25.
  const std::vector<ReactionCase> cases = {
      {"tessellation level clamped", [](AppProps& a, SceneProps&) { a.setDisplacementTessellationLevel(7); },
       option("displacement_tessellation", 3)},
      {"variable tessellation as a flag", [](AppProps& a, SceneProps&) { a.setDisplacementVariableTessellation(0); },
       option("displacement_variable_tessellation", false)},
      {"auto exposure time", [](AppProps& a, SceneProps&) { a.setAutoExposureTime(2.5f); },
       option("auto_exposure_time", 2.5f)},
      {"denoiser switch samples", [](AppProps& a, SceneProps&) { a.setDenoiserSwitchSamples(33); },
       option("ai_first_sample", 33)},
      {"HDR white level", [](AppProps& a, SceneProps&) { a.setHdrWhiteLevel(200.0f); },
       option("hdr_white_level", 200.0f)},
      {"HDR maximum luminance", [](AppProps& a, SceneProps&) { a.setHdrMaxLuminance(800.0f); },
       option("hdr_luminance_clamp", 800.0f)},
      {"upscale sharpness", [](AppProps& a, SceneProps&) { a.setViewportUpscaleSharpness(0.5f); },
       option("vp_upscale_sharpness", 0.5f)},
      {"a tool of the view", [](AppProps& a, SceneProps&) { a.setCurrentTool(4); },
       [](const FakeRenderer& r) { return r.view().gizmo.tool == 4; }},
      {"a tool beyond the view's", [](AppProps& a, SceneProps&) { a.setCurrentTool(12); },
       [](const FakeRenderer& r) { return r.view().gizmo.tool == 0; }},
      {"selection colour in 0 to 1", [](AppProps& a, SceneProps&) { a.setSelectionColor(QColor(255, 0, 51)); },
       [](const FakeRenderer& r) { return r.view().gizmo.highlightColorB == std::array<float, 4>{1.0f, 0.0f, 0.2f, 0.25f}; }},
      {"selection display switches in their places",
       [](AppProps& a, SceneProps&) {
         a.setSelectionHighlighting(true);
         a.setSelectionShadowing(false);
         a.setSelectionHighlightMoves(true);
       },
       [](const FakeRenderer& r) {
         // Comparing the whole array also catches a switch that lands in another one's place.
         return r.view().gizmo.displayFlags == std::array<uint8_t, 4>{1, 1, 1, 0} &&
                r.view().gizmo.keepHighlightWhileDragging == 1;
       }},
      {"highlight opacity kept by a colour change",
       [](AppProps& a, SceneProps&) {
         // The opacity comes first on purpose: the colour change after it has an alpha of its own
         // and must not overwrite the 0.6.
         a.setSelectionOpacity(60);
         a.setSelectionHighlightColor(QColor(0, 0, 255));
       },
       [](const FakeRenderer& r) {
         const std::array<float, 4>& colour = r.view().gizmo.highlightColorA;
         // The alpha gets a tolerance because 0.6 has no exact binary form, while 0 and 1 can be
         // compared directly.
         return colour[0] == 0.0f && colour[1] == 0.0f && colour[2] == 1.0f && std::abs(colour[3] - 0.6f) < 1e-6f;
       }},
      {"snap value", [](AppProps& a, SceneProps&) { a.setSnapRotationValue(15.0f); },
       [](const FakeRenderer& r) { return r.view().gizmo.snapRotationValue == 15.0f; }},
      {"camera type to the render camera", [](AppProps&, SceneProps& s) { s.setCamType(5); },
       [](const FakeRenderer& r) { return r.cameraType == 5; }},
      {"camera exposure mode", [](AppProps&, SceneProps& s) { s.setCamExposureMode(2); },
       [](const FakeRenderer& r) { return r.view().exposureMode == 2; }},
      {"meters scale as float", [](AppProps&, SceneProps& s) { s.setRenderMetersScale(0.1); },
       [](const FakeRenderer& r) { return r.view().metersPerSceneUnit == 0.1f; }},
      {"clip: all three fields, a far plane of 1e12 unbounded",
       [](AppProps&, SceneProps& s) {
         s.setCamClipNear(0.5);
         s.setCamClipEnabled(true);
         // A float could hold 1e12, so FLT_MAX here is a deliberate mapping to an unbounded plane
         // and not the result of an overflow.
         s.setCamClipFar(1e12);
       },
       [](const FakeRenderer& r) {
         return r.view().clippingOn == 1 && r.view().clipNear == 0.5f && r.view().clipFar == FLT_MAX;
       }},
      {"clip: a nearer far plane as it is", [](AppProps&, SceneProps& s) { s.setCamClipFar(5000.0); },
       [](const FakeRenderer& r) { return r.view().clipFar == 5000.0f && r.view().clippingOn == 0; }},
      {"safe allocations to the devices", [](AppProps& a, SceneProps&) { a.setSafeAllocations(!a.safeAllocations()); },
       [](const FakeRenderer& r) { return r.safeAllocations.has_value(); }},
      {"OptiX legacy model", [](AppProps& a, SceneProps&) { a.setDenoiserOptixLegacy(!a.denoiserOptixLegacy()); },
       [](const FakeRenderer& r) { return r.optixLegacy.has_value(); }},
  };
  for (const ReactionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs in an application of its own, so the options logged for one case cannot
    // satisfy the next.
    FakeRenderer& renderer = start();
    c.change(app->appProps(), app->sceneProps());
    EXPECT_TRUE(c.holds(renderer));
    app.reset();
  }
}

TEST_F(PropertyReactions, TheDenoiserChoiceSwitchesWithItsUpscaleFactor) {
  struct DenoiserReactionCase {
    int choice;
    bool upscale;
    int preset;
    std::pair<int, float> asked;
  };
  // Choice 9 falls back to 0. Without upscaling the factor is 1; with it, choice 2 asks for 2, and
  // choice 5 takes the factor that belongs to its preset.
  const std::vector<DenoiserReactionCase> cases = {
      {3, false, 0, {3, 1.0f}},
      {2, true, 0, {2, 2.0f}},
      {9, false, 0, {0, 1.0f}},
      {5, true, 2, {5, kldx::getUpscaleFactor(2)}},
  };
  for (const DenoiserReactionCase& c : cases) {
    SCOPED_TRACE(c.choice);
    start();
    // Upscaling and preset are set before the choice, so the request made by the choice already
    // carries them. Requests logged on the way do not matter, as only the last one is compared.
    app->appProps().setUpscaleInteractive(c.upscale);
    app->appProps().setUpscaleDlssPreset(c.preset);
    app->appProps().setDenoiserChoice(c.choice);
    ASSERT_FALSE(calls->denoiserTypes.empty());
    EXPECT_EQ(calls->denoiserTypes.back(), c.asked);
    app.reset();
  }
}

TEST_F(PropertyReactions, StoredDeviceSettingsReachTheCoreAndAResponsiveDesktopSplitsTheDispatch) {
  {
    QSettings ini(pellornIniPath(), QSettings::IniFormat);
    ini.setValue("Preferences/safeAllocations", false);
    ini.setValue("Preferences/denoiserOptixLegacy", true);
  }
  FakeRenderer& renderer = start();
  // These two live in the fake itself and not in the logs, so the values written during the start
  // are still there after `start()`.
  EXPECT_EQ(renderer.safeAllocations, false);
  EXPECT_EQ(renderer.optixLegacy, true);
  // `start()` leaves this log alone, and the comparison below expects exactly one entry.
  calls->dispatchSplits.clear();
  // Flips whatever the current value is, so the setter makes a real change whichever way the
  // default stands.
  app->appProps().setInteractiveResponsiveDesktop(!app->appProps().interactiveResponsiveDesktop());
  const bool on = app->appProps().interactiveResponsiveDesktop();
  EXPECT_EQ(calls->dispatchSplits, (std::vector<std::pair<bool, int>>{{on, 0}}));
  TirselMainWindow* window = mainWindow();
  ASSERT_TRUE(window);
  const QList<QLabel*> labels = window->findChildren<QLabel*>();
  // The label is recognised by its text, so rewording it in the window breaks this check.
  const bool prefixShown = std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
    return label->text().contains(QStringLiteral("RESPONSIVE DESKTOP"));
  });
  EXPECT_EQ(prefixShown, on);
}

TEST_F(PropertyReactions, TrackingCalibrationReachesTheCoreOnlyWhenTrackingIsEnabledAtStart) {
  {
    QSettings ini(pellornIniPath(), QSettings::IniFormat);
    ini.setValue("Preferences/trackingOriginOffsetZ", -3.5);
  }
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    // Built by hand because tracking has to be switched on between the constructor and `init()`, a
    // gap that `start()` does not offer. The raw pointer is taken before the renderer is moved
    // away.
    auto renderer = std::make_unique<FakeRenderer>(calls);
    fake = renderer.get();
    app = std::make_unique<TirselApp>(handOver(std::move(renderer)), false, true);
    app->appProps().setIsCameraTrackingEnabled(enabled);
    ASSERT_TRUE(app->init());
    AppProps& a = app->appProps();
    if (!enabled) {
      a.setTrackingCameraOffsetX(12.7f);
      a.setCameraTrackingId(QStringLiteral("7"));
      // With tracking off at `init()`, neither the offsets nor the id reach the core, although
      // both properties change.
      EXPECT_FALSE(fake->trackingOffsets);
      EXPECT_FALSE(fake->trackingCameraId);
      app.reset();
      continue;
    }
    // The stored offset arrives with the first application of the settings.
    ASSERT_TRUE(fake->trackingOffsets);
    // The fraction is cut toward zero: -3.5 becomes -3, where rounding down would give -4.
    EXPECT_EQ(fake->trackingOffsets->second.position.z, -3.0f) << "positions are whole units";
    EXPECT_EQ(fake->trackedFovUsed, true);
    // One angle changes; the other two and the positions come along.
    a.setTrackingCameraOffsetX(12.7f);
    a.setTrackingCameraOffsetTilt(12.7f);
    // Refers into the fake's stored pair, so it is taken after both changes have arrived.
    const ViewportRendering::TrackingOffset& camera = fake->trackingOffsets->first;
    // The same 12.7 is cut to 12 as a position but kept as it is for the angle below.
    EXPECT_EQ(camera.position.x, 12.0f);
    EXPECT_FLOAT_EQ(camera.tilt, 12.7f);
    EXPECT_EQ(camera.pan, 0.0f);
    // The camera's changes send the origin's offset along, so its stored value must survive them.
    EXPECT_EQ(fake->trackingOffsets->second.position.z, -3.0f);
    a.setIsCameraTrackingFovTracked(false);
    EXPECT_EQ(fake->trackedFovUsed, false);
    a.setCameraTrackingId(QStringLiteral("cam A"));
    EXPECT_EQ(fake->trackingCameraId, "cam A");
    app.reset();
  }
}

TEST_F(PropertyReactions, InterfaceCollisionsReachTheCoreOnlyWhileTheCameraWalks) {
  start();
  SceneProps& scene = app->sceneProps();
  // Remembered before the interface value changes, as the two need not start out equal.
  const bool core = scene.camCollisionsCORE();
  scene.setCamCollisionsUI(!scene.camCollisionsUI());
  EXPECT_EQ(scene.camCollisionsCORE(), core) << "orbiting: unchanged";
  // From here on the camera walks. The interface setting is flipped again because the reaction
  // runs on a change, not on entering this mode.
  app->onFirstPerson(true);
  scene.setCamCollisionsUI(!scene.camCollisionsUI());
  EXPECT_EQ(scene.camCollisionsCORE(), scene.camCollisionsUI());
  EXPECT_EQ(fake->view().collisionsOn, scene.camCollisionsUI() ? 1 : 0);
}

TEST_F(PropertyReactions, TheFirstFrameSettingMovesTheOfflineJob) {
  start();
  // The offline job is read back from the application, so the setting must reach it without a
  // render being started.
  app->appProps().setSnapshotFirstFrame(12);
  EXPECT_EQ(app->currentOfflineJob().firstFrame, 12);
}

TEST_F(PropertyReactions, EnlargedFontRulesAccumulate) {
  start();
  const QString before = qApp->styleSheet();
  // Four calls leave three pairs of rules: the second `false` in a row changes nothing and adds
  // nothing.
  for (const bool enlarged : {true, false, false, true}) app->appProps().setEnlargeFont(enlarged);
  // Takes only the text added behind the earlier style sheet, which relies on the reaction
  // appending and not replacing.
  const QString added = qApp->styleSheet().mid(before.size());
  EXPECT_EQ(added,
            "\nQWidget { font: 14px; }\nQGroupBox { font: 13px; }"
            "\nQWidget { font: 11px; }\nQGroupBox { font: 13px; }"
            "\nQWidget { font: 14px; }\nQGroupBox { font: 13px; }");
  // The style sheet belongs to the QApplication, which lives on after this test, so later tests
  // would otherwise inherit the rules.
  qApp->setStyleSheet(before);
}

TEST_F(PropertyReactions, TheEnlargedFontWidensTheFourSidePanels) {
  start();
  TirselMainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  const MainWindowPanelWidgets& panels = window->panelWidgets();
  const QWidget* const sidePanels[] = {panels.leftSideBar, panels.rightSideBar, panels.leftTabs, panels.rightTabs};
  const QString before = qApp->styleSheet();
  // The enlarged font comes first, so that going back to `false` is a real change and its reaction
  // runs.
  for (const auto& [enlarged, width] : {std::pair{true, 330}, std::pair{false, 300}}) {
    app->appProps().setEnlargeFont(enlarged);
    for (const QWidget* panel : sidePanels) {
      ASSERT_NE(panel, nullptr);
      // Minimum and maximum are equal, which fixes the panel's width: 330 with the enlarged font,
      // 300 without.
      EXPECT_EQ(panel->minimumWidth(), width);
      EXPECT_EQ(panel->maximumWidth(), width);
    }
  }
  qApp->setStyleSheet(before);
}

// The window's automatic-update action follows the scene setting, from
// whichever side it changes.
TEST_F(PropertyReactions, TheAutomaticUpdateActionFollowsTheSceneSetting) {
  start();
  TirselMainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  QAction* autoUpdate = window->commandAction(34);
  ASSERT_NE(autoUpdate, nullptr);
  SceneProps& scene = app->sceneProps();
  // Both values are worked out before the loop starts, so they are the opposite of the initial
  // setting and then the initial setting itself. Each pass is therefore a real change.
  for (const bool on : {!scene.autoUpdateDynamicObjects(), scene.autoUpdateDynamicObjects()}) {
    scene.setAutoUpdateDynamicObjects(on);
    EXPECT_EQ(autoUpdate->isChecked(), on);
  }
}

// The presentation renderer tells: its display, or the switch forced on the
// command line, before or after the start.
TEST_F(PropertyReactions, HdrOutputSwitchesOnlyWithACapableOrForcedDisplay) {
  // One row: `switched` lists the output switches expected when HDR is turned on and then off. It
  // is empty where no switch may be asked for at all, not even one to off.
  struct HdrOutputCase {
    const char* what;
    bool capable;
    bool forced;
    bool forcedLater;
    std::vector<bool> switched;
  };
  const std::vector<HdrOutputCase> cases = {
      {"no HDR display", false, false, false, {}},
      {"an HDR display", true, false, false, {true, false}},
      {"forced on the command line", false, true, false, {true, false}},
      {"forced after the start", false, false, true, {true, false}},
  };
  for (const HdrOutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    gpu::AdapterConfig adapter;
    // Without this the adapter has no outputs. The added one offers 10 bits per colour and the PQ
    // curve with BT.2020 primaries, the usual HDR10 signal.
    if (c.capable) {
      gpu::OutputConfig hdr;
      hdr.bitsPerColor = 10;
      hdr.colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
      adapter.outputs = {hdr};
    }
    // In place before the application is made and until the end of the pass, so start and
    // switching see the same adapter.
    const AdapterOverride adapters({adapter});
    // The renderer's own report does not decide.
    auto renderer = std::make_unique<FakeRenderer>(calls);
    // Set to the opposite of the adapter's answer, so a decision based on the renderer's report
    // would fail in the first two cases.
    renderer->hdrDisplay = !c.capable;
    app = std::make_unique<TirselApp>(handOver(std::move(renderer)), false, true);
    // The forced switch is tried on both sides of `init()`, since it must count whenever it
    // arrives.
    if (c.forced) app->setForceHdrSupport();
    ASSERT_TRUE(app->init());
    if (c.forcedLater) app->setForceHdrSupport();
    // Drops what the start may have logged, so the list holds just the two changes that follow.
    calls->hdrOutputs.clear();
    app->appProps().setHdrOn(true);
    EXPECT_EQ(app->hdrOutputOn(), c.capable || c.forced || c.forcedLater);
    app->appProps().setHdrOn(false);
    EXPECT_EQ(calls->hdrOutputs, c.switched);
    EXPECT_EQ(lastOption("hdr_on"), QVariant(false));
    app.reset();
  }
}

// The stored values reach the viewport's navigation before any input, and
// later changes follow.
TEST_F(PropertyReactions, SensitivityAndRollSnapReachTheNavigation) {
  {
    QSettings ini(pellornIniPath(), QSettings::IniFormat);
    ini.setValue("Preferences/rollSnapAngleDeg", 4.5);
  }
  start();
  // The viewport hands out its navigation by a base type; the cast reaches the fields checked here
  // and gives null for another kind of navigation.
  auto* navigation = dynamic_cast<ViewportMouseNavigation*>(app->viewportNavigation());
  ASSERT_NE(navigation, nullptr);
  EXPECT_FLOAT_EQ(navigation->rollSnapAngle, 4.5f);
  // Nothing was stored for the sensitivity, so this is its default.
  EXPECT_FLOAT_EQ(navigation->sensitivity, 1.0f);
  app->appProps().setMouseSensitivity(2.5f);
  EXPECT_FLOAT_EQ(navigation->sensitivity, 2.5f);
  app->appProps().setRollSnapAngleDeg(7.5f);
  EXPECT_FLOAT_EQ(navigation->rollSnapAngle, 7.5f);
}

// The precision switch scales the user's sensitivity by a sixth, whichever
// of the two changes first, and ends with the user's value back.
TEST_F(PropertyReactions, FineNavigationScalesTheUsersSensitivity) {
  start();
  auto* navigation = dynamic_cast<ViewportMouseNavigation*>(app->viewportNavigation());
  ASSERT_NE(navigation, nullptr);
  app->appProps().setMouseSensitivity(2.0f);
  app->setFineMouseNavigation(true);
  // The navigation gets the product, 2 * 0.167 = 0.334, while the user's own value stays untouched
  // behind it.
  EXPECT_FLOAT_EQ(navigation->sensitivity, 2.0f * 0.167f);
  app->setFineMouseNavigation(false);
  EXPECT_FLOAT_EQ(navigation->sensitivity, 2.0f);
  app->setFineMouseNavigation(true);
  // A change made while the precision switch is on is scaled as well, to 0.501. Switching off must
  // then give 3 and not the 2 from before, so the user's value cannot simply be saved on entry and
  // restored.
  app->appProps().setMouseSensitivity(3.0f);
  EXPECT_FLOAT_EQ(navigation->sensitivity, 3.0f * 0.167f);
  app->setFineMouseNavigation(false);
  EXPECT_FLOAT_EQ(navigation->sensitivity, 3.0f);
}

// Free look and game-style navigation take keys that are also shortcuts as
// key presses (here undo's, which the viewport does not see first).
TEST_F(PropertyReactions, FirstPersonNavigationTakesShortcutKeys) {
  // Orbiting comes first as the counterexample; the check below relies on its index 0.
  const std::vector<std::pair<const char*, std::function<void(TirselApp&)>>> modes = {
      {"orbit", [](TirselApp&) {}},
      {"free look", [](TirselApp& a) { a.onFirstPerson(true); }},
      {"game-style", [](TirselApp& a) { a.onFPSNavigation(true); }},
  };
  for (size_t i = 0; i < modes.size(); ++i) {
    SCOPED_TRACE(modes[i].first);
    start();
    modes[i].second(*app);
    TirselMainWindow* window = mainWindow();
    ASSERT_NE(window, nullptr);
    // Qt sends this event before it matches a shortcut. Accepting it claims the key, which then
    // arrives as an ordinary key press instead of triggering the action.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Z, Qt::ControlModifier);
    // Qt events start out accepted, so without this the check would pass even if the window did
    // nothing with the event.
    override.ignore();
    QApplication::sendEvent(window, &override);
    EXPECT_EQ(override.isAccepted(), i != 0);
    app.reset();
  }
}

// The interactive upscaling stays in the launcher only when the render
// core offers DLSS.
TEST_F(PropertyReactions, TheUpscalingActionFollowsTheCoresDlss) {
  for (const bool dlss : {true, false}) {
    SCOPED_TRACE(dlss);
    // The capability is set while the application is being made, because the window decides on its
    // controls when it is built.
    makeApp(false, [dlss](FakeRenderer& r) { r.denoisers.dlss = dlss; });
    TirselMainWindow* window = mainWindow();
    ASSERT_NE(window, nullptr);
    const MainWindowPanelWidgets& parts = window->panelWidgets();
    // Without DLSS the control is not created at all, so its pointer is null rather than pointing
    // to a disabled widget.
    EXPECT_EQ(parts.renderSettings.upscaleInteractive != nullptr, dlss);
    const QList<QAction*> launched = parts.launcher.bar->actions();
    EXPECT_EQ(std::any_of(launched.begin(), launched.end(),
                          [](const QAction* action) { return action->text().contains("upscaling"); }),
              dlss);
    app.reset();
  }
}

// Consent is written to the user's environment only when it differs, and
// makes the telemetry folder; taking it back deletes nothing.
TEST_F(PropertyReactions, TheTelemetryConsentReachesTheUsersEnvironment) {
  const Win32::Registry registry(Win32::Registry::defaultStorePath());
  // Reads the store anew on each call. A value that does not exist gives an empty result, which is
  // distinct from "0".
  const auto consent = [&registry] {
    return registry.readString(Win32::RegistryHive::CurrentUser, "Environment", "MORVO_PELLORN_SEND_FEEDBACK");
  };
  start();
  ASSERT_FALSE(app->appProps().telemetryEnabled());
  // Consent that is off by default leaves no value behind: a missing entry already means the same,
  // so nothing is written.
  EXPECT_FALSE(consent());
  const QString folder = machineIdentityFolder();
  // Clears away a folder left from earlier, so that finding it below proves the switch made it.
  QDir(folder).removeRecursively();
  app->appProps().setTelemetryEnabled(true);
  EXPECT_EQ(consent(), "1");
  EXPECT_TRUE(QDir(folder).exists());
  app->appProps().setTelemetryEnabled(false);
  // Withdrawing writes "0" and does not remove the value, so the refusal is on record.
  EXPECT_EQ(consent(), "0");
  EXPECT_TRUE(QDir(folder).exists());
}

namespace {

// A user whose environment names a registry store and a telemetry folder of
// its own, outside the tests' home.
class UserStoresOutside : public PropertyReactions {
 protected:
  // Runs once, before any fixture object exists. It hides the base class's function of the same
  // name, which therefore has to be called explicitly. The overrides come first, so the base setup
  // meets an environment that already points elsewhere.
  static void SetUpTestSuite() {
    // Only the outer folder is created. `filePath` merely builds the two names below, so either
    // folder exists later only if something made it.
    outside = new QTemporaryDir;
    userConfig.emplace("XDG_CONFIG_HOME", outside->filePath("config"));
    userLocal.emplace("LOCALAPPDATA", outside->filePath("local"));
    AppTest::SetUpTestSuite();
  }
  // Undoes the setup in reverse: the base first, then the two variables, and last the folder they
  // point into.
  static void TearDownTestSuite() {
    AppTest::TearDownTestSuite();
    userLocal.reset();
    userConfig.reset();
    delete outside;
    outside = nullptr;
  }
  // Static because the suite functions have no fixture object to store these in. The overrides are
  // optional so that their lifetime can be started and ended by hand.
  static inline QTemporaryDir* outside = nullptr;
  static inline std::optional<EnvironmentOverride> userConfig;
  static inline std::optional<EnvironmentOverride> userLocal;
};

}  // namespace

TEST_F(UserStoresOutside, TheTestsConsentAndTelemetryFolderStayInTheirHome) {
  start();
  app->appProps().setTelemetryEnabled(true);
  // Although LOCALAPPDATA named another folder before the base setup ran, the tests' home has to
  // win.
  EXPECT_TRUE(machineIdentityFolder().startsWith(home->path()));
  EXPECT_TRUE(QDir(machineIdentityFolder()).exists());
  EXPECT_EQ(Win32::Registry(Win32::Registry::defaultStorePath())
                .readString(Win32::RegistryHive::CurrentUser, "Environment", "MORVO_PELLORN_SEND_FEEDBACK"),
            "1");
  // Neither folder may have appeared, which shows that the consent and the telemetry folder did
  // not also go to the user's own places.
  EXPECT_FALSE(QDir(outside->filePath("config")).exists());
  EXPECT_FALSE(QDir(outside->filePath("local")).exists());
}
