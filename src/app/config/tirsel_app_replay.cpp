// What of a configuration's replay stays the application's: the pause
// around its appends and the camera groups it restores.

#include "app/tirsel_app.h"
#include "gui/camera_lister/camera_lister.h"
#include "kldx/config/config_load.h"

namespace {

// Rendering is paused while a configuration's scenes are appended.
constexpr int kPausedForImports = 8;

}  // namespace

void TirselApp::pauseForImports(bool paused) {
  setPauseFlags(paused ? pauseFlags | kPausedForImports : pauseFlags & ~kPausedForImports);
}

void TirselApp::restoreCameraGroups(kldx::ConfigLoad& reader) {
  reader.loadCameraGroups(cameraGroupsKept);
  cameraGroupsKept.dropStaleGroupIndices();
  if (TirselCameraLister* lister = windowCameraLister()) {
    lister->restoreGroups(cameraGroupsKept.entries());
    lister->dropStaleGroupIndices();
  }
}
