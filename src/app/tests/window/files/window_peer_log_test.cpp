// A local program flooding the command server, as the user sees it: the
// ports are chosen in Live Link > Change Port..., typed into the dialog and
// confirmed with the mouse; Help > Open Debug Log... shows about a line a
// second of the refusals and one line counting the rest; the status bar's
// warning counter does not move.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QDeadlineTimer>
#include <QTextBrowser>
#include <QThread>

#include <array>

#include "app/live_link/live_link_port_dialog.h"
#include "free_ports.h"
#include "gui/log/debug_log_dialog.h"
#include "gui/panels/status/status_strip.h"
#include "window_app_fixture.h"

namespace {

class WindowPeerLog : public WindowAppTest {};

TEST_F(WindowPeerLog, AFloodOfRefusalsShowsAsALineAndItsCount) {
  const std::array<int, 3> ports = freeLoopbackPorts<3>();
  answerNextModal([this, ports](QWidget& modal) {
    auto* dialog = dynamic_cast<LiveLinkPortDialog*>(&modal);
    ASSERT_TRUE(dialog) << modal.metaObject()->className();
    typeInto(dialog->link1Box(), QString::number(ports[0]), Qt::Key_Tab);
    typeInto(dialog->link2Box(), QString::number(ports[1]), Qt::Key_Tab);
    typeInto(dialog->commandBox(), QString::number(ports[2]), Qt::Key_Tab);
    clickOn(dialog->okButton());
  });
  trigger("Live Link", "Change Port...");
  httplib::Client client("127.0.0.1", ports[2]);
  client.set_connection_timeout(1, 0);
  bool listening = false;
  for (const QDeadlineTimer deadline(10000); !listening && !deadline.hasExpired();) {
    const auto reply = client.Get("/ping");
    listening = reply && reply->status == 200;
    if (!listening) QTest::qWait(50);
  }
  ASSERT_TRUE(listening) << "the command server moved to the chosen port";

  const QString warningsBefore = window->statusStrip()->warningsButton()->defaultAction()->text();
  const bool warningsShownBefore = window->statusStrip()->warningsButton()->isVisible();
  constexpr int kRequests = 300;
  for (int i = 0; i < kRequests; ++i) {
    const auto reply = client.Get("/nowhere");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 404);
  }
  trigger("Help", "Open Debug Log...");
  auto* log = window->findChild<DebugLogDialog*>();
  ASSERT_TRUE(log);
  auto* view = log->findChild<QTextBrowser*>();
  ASSERT_TRUE(view);
  // The count comes once the peer's second has passed.
  QString shown;
  for (const QDeadlineTimer deadline(5000); !deadline.hasExpired();) {
    QTest::qWait(100);
    shown = view->toPlainText();
    if (shown.contains(QStringLiteral("lines from 127.0.0.1"))) break;
  }
  const int lines = static_cast<int>(shown.count(QStringLiteral("Command server: answered 404 to GET /nowhere")));
  EXPECT_GE(lines, 1) << shown.right(2000).toStdString();
  EXPECT_LE(lines, 4) << shown.right(2000).toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("lines from 127.0.0.1"))) << shown.right(2000).toStdString();
  EXPECT_EQ(window->statusStrip()->warningsButton()->defaultAction()->text(), warningsBefore);
  EXPECT_EQ(window->statusStrip()->warningsButton()->isVisible(), warningsShownBefore);
}

}  // namespace
