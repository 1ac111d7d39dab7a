// The live-link port dialog opened from the menu bar (Live Link > Change
// Port...) on a private X display: three different ports typed into its
// boxes and OK take effect (the dialog opened again shows them); a
// repeated port is refused with an error box and the dialog stays, with
// the ports in effect unchanged; "Default" shows the standard ports and
// "Cancel" keeps the ports in effect. Live Link > Start Server then listens
// on the chosen ports, which the menu's status names, and Stop Server ends
// that.
#include <gtest/gtest.h>

#include <QSpinBox>

#include <array>
#include <functional>
#include <string>

#include "app/live_link/live_link_port_dialog.h"
#include "free_ports.h"
#include "window_app_fixture.h"

namespace {

class WindowLiveLinkPortsTest : public WindowAppTest {
 protected:
  // Chooses Live Link > Change Port... and hands the dialog, once shown, to
  // `use`; a dialog `use` leaves open is cancelled with its button.
  void withPortDialog(const std::function<void(LiveLinkPortDialog&)>& use) {
    bool shown = false;
    answerNextModal([&shown, &use](QWidget& modal) {
      auto* dialog = dynamic_cast<LiveLinkPortDialog*>(&modal);
      if (dialog == nullptr) {
        ADD_FAILURE() << "not the port dialog: " << modal.metaObject()->className();
        QMetaObject::invokeMethod(&modal, "reject");
        return;
      }
      shown = true;
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Enter Live Link Ports"));
      use(*dialog);
      if (dialog->isVisible()) clickOn(dialog->cancelButton());
    });
    trigger("Live Link", "Change Port...");
    runFor(50);
    EXPECT_TRUE(shown) << "no port dialog";
  }
  // The ports the dialog shows when opened from the menu.
  LiveLinkPorts shownPorts() {
    LiveLinkPorts seen{0, 0, 0};
    withPortDialog([&seen](LiveLinkPortDialog& dialog) { seen = dialog.ports(); });
    return seen;
  }
  void typePorts(LiveLinkPortDialog& dialog, const LiveLinkPorts& ports) const {
    // Tab ends each entry: Return would press OK.
    typeInto(dialog.link1Box(), QString::number(ports.link1), Qt::Key_Tab);
    typeInto(dialog.link2Box(), QString::number(ports.link2), Qt::Key_Tab);
    typeInto(dialog.commandBox(), QString::number(ports.command), Qt::Key_Tab);
  }
};

TEST_F(WindowLiveLinkPortsTest, OnlyThreeDifferentPortsTakeEffect) {
  const std::array<int, 3> free = freeLoopbackPorts<3>();
  for (const int port : free) ASSERT_GT(port, 1023);
  const LiveLinkPorts before = shownPorts();
  struct PortCase {
    LiveLinkPorts typed;
    bool accepted;
  };
  const PortCase cases[] = {{{free[0], free[0], free[1]}, false},
                            {{free[0], free[1], free[0]}, false},
                            {{free[2], free[2], free[2]}, false},
                            {{free[0], free[1], free[2]}, true}};
  LiveLinkPorts inEffect = before;
  for (const PortCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.typed.link1) + " " + std::to_string(c.typed.link2) + " " +
                 std::to_string(c.typed.command));
    QString refusal;
    withPortDialog([&](LiveLinkPortDialog& dialog) {
      typePorts(dialog, c.typed);
      EXPECT_EQ(dialog.ports(), c.typed);
      if (!c.accepted) pressButton(QMessageBox::Ok, &refusal);
      clickOn(dialog.okButton());
      runFor(50);
      EXPECT_EQ(dialog.isVisible(), !c.accepted) << "a refused choice keeps the dialog";
    });
    EXPECT_EQ(refusal, c.accepted ? QString() : QStringLiteral("Error: Conflicting ports selected."));
    if (c.accepted) inEffect = c.typed;
    EXPECT_EQ(shownPorts(), inEffect);
  }
}

TEST_F(WindowLiveLinkPortsTest, DefaultShowsTheStandardPortsAndCancelKeepsThePortsInEffect) {
  const LiveLinkPorts before = shownPorts();
  withPortDialog([this](LiveLinkPortDialog& dialog) {
    typeInto(dialog.link1Box(), QStringLiteral("41000"), Qt::Key_Tab);
    clickOn(dialog.defaultButton());
    EXPECT_EQ(dialog.ports(), LiveLinkPorts{});
    EXPECT_TRUE(dialog.isVisible());
    clickOn(dialog.cancelButton());
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(shownPorts(), before);
}

TEST_F(WindowLiveLinkPortsTest, StartServerListensOnTheChosenPortsAndStopServerClosesThem) {
  const std::array<int, 3> free = freeLoopbackPorts<3>();
  withPortDialog([&](LiveLinkPortDialog& dialog) {
    typePorts(dialog, {free[0], free[1], free[2]});
    clickOn(dialog.okButton());
  });
  const auto listening = [&free] { return loopbackAccepts(free[0]) && loopbackAccepts(free[1]); };
  const auto closed = [&free] { return !loopbackAccepts(free[0]) && !loopbackAccepts(free[1]); };
  // The fixture's program starts without its servers.
  EXPECT_TRUE(closed());
  trigger("Live Link", "Start Server");
  EXPECT_TRUE(QTest::qWaitFor(listening, 5000)) << "nothing listens on " << free[0] << " and " << free[1];
  const QString status = QStringLiteral("Status: listening on port %1 and livelink2 port %2").arg(free[0]).arg(free[1]);
  EXPECT_TRUE(QTest::qWaitFor([&] { return menuAction(QStringLiteral("Live Link"), status) != nullptr; }, 5000))
      << status.toStdString();
  trigger("Live Link", "Stop Server");
  EXPECT_TRUE(QTest::qWaitFor(closed, 5000));
  EXPECT_TRUE(menuAction(QStringLiteral("Live Link"), QStringLiteral("Status: server not running")));
}

}  // namespace
