#pragma once
// Runs the console program headless on a file, in a home folder of its own
// and on ports the system hands out, and reads what it logged and saved.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "free_ports.h"
#include "memory_watchdog.h"
#include "test_paths.h"

namespace console_test {

class ConsoleRender : public testing::Test {
 protected:
  // Only keeps a hung run from holding the test until ctest ends it (and
  // then fails the test with what the run printed): far above what a
  // working run takes on a loaded machine under the sanitizers. What a test
  // checks of a run's time is a ratio (expectRunWithin).
  static constexpr int kRunLimitMs = 240000;

  void SetUp() override { ASSERT_TRUE(home.isValid()); }

  // Renders `input` to `image` at 64 x 48, with `options` added; the exit
  // code, the output in `out`.
  int render(const QString& input, const QString& image, QByteArray& out, const QStringList& options = {}) const {
    QProcess process;
    process.setProcessEnvironment(environment());
    if (childSetup) process.setChildProcessModifier(childSetup);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(QString(PELLORN_BIN_DIR) + "/pellorn_console", arguments(input, image, options));
    EXPECT_TRUE(process.waitForStarted(kRunLimitMs));
    std::optional<MemoryWatchdog> watchdog;
    if (memoryLimitBytes != 0) watchdog.emplace(programOf(static_cast<pid_t>(process.processId())), memoryLimitBytes);
    EXPECT_TRUE(process.waitForFinished(kRunLimitMs));
    lastRunMs = timer.elapsed();
    if (watchdog) {
      EXPECT_FALSE(watchdog->tripped()) << "the program held more than " << (memoryLimitBytes >> 20) << " MB";
    }
    out = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1000;
  }
  // The program the console wrapper `wrapper` runs (its one child), once
  // it has started; the wrapper itself when it ends first.
  static pid_t programOf(pid_t wrapper) {
    const std::string children = "/proc/" + std::to_string(wrapper) + "/task/" + std::to_string(wrapper) + "/children";
    for (;;) {
      std::ifstream list(children);
      if (!list) return wrapper;
      pid_t child = 0;
      if (list >> child && child > 0) return child;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The program's environment: the home folder and the offscreen display.
  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("TMPDIR", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert(added);
    return env;
  }
  // A headless render of `input` into `image` at 64 x 48 and 4 samples,
  // then `options` (a later option wins).
  static QStringList arguments(const QString& input, const QString& image, const QStringList& options = {}) {
    return QStringList{"-headless"} + freePortOptions() +
           QStringList{"-sceneFile", input, "-outputFile", image, "-outputWidth=64", "-outputHeight=48", "-samples=4"} +
           options;
  }
  // The last run took less than `times` the time of `referenceMs`, a run of
  // the program in the same test on an ordinary file: the machine's load
  // lengthens both alike, where a number of seconds fails on a busy one.
  void expectRunWithin(int times, qint64 referenceMs, const std::string& what = "") const {
    EXPECT_LT(lastRunMs, times * referenceMs) << what << (what.empty() ? "" : ": ") << "the run took " << lastRunMs
                                              << " ms, the reference run " << referenceMs << " ms";
  }
  QByteArray log() const {
    QFile file(home.filePath("data/Morvo/Pellorn/debug_log.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void writeText(const QString& path, const QByteArray& text) const {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  // Keeps the image for a person to look at.
  static void keep(const QString& image, const char* name) {
    ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
    const QString shot = QString(PELLORN_SHOTS_DIR) + "/" + name;
    QFile::remove(shot);
    EXPECT_TRUE(QFile::copy(image, shot));
  }

  QTemporaryDir home;
  // Run in the child before the program starts (a memory limit, say).
  std::function<void()> childSetup;
  // How long the last render ran, in milliseconds.
  mutable qint64 lastRunMs = 0;
  // The most the program may hold resident; past it the run is ended and
  // fails (0: no limit).
  std::uint64_t memoryLimitBytes = 0;
  // Variables the program is given besides its home folder's.
  QProcessEnvironment added;
};

}  // namespace console_test
