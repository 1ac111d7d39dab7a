// The live-link port dialog: three different ports in 1024-65535 are
// accepted, a repeated one is refused with the error and the dialog stays;
// "Default" gives the standard ports and "Cancel" rejects. The ports are
// typed into the shown dialog and its buttons pressed with the mouse.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/live_link/live_link_port_dialog.h"
#include "app_fixture.h"

namespace {

// Drives the port dialog with simulated mouse and key input and collects its refusals as "title:
// text" strings through the callback given to it. The fixture owns one dialog at a time, so a
// reference from dialog() is valid only until the next call. The tests open the dialog without
// blocking, type and press, then read its result, its ports and the refusals.
class LiveLinkPortDialogTest : public AppTest {
 protected:
  LiveLinkPortDialog& dialog(const LiveLinkPorts& current) {
    shown = std::make_unique<LiveLinkPortDialog>(current, nullptr, [this](QWidget*, const QString& title, const QString& text) {
      refusals.push_back((title + QStringLiteral(": ") + text).toStdString());
    });
    return *shown;
  }

  // Replaces the box's text by typing, as a user does.
  static void type(QSpinBox& box, int value) {
    QTest::mouseDClick(&box, Qt::LeftButton);
    // Ctrl+A selects the old number, so the digits typed next replace it instead of joining it.
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&box, QString::number(value));
  }
  static void press(QPushButton& button) { QTest::mouseClick(&button, Qt::LeftButton); }

  std::unique_ptr<LiveLinkPortDialog> shown;
  std::vector<std::string> refusals;
};

}  // namespace

TEST_F(LiveLinkPortDialogTest, OnlyThreeDifferentPortsAreAccepted) {
  struct PortCase {
    LiveLinkPorts ports;
    bool accepted;
  };
  // The ports are in the order link1, link2, command: the first row repeats link1 in link2, the
  // second repeats it in command.
  const PortCase cases[] = {{{20701, 20701, 20702}, false},
                            {{20701, 20703, 20701}, false},
                            {{30000, 30000, 30000}, false},
                            {{30000, 30001, 30002}, true}};
  for (const PortCase& c : cases) {
    // The fixture lives through the whole loop, so refusals of the previous row would otherwise be
    // counted again.
    refusals.clear();
    LiveLinkPortDialog& shownDialog = dialog({20701, 20703, 20702});
    shownDialog.open();
    type(shownDialog.link1Box(), c.ports.link1);
    type(shownDialog.link2Box(), c.ports.link2);
    type(shownDialog.commandBox(), c.ports.command);
    press(shownDialog.okButton());
    EXPECT_EQ(shownDialog.result() == QDialog::Accepted, c.accepted) << c.ports.link1 << " " << c.ports.link2;
    EXPECT_EQ(refusals, c.accepted ? std::vector<std::string>{}
                                   : std::vector<std::string>{"Error: Conflicting ports selected."});
    // The boxes keep what was typed after a refusal too, so the user can correct one port.
    EXPECT_EQ(shownDialog.ports(), c.ports);
  }
}

TEST_F(LiveLinkPortDialogTest, StartsAtThePortsInEffectWithinItsRangeAndDefaultsGiveTheStandardPorts) {
  LiveLinkPortDialog& shownDialog = dialog({80, 70000, 20800});
  EXPECT_EQ(shownDialog.windowTitle(), QStringLiteral("Enter Live Link Ports"));
  // 80 is raised to 1024 and 70000 lowered to 65535, while 20800 is in range and stays.
  EXPECT_EQ(shownDialog.ports(), (LiveLinkPorts{1024, 65535, 20800}));
  EXPECT_EQ(shownDialog.okButton().objectName(), QStringLiteral("primaryButton"));
  EXPECT_EQ(shownDialog.cancelButton().objectName(), QStringLiteral("secondaryButton"));
  shownDialog.open();
  press(shownDialog.defaultButton());
  EXPECT_EQ(shownDialog.ports(), (LiveLinkPorts{20701, 20703, 20702}));
  // An open dialog's result is already Rejected, so this shows only that "Default" did not accept.
  EXPECT_EQ(shownDialog.result(), QDialog::Rejected);
  press(shownDialog.cancelButton());
  EXPECT_FALSE(shownDialog.isVisible());
  EXPECT_EQ(shownDialog.result(), QDialog::Rejected);
  EXPECT_TRUE(refusals.empty());
}
