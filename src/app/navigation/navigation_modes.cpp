// The application's navigation modes (animation playback, free look and
// game-style navigation, which lock editing while on) and the reset of its
// input bindings.
#include <QCursor>
#include <QLabel>

#include <utility>

#include "app/navigation/input_bindings.h"
#include "app/tirsel_app.h"
#include "gui/dialogs/settings_dialogs.h"
#include "gui/tirsel_main_window.h"
#include "props/app_props.h"
#include "props/scene_props.h"

int TirselApp::currentNavigationPreset() const {
  if (firstPerson || fpsNavigation || !props) return -1;
  const int preset = props->navigationPreset();
  return preset >= 0 && preset <= 2 ? preset : -1;
}

void TirselApp::applyShortcuts() {
  const int preset = currentNavigationPreset();
  resetInputBindings(bindings, defaultBindings, preset >= 0 ? std::optional<int>(preset) : std::nullopt);
  if (!mainWindow) return;
  // The mouse chords (ids 1 to 6) have no action of the window.
  for (int id = 7; id < kShortcutSlots; ++id) mainWindow->applyShortcut(id, bindings[static_cast<size_t>(id)]);
}

void TirselApp::onNavigationPresetChanged(int preset) {
  if (preset < 0 || preset > 2) return;
  applyNavigationPreset(defaultBindings, preset);
  applyNavigationPreset(bindings, preset);
  props->setNavigationPreset(preset);
  // The preset decides the frame command's key.
  constexpr int kFrameViewCommand = 16;
  if (mainWindow) mainWindow->applyShortcut(kFrameViewCommand, bindings[kFrameViewCommand]);
  if (mainWindow && settingsDialogs) settingsDialogs->showNavigationPreset(preset);
}

TirselApp::Denoisers TirselApp::interactiveDenoisers() const {
  const DenoiserAvailability offered = renderer ? renderer->denoiserAvailability() : DenoiserAvailability{};
  return {offered.optix, offered.dlss, offered.openImageDenoise && !offered.openImageDenoiseCpuOnly};
}

namespace {

// Tool 6 picks from the object list and is not kept while editing is
// locked.
constexpr int kObjectListPickingTool = 6;
constexpr int kStatusMs = 10000;

}  // namespace

void TirselApp::updateEditingLock() {
  if (animationIsPlaying() || firstPerson || fpsNavigation) {
    if (lockedTool >= 0) return;
    const int tool = props->currentTool();
    lockedTool = tool == kObjectListPickingTool ? 0 : tool;
    props->setCurrentTool(0);
    return;
  }
  if (lockedTool < 0) return;
  props->setCurrentTool(std::exchange(lockedTool, -1));
}

void TirselApp::onToggleAnimation(bool play) {
  if (play) appTimeline->restartTimelineAtEnd();
  appTimeline->setPlaying(play);
  if (!play) onStopAnimPreviz();
  updateEditingLock();
  if (mainWindow) mainWindow->syncAnimationControls(play);
  if (props->telemetryEnabled()) appTelemetry->usage().features().set_anim_play_pause(true);
}

void TirselApp::onFirstPerson(bool checked) {
  if (pauseFlags != 0 || checked == firstPerson) return;
  firstPerson = checked;
  if (navigator) navigator->setFreeLook(firstPerson || fpsNavigation);
  updateEditingLock();
  if (checked) {
    // Free look turns the view with the mouse: it starts over the viewport.
    if (viewport && !viewport->rect().contains(viewport->mapFromGlobal(QCursor::pos())))
      QCursor::setPos(viewport->mapToGlobal(viewport->rect().center()));
    sceneProperties->setCamCollisionsCORE(sceneProperties->camCollisionsUI());
    if (mainWindow)
      mainWindow->showStatusMessage(tr("Free look mode: Use WASD, E/Q to move and mouse or arrow keys to look around. "
                                       "Hold Shift to move faster."),
                                    kStatusMs);
    if (props->telemetryEnabled()) appTelemetry->usage().features().set_free_look(true);
  } else {
    sceneProperties->setCamCollisionsCORE(false);
    releaseNavigationKeys();
  }
}

void TirselApp::releaseNavigationKeys() {
  // A walk key released after its mode ended never reaches the walk
  // navigation: the held keys go with the mode.
  if (firstPerson || fpsNavigation || !renderer) return;
  renderer->clearCameraMotionKeys();
  navigationKeyPressed = false;
}

void TirselApp::onFPSNavigation(bool enable) {
  if (pauseFlags != 0 || enable == fpsNavigation) return;
  fpsNavigation = enable;
  if (navigator) navigator->setFreeLook(firstPerson || fpsNavigation);
  if (firstPerson) return;
  updateEditingLock();
  sceneProperties->setCamCollisionsCORE(enable && sceneProperties->camCollisionsUI());
  releaseNavigationKeys();
}
