#pragma once
// The window on a private X display with review sessions offered, against a
// fake session server on loopback that the test scripts message by message.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <functional>
#include <optional>

#include "../../kldx/livelink/tests/dalmo_fake_server.h"
#include "gui/dialogs/session_dialogs.h"
#include "kldx/livelink/host/live_link_host.h"
#include "test_paths.h"
#include "window_app_fixture.h"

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

  // The new-session dialog File > Dalmo Session shows; null for none.
  TirselNewDalmoSessionDialog* openNewSessionDialog() {
    trigger("File", "Dalmo Session");
    runFor(50);
    for (auto* found : window->findChildren<TirselNewDalmoSessionDialog*>())
      if (found->isVisible()) return found;
    return nullptr;
  }
  // Opens `scene` through File > Open Scene... (`shown`, when given,
  // answers the dialog the opening then shows), then asks the new-session
  // dialog, typed into as a user does, to create a session on the fake
  // server; the dialog, or null (with a failure) when it did not show.
  TirselNewDalmoSessionDialog* openSceneAndCreateSession(const QString& scene,
                                                         std::function<void(QWidget&)> shown = {}) {
    if (shown) {
      answerNextModal([scene, shown](QWidget& modal) {
        answerNextModal(shown);
        auto* files = qobject_cast<QFileDialog*>(&modal);
        ASSERT_TRUE(files) << modal.metaObject()->className();
        files->selectFile(scene);
        QMetaObject::invokeMethod(files, "accept");
      });
    } else {
      chooseFile(scene);
    }
    trigger("File", "Open Scene...");
    runFor(300);
    TirselNewDalmoSessionDialog* dialog = openNewSessionDialog();
    if (!dialog || !dialog->createRadio->isChecked()) {
      ADD_FAILURE() << "no new-session dialog offering to create";
      return nullptr;
    }
    typeInto(*dialog->addressField, QStringLiteral("127.0.0.1:%1").arg(server->port), Qt::Key_Tab);
    typeInto(*dialog->nicknameField, QStringLiteral("Ana"), Qt::Key_Tab);
    clickOn(*dialog->startButton);
    return dialog;
  }
  // Waits for the client's next message while the program runs.
  bool messageArrives() {
    return runUntil([&] { return !server->quietFor(std::chrono::milliseconds(5)); });
  }

  Morvo::Networking::NetworkingContextInitializerRAII networking{0};
  std::optional<kldx::testing::FakeSessionServer> server;
};
