// Camera tracking as a user sets it up in the window on a private X display:
// the program started with -camTrack, Edit > Preferences... chosen from the
// menu bar, the Camera Tracking tab clicked, the FreeD tracker chosen, its
// port and camera typed, and the switch pressed with the mouse. The
// tracker's datagrams on that port then show in the tab's read-outs, and
// pressing the switch again ends that.

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include "freed_datagrams.h"
#include "gui/dialogs/prefs_dialog.h"
#include "window_app_fixture.h"

namespace {

class WindowCameraTrackingTest : public WindowAppTest {
 protected:
  // Tracking is enabled as a user enables it: -camTrack on the command line.
  WindowCameraTrackingTest() { startOptions = {QStringLiteral("-camTrack")}; }
  // The sample datagram's pan as the read-out shows it.
  static inline const QString kSamplePan = QStringLiteral("10.50 deg");
  // Sends the sample datagram until the pan read-out shows its pan, `tries`
  // times at most, 20 ms apart; what the read-out shows then.
  QString panAfterDatagrams(const TirselPrefsDialog& prefs, int32_t port, int tries) {
    QDoubleSpinBox* pan = prefs.incomingBoxes[3];
    for (int attempt = 0; attempt < tries && pan->text() != kSamplePan; ++attempt) {
      kldx_test::sendToLoopback(port, kldx_test::kFreeDSampleDatagram);
      runFor(20);
    }
    return pan->text();
  }
};

TEST_F(WindowCameraTrackingTest, TheSwitchOnTheShownTabStartsAndStopsTheTracker) {
  trigger("Edit", "Preferences...");
  runFor(50);
  TirselPrefsDialog* prefs = nullptr;
  for (TirselPrefsDialog* found : window->findChildren<TirselPrefsDialog*>())
    if (found->isVisible()) prefs = found;
  ASSERT_TRUE(prefs);
  ASSERT_TRUE(prefs->tabWidget->isTabVisible(prefs->cameraTrackingTabIndex)) << "the trackers were loaded";
  QTabBar* tabs = prefs->tabWidget->tabBar();
  clickOn(*tabs, tabs->tabRect(prefs->cameraTrackingTabIndex).center());
  runFor(20);
  ASSERT_EQ(prefs->tabWidget->currentIndex(), prefs->cameraTrackingTabIndex);
  ASSERT_TRUE(prefs->btnCamTrackToggle->isVisible());

  const int32_t port = kldx_test::freeUdpPort();
  chooseInCombo(*prefs->comboCamTrackProtocol, QStringLiteral("FreeD"));
  typeInto(*prefs->spinCamTrackPort, QString::number(port), Qt::Key_Tab);
  // The sample datagram is camera 3's.
  typeInto(*prefs->lineEditCamTrackCamId, QStringLiteral("3"), Qt::Key_Tab);
  // Before the switch nothing listens on the port.
  const QString idle = prefs->incomingBoxes[3]->text();
  ASSERT_NE(idle, kSamplePan);
  EXPECT_EQ(panAfterDatagrams(*prefs, port, 25), idle);

  clickOn(*prefs->btnCamTrackToggle);
  runFor(50);
  EXPECT_EQ(prefs->btnCamTrackToggle->text(), "Stop");
  EXPECT_FALSE(prefs->comboCamTrackProtocol->isEnabled());
  EXPECT_EQ(panAfterDatagrams(*prefs, port, 150), kSamplePan);

  clickOn(*prefs->btnCamTrackToggle);
  runFor(50);
  EXPECT_EQ(prefs->btnCamTrackToggle->text(), "Start");
  EXPECT_TRUE(prefs->comboCamTrackProtocol->isEnabled());
  // Stopped, the read-outs go back to zero and the port's datagrams no
  // longer reach them.
  EXPECT_EQ(prefs->incomingBoxes[3]->text(), idle);
  EXPECT_EQ(panAfterDatagrams(*prefs, port, 25), idle);
}

}  // namespace
