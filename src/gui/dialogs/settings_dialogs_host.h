#pragma once
// What the preferences and the shortcut editor ask of the application:
// the post-processing options and their link manager, and the shortcut
// table with its defaults, reset and navigation preset.

#include "gui/commands/shortcut_bindings.h"

class MessageBoxes;
class PropertyUILinksManager;

namespace kldx {
class PropertyList;
}

class SettingsDialogsHost {
 public:
  virtual ~SettingsDialogsHost() = default;
  // The render core's post-processing options; null without a core.
  virtual kldx::PropertyList* postProcessingOptions() = 0;
  virtual PropertyUILinksManager* propertyLinks() = 0;
  // The bindings in use, by command id, and their defaults.
  virtual ShortcutBindings& shortcutBindings() = 0;
  virtual const ShortcutBindings& defaultShortcutTable() const = 0;
  // Every binding back to its default, applied to the window's actions.
  virtual void resetShortcutsToDefault() = 0;
  // The mouse chords of preset 0 "3ds Max", 1 "Maya" or 2 "SketchUp" in
  // the tables, the preset stored, the frame command applied again.
  virtual void onNavigationPresetChanged(int preset) = 0;
  // The interactive denoisers the render core offers: OptiX, DLSS ray
  // reconstruction, and Open Image Denoise off its CPU fallback.
  struct Denoisers {
    bool optix = false, dlss = false, openImageDenoise = false;
  };
  virtual Denoisers interactiveDenoisers() const = 0;

 protected:
  SettingsDialogsHost() = default;
  SettingsDialogsHost(const SettingsDialogsHost&) = default;
  SettingsDialogsHost& operator=(const SettingsDialogsHost&) = default;
};

// What they ask of the main window: the icon size, a binding applied to
// its command's action, and the message boxes.
class SettingsDialogsWindow {
 public:
  virtual ~SettingsDialogsWindow() = default;
  virtual void onChangeIconSize(int pxSize) = 0;
  virtual void applyShortcut(int commandId, int key) = 0;
  virtual MessageBoxes& messageBoxes() = 0;

 protected:
  SettingsDialogsWindow() = default;
  SettingsDialogsWindow(const SettingsDialogsWindow&) = default;
  SettingsDialogsWindow& operator=(const SettingsDialogsWindow&) = default;
};
