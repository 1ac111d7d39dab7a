// What the application keeps of its navigation modes and viewport input:
// the editing lock of animation playback, free look and game-style
// navigation, the tool changes' reactions beside the viewport's input, the
// navigation preset shown in the preferences, and the manipulator's drag
// flags (the input itself: AppViewportInput).
#include <QLabel>

#include <utility>

#include "app/editing/app_editing_session.h"
#include "app/editing/placement/light_decal_placement.h"
#include "app/editing/creation/object_creation.h"
#include "app/editing/object_edit_commands.h"
#include "app/tirsel_app.h"
#include "gui/dialogs/settings_dialogs.h"
#include "gui/main_window/tirsel_main_window.h"
#include "props/app_props.h"
#include "props/scene_props.h"

void TirselApp::installViewportInput() {
  if (!viewport) return;
  appViewportInput.install();
  // A tool change ends a pending light or decal placement; the readout
  // follows the tool and the coordinate space.
  connect(props.get(), &AppProps::currentToolChanged, this, [this] {
    // A light or decal still following the cursor was never placed:
    // leaving the tool takes it out of the scene rather than leaving a
    // stray object that a save would write (a decal would also take one of
    // the slots that blend at a point).
    ObjectCreation* creation = editSession ? editSession->objectCreation() : nullptr;
    const int32_t unplacedLight = creation ? creation->pendingLight() : -1;
    const int32_t unplacedDecal = creation ? creation->pendingDecalObject() : -1;
    if (LightDecalPlacement* placement = editSession ? editSession->placement() : nullptr) placement->toolChanged();
    for (const int32_t unplaced : {unplacedLight, unplacedDecal})
      if (unplaced >= 0) editSession->objectCommands().discardPlacedObject(unplaced);
    if (unplacedLight >= 0) rebuildLightsUI();
    if ((unplacedLight >= 0 || unplacedDecal >= 0) && mainWindow) mainWindow->updateObjectTree(-1);
    if (editSession) updateManipulatorReadout(0);
    // A placement ended: the outliner is free again, with the rows of what
    // was placed.
    const int tool = props->currentTool();
    endObjectListPickingForTool(tool);
    if (mainWindow && tool != creation_tool::kPlaceLights && tool != creation_tool::kPlaceDecals &&
        mainWindow->outlinerLocked()) {
      mainWindow->setLockedObject(-1);
      mainWindow->updateObjectTree(-1);
    }
  });
  connect(props.get(), &AppProps::useLocalSpaceChanged, this, [this] {
    if (editSession) updateManipulatorReadout(0);
  });
}

void TirselApp::setGizmoDragFlags(bool dragging, bool alignToSurface) {
  if (renderer) renderer->setManipulatorModifiers(dragging, alignToSurface);
}

void TirselApp::onNavigationPresetChanged(int preset) {
  if (!appViewportInput.applyNavigationPreset(preset)) return;
  if (mainWindow && settingsDialogs) settingsDialogs->showNavigationPreset(preset);
}

namespace {

// Tool 6 picks from the object list and is not kept while editing is
// locked.
constexpr int kObjectListPickingTool = 6;

}  // namespace

void TirselApp::updateEditingLock() {
  if (animationIsPlaying() || firstPersonNavigation()) {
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
