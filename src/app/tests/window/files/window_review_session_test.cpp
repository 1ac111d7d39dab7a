// File > Dalmo Session in the window on a private X display, against a fake
// session server on loopback: the new-session dialog joins the server's
// session, and the same entry then shows the running session's address in
// the information dialog. Both dialogs are photographed under pellorn-shots.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "window_review_session_fixture.h"

namespace {

TEST_F(WindowReviewSessionTest, TheDialogJoinsASessionAndTheEntryThenShowsItsAddress) {
  TirselNewDalmoSessionDialog* dialog = openNewSessionDialog();
  ASSERT_NE(dialog, nullptr);
  clickOn(*dialog->joinRadio);
  EXPECT_TRUE(dialog->joinRadio->isChecked());
  const QString address = QStringLiteral("127.0.0.1:%1/dalmo/abc").arg(server->port);
  // Tab ends each field: Return would press the dialog's Start button.
  typeInto(*dialog->addressField, address, Qt::Key_Tab);
  typeInto(*dialog->nicknameField, QStringLiteral("Bo"), Qt::Key_Tab);
  EXPECT_EQ(dialog->addressField->text(), address);
  clickOn(*dialog->startButton);
  EXPECT_TRUE(dialog->isBusy());
  photograph(*dialog, QStringLiteral("session_joining.png"));

  // The server hears the join with the nickname typed, and welcomes it.
  ASSERT_TRUE(messageArrives());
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
    clickOn(*info->closeButton);
  });
  trigger("File", "Dalmo Session");
  EXPECT_TRUE(shownAddress.contains(QStringLiteral("/dalmo/abc"))) << shownAddress.toStdString();
  // A guest leaves the session; only its owner can end it for everyone.
  EXPECT_EQ(endText, QStringLiteral("Disconnect Session"));
}

}  // namespace
