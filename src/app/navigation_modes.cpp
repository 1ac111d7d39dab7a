// The application's navigation modes and the reset of its input bindings.
#include "app/input_bindings.h"
#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"
#include "props/app_props.h"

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
