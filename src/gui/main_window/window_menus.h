#pragma once
// The window's menu bar: File, Edit, Select, View, Tools, Live Link, the
// asset library, Feedback and Help, with the actions the bars share; the
// File menu's open dialogs and recent files, the Live Link menu's server
// state, and the answers to update checks.

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

#include "gui/main_window/window_area.h"
#include "gui/main_window/window_dialogs.h"

class QAction;
class QMenu;
class QMenuBar;
class QUrl;
class QVersionNumber;
class TirselClickableLabel;
class WindowCaptures;
class WindowRenderSetup;
class WindowSession;

namespace kldx {
struct LiveLinkInfo;
}

class WindowMenus : public WindowArea {
 public:
  // Builds the bar; the Tools menu takes the capture actions of `captures`
  // and opens the render setup, the File menu the review sessions.
  WindowMenus(WindowShell& window, WindowHost& host, AppProps& props, WindowCaptures& captures,
              WindowRenderSetup& renderSetup, WindowSession& session);

  QMenuBar* menuBar() const { return bar; }
  // Shared with the creation bar and the live-link mode.
  QAction* ambrelBrowserAction() const { return ambrelBrowser; }
  QAction* autoUpdateAction() const { return autoUpdate; }
  QAction* headsetSettingsAction() const { return headsetSettings; }

  bool openSceneDialog();
  void openConfigDialog();
  void onFileImport(const int* importPartsFlags);
  bool saveConfig();
  bool saveConfigAs();
  void saveImageAs();
  void quickSaveImage();
  QString chooseImageSaveFile();
  void rebuildRecentFilesMenu();
  // The server entries, the session entry and the scene-file entries as a
  // connected host (`connected`), a listening server or none allows.
  void showLiveLinkState(const kldx::LiveLinkInfo& info, bool connected, bool session);
  // The asset library's menu shown or put away while a host edits.
  void showAssetLibraryMenu(bool shown);
  void onUpdateAvailable(const QString& name, const QString& url);
  void onUpdateNotAvailable();

 private:
  // A menu entry that shows the application's dialog `which`.
  QAction* addDialogEntry(QMenu* menu, const char* icon, const char* text, WindowDialog which);
  // Shows one of the application's dialogs; the shortcut editor is
  // centred on the window first.
  void showWindowDialog(WindowDialog which);
  void saveDefaultSceneSettings();
  void resetDefaultSceneSettings();
  // The top bar's update link goes.
  void dropUpdateTag();
  // The update link was clicked: it goes and the download page opens.
  void onUpdateLinkClicked();
  // Opens an update notice's link when it is an http or https address;
  // whether it did.
  bool openUpdateLink(const QString& url);

  QMenuBar* bar = nullptr;
  QMenu* recentFilesMenu = nullptr;
  QAction* dalmoSession = nullptr;
  QAction* startServer = nullptr;
  QAction* stopServer = nullptr;
  QAction* changePort = nullptr;
  QAction* liveLinkStatus = nullptr;
  QAction* autoUpdate = nullptr;
  QMenu* assetLibraryMenu = nullptr;
  QAction* ambrelBrowser = nullptr;
  QAction* headsetSettings = nullptr;
  // Disabled while a live-link host is connected.
  std::vector<QAction*> sceneFileActions;
  // The configuration open dialog's last folder (the scene open dialog's
  // is kept with the dialog locations).
  QString lastConfigFolder;
  QString lastImportFolder;
  // "Check for Updates" asked once: every later answer is reported in a box,
  // either way.
  bool manualUpdateCheck = false;
  // The top bar's link to a newer version, and where it leads.
  QPointer<TirselClickableLabel> updateTag;
  QString updateUrl;
};

// The window's menu members: TirselMainWindow takes them from here.
class WindowMenuCalls {
 public:
  QMenuBar* mainMenuBar() const { return area->menuBar(); }
  // The scene open dialog of the File menu; false when cancelled.
  bool openSceneDialog() { return area->openSceneDialog(); }
  void openConfigDialog() { area->openConfigDialog(); }
  // Refills "Recent Files" from the recent scene list.
  void rebuildRecentFilesMenu() { area->rebuildRecentFilesMenu(); }
  // Asks for a file to import; `importPartsFlags` null imports everything.
  void onFileImport(const int* importPartsFlags) { area->onFileImport(importPartsFlags); }
  // The save commands: the configuration beside the scene or under a
  // chosen name, the image under a chosen name or in the scene's folder.
  // The first two answer whether the file was written.
  bool saveConfig() { return area->saveConfig(); }
  bool saveConfigAs() { return area->saveConfigAs(); }
  void saveImageAs() { area->saveImageAs(); }
  void quickSaveImage() { area->quickSaveImage(); }
  // The image save dialog; the name chosen, empty when cancelled.
  QString chooseImageSaveFile() { return area->chooseImageSaveFile(); }

 protected:
  // The owner's menus, bound before they are made; called only once they
  // are.
  explicit WindowMenuCalls(const std::unique_ptr<WindowMenus>& menus) : area(menus) {}
  ~WindowMenuCalls() = default;

 private:
  const std::unique_ptr<WindowMenus>& area;
};
