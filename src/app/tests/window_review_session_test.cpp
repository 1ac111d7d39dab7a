// File > Dalmo Session in the window on a private X display, against a fake
// session server on loopback: the new-session dialog joins the server's
// session, and the same entry then shows the running session's address in
// the information dialog. Both dialogs are photographed under pellorn-shots.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <functional>
#include <optional>

#include "../../kldx/livelink/tests/dalmo_fake_server.h"
#include "gui/dialogs/session_dialogs.h"
#include "kldx/livelink/live_link_host.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

namespace VS = Morvo::Dalmo;

class WindowReviewSessionTest : public WindowAppTest {
 protected:
  // The networking library, then the server, before the program; review
  // sessions are offered when the user's switch asks for them.
  void SetUp() override {
    KUtils::CharString error;
    ASSERT_TRUE(networking.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error)) << error.ptr();
    server.emplace();
    qputenv("KLDX_MORVO_PELLORN_DALMO", "1");
    WindowAppTest::SetUp();
  }
  void TearDown() override {
    WindowAppTest::TearDown();
    server.reset();
    qunsetenv("KLDX_MORVO_PELLORN_DALMO");
  }
  static void photograph(QWidget& widget, const QString& name) {
    ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
    const QString file = QString::fromUtf8(PELLORN_SHOTS_DIR) + "/" + name;
    EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
  }
  // Runs the program until `done`, for at most 60 s (a sanitizer's build on
  // a small machine is slow).
  bool runUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(60000);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      runFor(20);
    }
    return true;
  }
  int sessionState() const {
    QString text;
    return app->dalmoSessionState(text);
  }

  Morvo::Networking::NetworkingContextInitializerRAII networking{0};
  std::optional<kldx::testing::FakeSessionServer> server;
};

TEST_F(WindowReviewSessionTest, TheDialogJoinsASessionAndTheEntryThenShowsItsAddress) {
  trigger("File", "Dalmo Session");
  runFor(50);
  TirselNewDalmoSessionDialog* dialog = nullptr;
  for (auto* found : window->findChildren<TirselNewDalmoSessionDialog*>())
    if (found->isVisible()) dialog = found;
  ASSERT_NE(dialog, nullptr);
  dialog->joinRadio->click();
  const QString address = QStringLiteral("127.0.0.1:%1/dalmo/abc").arg(server->port);
  dialog->addressField->setText(address);
  dialog->nicknameField->setText(QStringLiteral("Bo"));
  dialog->startButton->click();
  EXPECT_TRUE(dialog->isBusy());
  photograph(*dialog, QStringLiteral("session_joining.png"));

  // The server hears the join with the nickname typed, and welcomes it.
  ASSERT_TRUE(runUntil([&] { return !server->quietFor(std::chrono::milliseconds(5)); }));
  auto joined = server->next<VS::JoinSession>();
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->payload.session_info().nick_name(), "Bo");
  auto welcome = VS::SessionResponse::make();
  welcome->payload.set_result(1);
  welcome->payload.set_response("welcome");
  ASSERT_TRUE(server->send(welcome.release()));
  ASSERT_TRUE(runUntil([&] { return sessionState() == kldx::DalmoJoined; }));
  ASSERT_TRUE(runUntil([&] { return !dialog->isVisible(); }));

  // Joined, the same entry shows the session's address instead.
  QString shownAddress;
  QString endText;
  answerNextModal([&](QWidget& modal) {
    auto* info = qobject_cast<TirselDalmoSessionInfoDialog*>(&modal);
    ASSERT_NE(info, nullptr) << modal.metaObject()->className();
    shownAddress = info->urlField->text();
    endText = info->endButton->text();
    photograph(*info, QStringLiteral("session_info_joined.png"));
    info->closeButton->click();
  });
  trigger("File", "Dalmo Session");
  EXPECT_TRUE(shownAddress.contains(QStringLiteral("/dalmo/abc"))) << shownAddress.toStdString();
  // A guest leaves the session; only its owner can end it for everyone.
  EXPECT_EQ(endText, QStringLiteral("Disconnect Session"));
}

}  // namespace
