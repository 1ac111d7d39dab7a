#pragma once
// The program run as a process, each run with a home, data, configuration
// and temporary folder of its own.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "test_paths.h"

namespace {

constexpr int runLimitMs = 20000;

class PellornProcess : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(home.isValid()); }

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
  static QString console() { return PELLORN_BIN_DIR "/pellorn_console"; }
  static QString pellorn() { return PELLORN_BIN_DIR "/pellorn"; }

  QTemporaryDir home;
  // Variables the runs get besides the folders'.
  QProcessEnvironment added;
};

}  // namespace
