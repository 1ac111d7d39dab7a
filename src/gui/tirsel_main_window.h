#pragma once
// The program's top-level window: the viewport in its frame, the status
// strip below it, the Debug Log dialog, the close question and the
// window's share of pellorn.ini.

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <map>
#include <memory>

#include "gui/debug_log_dialog.h"
#include "gui/window_state.h"

class AppProps;
class QAction;
class LogViewing;
class MessageBoxes;
class QLabel;
class StatusStrip;
class WindowHost;

class TirselMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // `boxes` and `openUrl` default to the plain toolkit ones.
  TirselMainWindow(WindowHost& host, AppProps& props, std::unique_ptr<MessageBoxes> boxes = {},
                   DebugLogDialog::UrlOpener openUrl = {});
  // Writes the window state.
  ~TirselMainWindow() override;

  // Sizes the window for its screen (1240×680 below 1901 pixels of width,
  // else 1880×1000), then reads the saved window state.
  void finishInitialization();
  // The close question; true means go on closing.
  bool askToSaveChanges();
  void showStatusMessage(const QString& text, int timeoutMs);
  void showDebugLog();
  // Shows the connected live-link host, or hides its indicator.
  void updateLiveLinkHostIndicator();
  void restoreWindowState();
  void saveWindowState();

  // The action a shortcut command triggers, filled while menus and tool
  // bars are built.
  void addCommandAction(int commandId, QAction* action) { commandActions[commandId] = action; }
  // The command's action takes `key` (a key code with modifier bits; 0 for
  // none) as its shortcut and shows it after its tool tip.
  void applyShortcut(int commandId, int key);
  // The undo and redo actions of the scene stack (`camera` false) or the
  // camera stack name what they would undo and redo; `lastOperation` 1 (an
  // undo) or 2 (a redo) notes what was just done in the status bar.
  void updateUndoRedoActions(int lastOperation, bool camera, const QString& undoName, const QString& redoName);

  QLabel* viewport() const { return view; }
  StatusStrip* statusStrip() const { return strip; }
  DebugLogDialog* debugLogDialog() const { return debugLog; }
  DialogLocations& dialogLocations() { return folders; }
  std::array<RecentFileList, 8>& recentFileLists() { return recentLists; }

  // No context menu for tool bars and dock titles.
  QMenu* createPopupMenu() override { return nullptr; }

 public Q_SLOTS:
  void onWarningOrErrorChange(int numWarnings, int numErrors);

 Q_SIGNALS:
  void setLogFilter(bool dev, bool inf, bool wrn, bool err);
  void requestClearWarningAndErrorCounters();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  WindowPersistence persistence();

  WindowHost& host;
  AppProps& props;
  std::unique_ptr<MessageBoxes> boxes;
  DebugLogDialog::UrlOpener openUrl;
  QLabel* view = nullptr;
  StatusStrip* strip = nullptr;
  QPointer<DebugLogDialog> debugLog;
  DialogLocations folders;
  std::array<RecentFileList, 8> recentLists;
  std::map<int, QAction*> commandActions;
};
