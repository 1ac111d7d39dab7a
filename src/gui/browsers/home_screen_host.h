#pragma once
// What the home screen asks of the application: the recent scene files,
// the commands that lead into a scene, whether a dropped file opens, the
// message boxes and the system browser.

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

class HomeScreenHost {
 public:
  virtual ~HomeScreenHost() = default;
  // The main window's recent scene files, newest first.
  virtual QStringList recentSceneFiles() const = 0;
  virtual void onFileNew() = 0;
  virtual void onFileOpen(const QString& path) = 0;
  // The main window's open dialog, which opens the chosen file itself;
  // false when cancelled.
  virtual bool openSceneFileDialog() = 0;
  // A dropped file the program opens as a scene (images and look-up
  // tables are not).
  virtual bool canOpenFile(const QString& path) = 0;
  // The scene-start report names the sample scene opened next.
  virtual void noteSampleSceneStart(const QString& /*name*/) {}
  virtual void openUrl(const QUrl& url) = 0;
  // Through the window's message boxes; console mode answers Ok at once.
  virtual QMessageBox::StandardButton showMessage(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                  const QString& text, QMessageBox::StandardButtons buttons) = 0;
  // "2.6.1" and the build date as "Oct.30.2024".
  virtual QString versionText() const = 0;
  virtual QString buildDate() const = 0;

 protected:
  HomeScreenHost() = default;
  HomeScreenHost(const HomeScreenHost&) = default;
  HomeScreenHost& operator=(const HomeScreenHost&) = default;
};
