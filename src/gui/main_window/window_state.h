#pragma once
// The main window's share of pellorn.ini: where the window was and how big,
// whether it was maximised, which side bars were pinned, whether the
// resolution editor fills the viewport, the user's shortcut
// bindings, the folders four
// file dialogs last used and the recent-file lists.

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <span>

#include "gui/commands/shortcut_bindings.h"
#include "gui/widgets/files/recent_files.h"

class AppProps;
class QSettings;
class QWidget;
class TirselResolutionWidget;
class TirselSideBar;

struct DialogLocations {
  QString openScene, saveConfig, saveImage, saveVideo;
};

// The recent-file lists, in the order they are written and read.
inline constexpr std::array<const char*, 8> kRecentFileArrays{
    "RecentFiles",           "RecentLUTs",          "RecentEnvs",        "RecentBackgrounds", "RecentMtlThumbnailKlscene",
    "RecentPhotometricFiles", "RecentLightTexture", "RecentMaskTextures"};

// Where the kept values live between a restore and a save.
struct WindowPersistence {
  QWidget& window;
  AppProps& props;
  // The application's current bindings; each restored one is handed to
  // `applyShortcut` with its id.
  ShortcutBindings& bindings;
  std::function<void(int id)> applyShortcut;
  DialogLocations& folders;
  std::span<TirselRecentFiles> recentLists;
  // The left and right side bars, whose pinned states are kept; either may
  // be null.
  std::array<TirselSideBar*, 2> sideBars = {};
  // The window's docks read and write their keys inside the WindowState
  // group; either may be empty.
  std::function<void(QSettings&)> readDocks = {};
  std::function<void(QSettings&)> writeDocks = {};
  // The resolution editor, whose Fill switch is kept; may be null.
  TirselResolutionWidget* resolution = nullptr;
};

// Reads everything back once the window has its default size; missing keys
// keep what is there. A position on no present screen falls back to the
// window's screen.
void restoreWindowState(QSettings& ini, const WindowPersistence& state);
// Writes everything; nothing at all while autoSaveIniFile is off.
void saveWindowState(QSettings& ini, const WindowPersistence& state);
