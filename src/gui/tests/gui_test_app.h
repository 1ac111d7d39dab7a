#pragma once
// An offscreen widget application for each suite of widget tests, and a log
// owner like the application's: a log manager behind a read-write lock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QReadWriteLock>

#include <memory>

#include "gui/log/log_manager.h"
#include "gui/log/log_viewing.h"

namespace gui_test {

// The widget application a suite makes for itself and ends with it.
struct SuiteApplication {
  // `platform` as QT_QPA_PLATFORM takes it, with its options.
  static void start(const QByteArray& platform) {
    qputenv("QT_QPA_PLATFORM", platform);
    static int argc = 1;
    static char name[] = "pellorn_gui_tests";
    static char* argv[] = {name, nullptr};
    application = new QApplication(argc, argv);
  }
  static void end() {
    delete application;
    application = nullptr;
  }
  static inline QApplication* application = nullptr;
};

// A test suite on an offscreen widget application made for the suite.
class GuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startApplication("offscreen"); }
  static void startApplication(const QByteArray& platform) { SuiteApplication::start(platform); }
  static void TearDownTestSuite() { SuiteApplication::end(); }
};

// A suite on two screens side by side, 1900 pixels wide from x 0 and 1901
// from x 1900; the offscreen windows have frames.
class TwoScreenGuiTest : public GuiTest {
 protected:
  static void SetUpTestSuite() {
    screens = std::make_unique<QTemporaryDir>();
    const QString config = screens->filePath("screens.json");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"windowFrameMargins": true, "screens": [
      {"name": "left", "x": 0, "y": 0, "width": 1900, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
      {"name": "right", "x": 1900, "y": 0, "width": 1901, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    file.close();
    startApplication("offscreen:configfile=" + config.toUtf8());
  }
  static void TearDownTestSuite() {
    GuiTest::TearDownTestSuite();
    screens.reset();
  }
  static inline std::unique_ptr<QTemporaryDir> screens;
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
