#pragma once
// The settings dialogs of the main window's Edit menu, the preferences and
// the shortcut editor: made on the window once, bound to the settings when
// the render core exists, and kept.

#include <QPointer>

#include <vector>

#include "gui/dialogs/key_shortcut_dialog.h"
#include "gui/dialogs/prefs_dialog.h"
#include "gui/main_window/window_dialogs.h"

class SettingsDialogs final : public WindowDialogs, public SettingsDialogsWindow {
 public:
  SettingsDialogs(SettingsDialogsHost& app, AppProps& props);

  QDialog* dialog(WindowDialog which) override;
  void build(TirselMainWindow& window) override;
  void finishInitialization() override;

  // The loaded camera-tracking plug-ins.
  void setCameraTrackers(const std::vector<CameraTrackerEntry>& trackers);
  // The navigation preset changed: the editor's list and rows follow.
  void showNavigationPreset(int preset);
  // The bindings changed elsewhere: the editor's rows follow.
  void refreshShortcuts();

  TirselPrefsDialog* preferences() const { return prefs; }
  TirselKeyShortcutDialog* shortcuts() const { return keys; }

  void onChangeIconSize(int pxSize) override;
  void applyShortcut(int commandId, int key) override;
  MessageBoxes& messageBoxes() override;

 private:
  SettingsDialogsHost& app;
  AppProps& props;
  TirselMainWindow* window = nullptr;
  QPointer<TirselPrefsDialog> prefs;
  QPointer<TirselKeyShortcutDialog> keys;
};
