// Qt's messages reach the debug log, not the terminal; those that come while
// the log has no sink wait for it.
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <utility>
#include <vector>

#include "app/startup/qt_message_route.h"
#include "render_log_capture.h"

namespace {

// Stands for the terminal: what reaches the handler in place before a route.
std::vector<std::pair<QtMsgType, QString>> terminalLines;
void terminal(QtMsgType type, const QMessageLogContext&, const QString& text) { terminalLines.emplace_back(type, text); }

// The route under test is made in the test body, after the fixture has put its recording handler
// in place, so the route finds that handler as the one before it. It must also end in the body,
// before the destructor puts the runner's own handler back.
class QtMessageRouteTest : public testing::Test {
 protected:
  // The list is shared by the tests of this file, so each starts by emptying it.
  QtMessageRouteTest() : before(qInstallMessageHandler(&terminal)) { terminalLines.clear(); }
  ~QtMessageRouteTest() override { qInstallMessageHandler(before); }

  const QtMessageHandler before;
  // No debug log to begin with.
  const kldx_test::ScopedLogSink noLog{kldx::LogSink{}};
};

std::vector<std::pair<std::string, int>> textsAndLevels(const std::vector<kldx_test::LogLine>& lines) {
  std::vector<std::pair<std::string, int>> out;
  for (const kldx_test::LogLine& line : lines) out.emplace_back(line.text, line.level);
  return out;
}

TEST_F(QtMessageRouteTest, MessagesWaitForTheLogAndOnlyCriticalOnesAlsoReachTheTerminal) {
  std::vector<kldx_test::LogLine> lines;
  {
    QtMessageRoute route;
    qWarning("This plugin does not support propagateSizeHints()");
    // Giving the log a sink delivers nothing by itself: the warning above still waits until
    // flush().
    kldx_test::LogCapture log;
    EXPECT_TRUE(log.lines().empty());
    route.flush();
    qInfo("a note");
    qCritical("a failure");
    // Taken inside the block, as the capture ends with it.
    lines = log.take();
  }
  qWarning("after the route");
  EXPECT_EQ(textsAndLevels(lines), (std::vector<std::pair<std::string, int>>{
                                       {"Qt: This plugin does not support propagateSizeHints()\n", kldx::LogDev},
                                       {"Qt: a note\n", kldx::LogDev},
                                       {"Qt: a failure\n", kldx::LogError}}));
  // The first warning is missing here since flush() handed it to the log; the critical message is
  // in both lists, here without the "Qt: " prefix and the newline.
  EXPECT_EQ(terminalLines, (std::vector<std::pair<QtMsgType, QString>>{{QtCriticalMsg, "a failure"},
                                                                      {QtWarningMsg, "after the route"}}));
}

TEST_F(QtMessageRouteTest, WhatStillWaitsAtTheEndGoesToTheTerminal) {
  {
    QtMessageRoute route;
    // No sink ever comes, so the route's end passes the message on with its type kept.
    qWarning("at shutdown");
    EXPECT_TRUE(terminalLines.empty());
  }
  EXPECT_EQ(terminalLines, (std::vector<std::pair<QtMsgType, QString>>{{QtWarningMsg, "at shutdown"}}));
}

}  // namespace
