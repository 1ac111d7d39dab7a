#pragma once
// The application's side of the home screen: it shows the window (at start
// and from the main window's home button), answers what the window asks
// through the main window and the application, and on the window's
// showPellorn hides it, deletes it later and shows the main window.

#include <QPointer>
#include <QString>

#include <utility>

#include "gui/browsers/home_screen_host.h"
#include "gui/browsers/home_window.h"

class TirselApp;

class AppHomeScreen final : public HomeScreenHost {
 public:
  // `headless`: no window is shown.
  AppHomeScreen(TirselApp& app, bool headless) : app(app), headless(headless) {}
  ~AppHomeScreen() override;
  AppHomeScreen(const AppHomeScreen&) = delete;
  AppHomeScreen& operator=(const AppHomeScreen&) = delete;

  // Made and shown when there is none; brought forward when there is.
  void show();
  // Hidden and deleted later; the main window shows.
  void close();
  TirselHomeWindow* window() const { return home; }
  // The sample scene the next scene-start report names, which is then
  // forgotten; empty for none.
  QString takeSampleSceneName() { return std::exchange(pendingSampleSceneName, QString()); }

  QStringList recentSceneFiles() const override;
  void onFileNew() override;
  void onFileOpen(const QString& path) override;
  bool openSceneFileDialog() override;
  bool canOpenFile(const QString& path) override;
  void noteSampleSceneStart(const QString& name) override;
  void openUrl(const QUrl& url) override;
  QMessageBox::StandardButton showMessage(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                          const QString& text, QMessageBox::StandardButtons buttons) override;
  QString versionText() const override;
  QString buildDate() const override;

 private:
  TirselApp& app;
  const bool headless;
  QPointer<TirselHomeWindow> home;
  QString pendingSampleSceneName;
};
