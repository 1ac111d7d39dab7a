#pragma once
// An offscreen widget application for each suite of widget tests, and a log
// owner like the application's: a log manager behind a read-write lock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QReadWriteLock>

#include "gui/log_manager.h"
#include "gui/log_viewing.h"

namespace gui_test {

// A test suite on an offscreen widget application made for the suite.
class GuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startApplication("offscreen"); }
  // `platform` as QT_QPA_PLATFORM takes it, with its options.
  static void startApplication(const QByteArray& platform) {
    qputenv("QT_QPA_PLATFORM", platform);
    static int argc = 1;
    static char name[] = "pellorn_gui_tests";
    static char* argv[] = {name, nullptr};
    application = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete application;
    application = nullptr;
  }
  static inline QApplication* application = nullptr;
};

class LogOwner final : public LogViewing {
 public:
  QReadWriteLock& logLock() override { return lock; }
  LogManager& logManager() override { return log; }
  void setLogLevelEnabled(int levelBit, bool enabled) override {
    const QWriteLocker writing(&lock);
    log.setLevelEnabled(levelBit, enabled);
  }
  void setLogSearchText(QStringView text) override {
    const QWriteLocker writing(&lock);
    log.setSearchText(text);
  }
  QString logFilePath() const override { return path; }

  // A line as the application's log function adds it.
  void add(const char* text, int level) {
    const QWriteLocker writing(&lock);
    log.addLine(text, nullptr, level);
  }

  QString path = QStringLiteral("/tmp/pellorn-logs/debug_log.txt");

 private:
  // As the application's: made whole at construction.
  QReadWriteLock lock{QReadWriteLock::Recursive};
  LogManager log;
};

}  // namespace gui_test
