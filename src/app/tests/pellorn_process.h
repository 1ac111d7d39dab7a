#pragma once
// The program run as a process, each run with a home, data, configuration
// and temporary folder of its own.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include "app/startup/agreement_marker.h"
#include "test_paths.h"

namespace {

constexpr int runLimitMs = 20000;

class PellornProcess : public testing::Test {
 protected:
  // Each run's user accepted the agreements at an earlier start: a window
  // would ask otherwise.
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir().mkpath(settingsFolder()));
    QFile marker(settingsFolder() + "/" + QFileInfo(agreementMarkerPath()).fileName());
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("TMPDIR", home.path());
    // Qt notes a missing runtime folder in the debug log, which some tests
    // count the lines of.
    env.insert("XDG_RUNTIME_DIR", runtimeFolder());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const QString& key : added.keys()) env.insert(key, added.value(key));
    return env;
  }
  QString settingsFolder() const { return home.filePath("data/Morvo/Pellorn"); }
  // Made on first use, readable only by its owner as Qt asks.
  QString runtimeFolder() const {
    const QString folder = home.filePath("runtime");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
  }

  void start(QProcess& process, const QString& program, const QStringList& arguments) const {
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted(runLimitMs));
  }
  // Runs to the end (within `limitMs`); its exit code, its standard output
  // in `out` and its standard error in `err`.
  int run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr,
          QByteArray* err = nullptr, int limitMs = runLimitMs) const {
    QProcess process;
    start(process, program, arguments);
    EXPECT_TRUE(process.waitForFinished(limitMs)) << program.toStdString();
    if (out) *out = process.readAllStandardOutput();
    if (err) *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1000;
  }
  // The denoiser this machine runs, so that no fallback message box holds
  // the start-up or covers the viewport, and a quarter of the viewport's
  // size, which keeps the frames quick.
  void writeQuickStartSettings() const {
    ASSERT_TRUE(QDir().mkpath(settingsFolder()));
    QFile ini(settingsFolder() + "/pellorn.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Preferences]\ndenoiserChoice=1\nresolutionFilter=0\n");
  }
  // Grabs the screen of `env`'s display into `shot` until `seen` holds for
  // it, the program ends or three run limits pass; whether it held. The
  // last grab stays for a person to look at.
  bool grabUntil(const QProcessEnvironment& env, const QString& shot, const QProcess& program,
                 const std::function<bool(const QImage&)>& seen) const {
    QProcessEnvironment grabEnv = env;
    grabEnv.insert("ASAN_OPTIONS", "detect_leaks=0");  // the X libraries keep their caches
    const QDeadlineTimer deadline(3 * runLimitMs);
    while (!deadline.hasExpired() && program.state() == QProcess::Running) {
      QThread::msleep(250);
      QProcess grab;
      grab.setProcessEnvironment(grabEnv);
      grab.start(SCREEN_GRAB, {shot});
      if (!grab.waitForFinished(runLimitMs) || grab.exitCode() != 0) {
        ADD_FAILURE() << "the screen grab failed: " << grab.readAllStandardError().toStdString();
        return false;
      }
      if (seen(QImage(shot))) return true;
    }
    return false;
  }
  static QString console() { return QString(PELLORN_BIN_DIR) + "/pellorn_console"; }
  static QString pellorn() { return QString(PELLORN_BIN_DIR) + "/pellorn"; }

  QTemporaryDir home;
  // Variables the runs get besides the folders'.
  QProcessEnvironment added;
};

}  // namespace
