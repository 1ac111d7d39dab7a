/*
 * Turns signals of the settings objects and the main window into fields of one record of used
 * features, and writes the two consent variables of the user's environment. The hooks reach the
 * record through features(), which makes it at the first use, so a run that touched nothing has
 * none. The live link's time goes into the separate scene end event instead. The consent functions
 * share no state with the record; they compare the registry's present value with the wanted one
 * before writing.
 */
#include "app/telemetry/usage_telemetry.h"

#include <QDir>
#include <QObject>
#include <QString>

#include "app/startup/user_switches.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/convert/user_environment.h"
#include "kldx/objects/cameras/camera.h"
#include "props/app_props.h"
#include "props/scene_props.h"

// Calling this is enough to make recorded() return non-null, so a mere look at the record should
// go through recorded().
telemetry::FeaturesUsed& UsageTelemetry::features() {
  if (!used) used.emplace();
  return *used;
}

// The lambdas hold `this`, and the connections last until the sender or `context` is destroyed, so
// this object must outlive one of the two. The values most signals carry are ignored: a change in
// either direction counts as use.
void UsageTelemetry::connectHooks(QObject& context, AppProps& app, SceneProps& scene) {
  QObject::connect(&app, &AppProps::showTabsOnHoverChanged, &context, [this] { features().set_hover_tabs(true); });
  QObject::connect(&scene, &SceneProps::camCollisionsUIChanged, &context, [this] { features().set_collisions(true); });
  QObject::connect(&scene, &SceneProps::camTypeChanged, &context, [this](int type) { onCameraTypeChanged(type); });
  QObject::connect(&app, &AppProps::currentToolChanged, &context, [this](int tool) { onToolChanged(tool); });
  QObject::connect(&app, &AppProps::useLocalSpaceChanged, &context,
                   [this] { features().set_tool_local_space(true); });
  QObject::connect(&app, &AppProps::navigationPresetChanged, &context,
                   [this](int preset) { onNavigationPresetChanged(preset); });
  if (app.alwaysOnTop()) {
    features().set_always_on_top(true);
  } else {
    // Unlike the other hooks, this one looks at the value: switching the window's setting off is
    // not counted.
    QObject::connect(&app, &AppProps::alwaysOnTopChanged, &context, [this](bool on) {
      if (on) features().set_always_on_top(true);
    });
  }
}

void UsageTelemetry::connectWindowHooks(QObject& context, TirselMainWindow& window) {
  // A switch turned off still counts as used.
  QObject::connect(&window, &TirselMainWindow::upscaleToggled, &context, [this] { features().set_upscale(true); });
  // Holds a value, not a flag: a later choice replaces the earlier one.
  QObject::connect(&window, &TirselMainWindow::qualityPresetChanged, &context,
                   [this](int preset) { features().set_quality_preset(static_cast<uint32_t>(preset)); });
  QObject::connect(&window, &TirselMainWindow::colorCorrectionsToggled, &context,
                   [this] { features().set_toggle_color_corrections(true); });
  QObject::connect(&window, &TirselMainWindow::gridOverlayToggled, &context,
                   [this] { features().set_grid_overlay(true); });
  QObject::connect(&window, &TirselMainWindow::hdrToggled, &context, [this] { features().set_hdr(true); });
  QObject::connect(&window, &TirselMainWindow::fullscreenToggled, &context,
                   [this] { features().set_fullscreen(true); });
  QObject::connect(&window, &TirselMainWindow::viewportStrechingDisabled, &context,
                   [this] { features().set_disabled_stretching(true); });
  QObject::connect(&window, &TirselMainWindow::dialogOptionsActivated, &context,
                   [this] { features().set_dialog_global_options(true); });
  QObject::connect(&window, &TirselMainWindow::lightModeUsed, &context,
                   [this](int mode) { onLightModeUsed(mode); });
  QObject::connect(&window, &TirselMainWindow::animationEdited, &context,
                   [this](bool shotMode) { onAnimationEdited(shotMode); });
  QObject::connect(&window, &TirselMainWindow::pivotAdjustedToBB, &context,
                   [this] { features().set_pivot_adjusted_to_bb(true); });
  QObject::connect(&window, &TirselMainWindow::cameraGroupCreated, &context,
                   [this] { features().set_camera_group_created(true); });
}

void UsageTelemetry::onLightModeUsed(int mode) {
  // The compact and the advanced light panels.
  if (mode == 1) features().set_lightui_compact(true);
  // Other modes record nothing, and using both panels in turn leaves both fields set.
  if (mode == 3) features().set_lightui_advanced(true);
}

// Shot mode is counted in addition to the editor itself, so an edit in it sets both fields.
void UsageTelemetry::onAnimationEdited(bool shotMode) {
  features().set_anim_editor(true);
  if (shotMode) features().set_anim_editor_shot(true);
}

// Each tool has its own field and none is cleared, so the record collects the tools used. Numbers
// not listed leave it untouched and do not create it.
void UsageTelemetry::onToolChanged(int tool) {
  switch (tool) {
    case 1:
      return features().set_tool_select(true);
    case 2:
      return features().set_tool_move(true);
    case 3:
      return features().set_tool_rotate(true);
    case 4:
      return features().set_tool_scale(true);
    case 9:
      return features().set_tool_pick_focus(true);
    default:
      return;
  }
}

void UsageTelemetry::onNavigationPresetChanged(int preset) {
  // The program's presets 0, 1, 2 are 3ds Max, Maya and SketchUp.
  if (preset >= 0 && preset <= 2) features().set_nav_preset(static_cast<telemetry::FeaturesUsed::NavPreset>(preset + 1));
}

void UsageTelemetry::onCameraTypeChanged(int type) {
  // Changing back to another camera type does not clear the field.
  if (type == kldx::CameraType::kOrthographic) features().set_orthographic_camera(true);
}

void UsageTelemetry::onLiveLinkConnected(int64_t msSinceSceneLoad) {
  // Started seconds, counted from 1: 0 ms gives 1 and 2,500 ms gives 3. Another connection before
  // the event is renewed overwrites the value.
  sceneEndEvent.set_livelink_duration_sec(static_cast<uint32_t>(msSinceSceneLoad / 1000 + 1));
}

namespace {

// Writes the consent variable `name` as "1" or "0" unless `current` already
// says so; a failed write is not reported further.
bool syncConsentVariable(Win32::Registry& registry, const char* name, bool current, bool on) {
  // False can therefore simply mean that nothing had to change; callers cannot read it as an
  // error.
  if (current == on) return false;
  return kldx::setUserEnvironmentVariable(registry, name, on ? "1" : "0");
}

}  // namespace

bool syncPersonalizedFeedbackVariable(Win32::Registry& registry, bool on) {
  // The switches are read afresh at each call, so a value changed in the registry meanwhile is
  // taken into account.
  return syncConsentVariable(registry, "MORVO_PELLORN_SEND_PERSONALIZED_FEEDBACK",
                             readUserSwitches(registry).sendPersonalizedFeedback, on);
}

bool syncTelemetryConsent(Win32::Registry& registry, bool on, const QString& folder) {
  const bool written =
      syncConsentVariable(registry, "MORVO_PELLORN_SEND_FEEDBACK", readUserSwitches(registry).sendFeedback, on);
  // Done even when the variable already said "1", so a folder that has gone missing is made again.
  // computeMachineId needs it to keep its identity file; the outcome of mkpath does not affect the
  // result.
  if (on) QDir().mkpath(folder);
  return written;
}
