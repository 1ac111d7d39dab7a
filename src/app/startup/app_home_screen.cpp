/*
 * Connects the home window to the application: what the user asks for there is forwarded to
 * TirselApp or its main window, and closing it brings up the main window. TirselApp makes one
 * AppHomeScreen at the first show that is not headless and keeps it, while the window itself is
 * built anew after each close. The main window may be null, so the methods that use it check for
 * that first.
 */
#include "app/startup/app_home_screen.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/scene/environment_switch.h"
#include "app/imports/file_kinds.h"
#include "app/tirsel_app.h"
#include "gui/browsers/home_window.h"
#include "gui/main_window/tirsel_main_window.h"
#include "props/app_props.h"

// The QPointer turns null when the window is destroyed elsewhere, and deleting null does nothing.
AppHomeScreen::~AppHomeScreen() { delete home.data(); }

void AppHomeScreen::show() {
  if (!home) {
    // Centred on the screen under the main window's saved place.
    QScreen* screen = app.window() ? QGuiApplication::screenAt(app.window()->geometry().center()) : nullptr;
    home = new TirselHomeWindow(*this, screen);
    home->createContents();
    QObject::connect(home.data(), &TirselHomeWindow::showPellorn, home.data(), [this] { close(); });
  }
  home->show();
  home->raise();
  home->activateWindow();
}

void AppHomeScreen::close() {
  if (home) {
    home->hide();
    // This can run from the window's own showPellorn signal, where an immediate delete would
    // destroy the sender while it is still emitting.
    home->deleteLater();
    // The old window lives on until the event loop deletes it. Clearing the pointer now makes a
    // show before then build a new window instead of raising the one about to go.
    home = nullptr;
  }
  TirselMainWindow* const mainWindow = app.window();
  // A main window that is already visible keeps its present state and is not maximized again.
  if (!mainWindow || headless || mainWindow->isVisible()) return;
  if (app.appProps().mainWndMaximized())
    mainWindow->showMaximized();
  else
    mainWindow->show();
}

QStringList AppHomeScreen::recentSceneFiles() const {
  return app.window() ? app.window()->recentFileLists()[0].files : QStringList{};
}

void AppHomeScreen::onFileNew() { app.onFileNew(); }

void AppHomeScreen::onFileOpen(const QString& path) { app.onFileOpen(path); }

bool AppHomeScreen::openSceneFileDialog() { return app.window() && app.window()->openSceneDialog(); }

bool AppHomeScreen::canOpenFile(const QString& path) {
  return dragAcceptance(path, false, experimentalFeaturesSwitch.value() != 0) != DragAcceptance::Refused;
}

void AppHomeScreen::noteSampleSceneStart(const QString& name) {
  // A later name replaces one that has not been taken yet.
  if (app.appProps().telemetryEnabled()) pendingSampleSceneName = name;
}

void AppHomeScreen::openUrl(const QUrl& url) {
  // Where no browser opens, the address shows, to copy.
  if (app.openInBrowser(url) || url.isLocalFile()) return;
  app.ask(QMessageBox::Information, TirselApp::tr("No browser"),
          TirselApp::tr("No web browser could be opened. The address to open is:\n\n") + url.toString(),
          QMessageBox::Ok);
}

QMessageBox::StandardButton AppHomeScreen::showMessage(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                       const QString& text, QMessageBox::StandardButtons buttons) {
  TirselMainWindow* const mainWindow = app.window();
  // With no one to answer, the result is Ok whichever buttons were offered, and only warnings
  // leave a printed trace.
  if (app.consoleMode() || !mainWindow) {
    if (icon == QMessageBox::Warning) app.print(("Warning: " + text).toUtf8() + '\n');
    return QMessageBox::Ok;
  }
  return mainWindow->messageBoxes().show(icon, parent, title, text, buttons);
}

QString AppHomeScreen::versionText() const {
  const ProgramVersion version = app.programVersion();
  return QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch);
}

QString AppHomeScreen::buildDate() const { return app.programVersion().buildDate; }

void TirselApp::showHomeWindow() {
  if (headless) return;
  if (!homeScreen) homeScreen = std::make_unique<AppHomeScreen>(*this, headless);
  homeScreen->show();
}

void TirselApp::closeHomeWindow() {
  if (homeScreen) homeScreen->close();
}

TirselHomeWindow* TirselApp::homeWindow() const { return homeScreen ? homeScreen->window() : nullptr; }

ProgramVersion TirselApp::programVersion() const {
  return {versionMajor, versionMinor, versionPatch, buildNumber, buildDate()};
}
