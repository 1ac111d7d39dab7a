#pragma once
// What each of the main window's areas works with: the window as its areas
// see it (the role below, which the window answers), the application
// behind it and the program's settings. An area is a connection context of
// its own and lives exactly as long as its window.

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <array>

#include "gui/main_window/window_state.h"

class AppProps;
class FileDialogs;
class MessageBoxes;
class QAction;
class QMainWindow;
class QUrl;
class TirselViewportWidget;
class WindowDialogs;
class WindowHost;
struct MainWindowPanelWidgets;
struct TirselRecentFiles;

// What the areas ask of the window they belong to, and of each other where
// one is made after the other; the window answers.
class WindowShell {
 public:
  // The window itself: the parent of the areas' actions and dialogs.
  virtual QMainWindow& widget() = 0;
  // A box through the window's message seam (printed in console mode).
  virtual QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons) = 0;
  virtual MessageBoxes& messageBoxes() = 0;
  virtual FileDialogs& fileDialogs() = 0;
  virtual void showStatusMessage(const QString& text, int timeoutMs) = 0;
  virtual void updateStatusBanner(int bits, bool on) = 0;
  virtual DialogLocations& dialogLocations() = 0;
  virtual std::array<TirselRecentFiles, 8>& recentFileLists() = 0;
  // The application's dialogs; null when it offers none.
  virtual WindowDialogs* windowDialogs() const = 0;
  // The canonical folder of the scene file; empty without one.
  virtual QString sceneFolder() const = 0;
  virtual void openWebAddress(const QUrl& address) = 0;
  virtual void addCommandAction(int commandId, QAction* action) = 0;
  virtual const MainWindowPanelWidgets& panelWidgets() const = 0;
  virtual TirselViewportWidget* viewport() const = 0;
  virtual void setPaused(unsigned pauseFlags) = 0;
  virtual bool setCamCollisions(bool enable, bool quiet) = 0;
  virtual void toggleAmbrelBrowser(bool show, Qt::DockWidgetArea area) = 0;
  virtual void toggleFullscreen() = 0;
  virtual void showDebugLog() = 0;
  virtual void showAbout() = 0;
  virtual void onEnableXR() = 0;
  virtual void refreshCameraOptions() = 0;
  virtual void onCreateSceneStateButtonClicked(bool openFromMainWindow) = 0;
  // The window's signals, sent for the areas.
  virtual void emitDialogOptionsActivated() = 0;
  virtual void emitUpdateCheckRequested() = 0;
  virtual void emitUpdateLinkClicked() = 0;
  virtual void emitLightModeUsed(int mode) = 0;
  virtual void emitCameraGroupCreated() = 0;
  virtual void emitPivotAdjustedToBB() = 0;
  virtual void emitUpscaleToggled(bool upscale) = 0;
  virtual void emitGridOverlayToggled(bool gridOverlay) = 0;

 public:
  virtual ~WindowShell() = default;

 protected:
  WindowShell() = default;
  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;
};

class WindowArea : public QObject {
 public:
  WindowArea(const WindowArea&) = delete;
  WindowArea& operator=(const WindowArea&) = delete;

 protected:
  WindowArea(WindowShell& window_, WindowHost& host_, AppProps& props_) : window(window_), host(host_), props(props_) {}
  ~WindowArea() override = default;

  WindowShell& window;
  WindowHost& host;
  AppProps& props;
};
