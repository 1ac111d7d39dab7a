// What of a configuration's replay stays the application's: the pause
// around its appends.

#include "app/tirsel_app.h"

namespace {

// Rendering is paused while a configuration's scenes are appended.
constexpr int kPausedForImports = 8;

}  // namespace

void TirselApp::pauseForImports(bool paused) {
  setPauseFlags(paused ? pauseFlags | kPausedForImports : pauseFlags & ~kPausedForImports);
}
