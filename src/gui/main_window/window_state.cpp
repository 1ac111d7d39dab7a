#include "gui/main_window/window_state.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QSettings>
#include <QSize>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

#include "gui/widgets/render/resolution_widget.h"
#include "gui/widgets/layout/side_bar.h"
#include "props/app_props.h"

namespace {

// A missing shortcut key reads as this, which no binding is.
constexpr int kMissingShortcut = -2;

// The WindowState keys of the left and right side bars' pinned states.
constexpr std::array<const char*, 2> kSideBarPinnedKeys{"LeftPinned", "RightPinned"};

const ShortcutCommand& commandOf(int id) { return shortcutCommands()[static_cast<size_t>(id - 1)]; }

// The saved point when a screen shows it or the window's width to its right;
// otherwise the top-left corner of the window's screen.
QPoint restoredPosition(QPoint saved, const QWidget& window) {
  if (QGuiApplication::screenAt(saved) || QGuiApplication::screenAt(saved + QPoint(window.width(), 0))) return saved;
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry().topLeft() : saved;
}

// The saved size, cut to the screens' area: a window larger than every
// screen asks for a swap chain no device makes, and shows nothing.
QSize restoredSize(QSize saved, const QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  return screen ? saved.boundedTo(screen->availableVirtualSize()) : saved;
}

}  // namespace

void restoreWindowState(QSettings& ini, const WindowPersistence& state) {
  ini.beginGroup(QStringLiteral("WindowState"));
  if (ini.contains(QStringLiteral("Size")))
    state.window.resize(restoredSize(ini.value(QStringLiteral("Size")).toSize(), state.window));
  // The frame's position, as saved: restoring the client area's corner as
  // the frame's would move the window by its frame at every start.
  if (ini.contains(QStringLiteral("Pos")))
    state.window.move(restoredPosition(ini.value(QStringLiteral("Pos")).toPoint(), state.window));
  if (ini.contains(QStringLiteral("IsMaximized")))
    state.props.setMainWndMaximized(ini.value(QStringLiteral("IsMaximized")).toBool());
  for (size_t i = 0; i < state.sideBars.size(); ++i) {
    TirselSideBar* bar = state.sideBars[i];
    const QString key = QString::fromLatin1(kSideBarPinnedKeys[i]);
    if (bar != nullptr && ini.contains(key) && ini.value(key).toBool() != bar->isPinned()) bar->togglePin();
  }
  if (state.readDocks) state.readDocks(ini);
  ini.endGroup();

  ini.beginGroup(QStringLiteral("ResolutionWidgetState"));
  if (state.resolution != nullptr && ini.contains(QStringLiteral("Fill")))
    state.resolution->setFill(ini.value(QStringLiteral("Fill")).toBool());
  ini.endGroup();

  ini.beginGroup(QStringLiteral("Shortcuts"));
  for (const int id : storedShortcutIds()) {
    const int binding = ini.value(QString::fromLatin1(commandOf(id).iniKey), kMissingShortcut).toInt();
    if (binding == kMissingShortcut) continue;
    state.bindings[static_cast<size_t>(id)] = binding;
    if (state.applyShortcut) state.applyShortcut(id);
  }
  ini.endGroup();

  ini.beginGroup(QStringLiteral("DialogLocations"));
  state.folders = {ini.value(QStringLiteral("OpenScene")).toString(), ini.value(QStringLiteral("SaveConfig")).toString(),
                   ini.value(QStringLiteral("SaveImage")).toString(), ini.value(QStringLiteral("SaveVideo")).toString()};
  ini.endGroup();

  for (TirselRecentFiles& list : state.recentLists) list.load(ini);
}

void saveWindowState(QSettings& ini, const WindowPersistence& state) {
  if (!state.props.autoSaveIniFile()) return;
  ini.beginGroup(QStringLiteral("WindowState"));
  ini.setValue(QStringLiteral("Size"), state.window.size());
  ini.setValue(QStringLiteral("Pos"), state.window.pos());
  ini.setValue(QStringLiteral("IsMaximized"), state.window.isMaximized());
  for (size_t i = 0; i < state.sideBars.size(); ++i)
    if (const TirselSideBar* bar = state.sideBars[i]; bar != nullptr)
      ini.setValue(QString::fromLatin1(kSideBarPinnedKeys[i]), bar->isPinned());
  if (state.writeDocks) state.writeDocks(ini);
  ini.endGroup();

  if (state.resolution != nullptr) {
    ini.beginGroup(QStringLiteral("ResolutionWidgetState"));
    ini.setValue(QStringLiteral("Fill"), state.resolution->fillButton->defaultAction()->isChecked());
    ini.endGroup();
  }

  ini.beginGroup(QStringLiteral("Shortcuts"));
  for (const int id : storedShortcutIds())
    ini.setValue(QString::fromLatin1(commandOf(id).iniKey), state.bindings[static_cast<size_t>(id)]);
  ini.endGroup();

  ini.beginGroup(QStringLiteral("DialogLocations"));
  ini.setValue(QStringLiteral("OpenScene"), state.folders.openScene);
  ini.setValue(QStringLiteral("SaveConfig"), state.folders.saveConfig);
  ini.setValue(QStringLiteral("SaveImage"), state.folders.saveImage);
  ini.setValue(QStringLiteral("SaveVideo"), state.folders.saveVideo);
  ini.endGroup();

  for (const TirselRecentFiles& list : state.recentLists) list.save(ini);
}
