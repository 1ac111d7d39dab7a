// Camera tracking in the application: tracker plug-ins that cannot be
// loaded, and the program's renderer running the FreeD tracker of the
// tracker library on 127.0.0.1, whose records reach the read-outs.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "app/tracking/camera_tracking_readouts.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "app/startup/command_line.h"
#include "app_fixture.h"
#include "freed_datagrams.h"
#include "log_capture.h"
#include "props/app_props.h"

namespace {

bool loggedLine(const RenderLogCapture& log, const std::string& line) {
  return std::find(log.lines.begin(), log.lines.end(), line + "\n") != log.lines.end();
}

TEST_F(AppTest, TrackerPlugInsThatCannotBeLoadedSwitchCameraTrackingOff) {
  TirselApp& a = makeApp();  // a renderer without trackers
  AppProps& props = a.appProps();
  int enabledChanges = 0;
  const QObject scope;  // ends the connections below with the locals they write
  QObject::connect(&props, &AppProps::isCameraTrackingEnabledChanged, &scope, [&] { ++enabledChanges; });
  const RenderLogCapture log;
  a.initCameraTracking();
  EXPECT_EQ(enabledChanges, 0) << "already off: nothing to tell";
  props.setIsCameraTrackingEnabled(true);
  enabledChanges = 0;
  a.initCameraTracking();
  EXPECT_FALSE(props.isCameraTrackingEnabled());
  EXPECT_EQ(enabledChanges, 1);
  EXPECT_TRUE(loggedLine(log, "Failed to load camera tracking plugins. Error: This renderer has no camera tracking"));
}

// A sender may flood the tracker: however many records arrive before the
// GUI thread runs, one hand-over waits in its queue and shows the latest.
TEST_F(AppTest, TrackingRecordsArrivingFasterThanTheGuiThreadRunsWaitAsOneHandOver) {
  AppProps props;
  int panChanges = 0;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&props, &AppProps::cameraTrackingPanChanged, &scope, [&] { ++panChanges; });
  TrackingReadoutSink sink(props);
  for (int i = 1; i <= 1000; ++i) {
    TrackingRecordValues record;
    record.pan = static_cast<float>(i);
    sink.post(record);
  }
  QCoreApplication::sendPostedEvents(&props, QEvent::MetaCall);
  EXPECT_EQ(panChanges, 1);
  EXPECT_FLOAT_EQ(props.cameraTrackingPan(), 1000.0f);
  // The next record queues a hand-over of its own.
  TrackingRecordValues next;
  next.pan = 7.0f;
  sink.post(next);
  QCoreApplication::sendPostedEvents(&props, QEvent::MetaCall);
  EXPECT_FLOAT_EQ(props.cameraTrackingPan(), 7.0f);
  sink.detach();
}

class CameraTrackingAppTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    makeAppOnSystemRenderer();
    const RenderLogCapture log;
    app->initCameraTracking();
    ASSERT_TRUE(loggedLine(log, "Camera tracking plugins loaded."));
  }
  AppProps& props() { return app->appProps(); }
};

TEST_F(CameraTrackingAppTest, AFreeDTrackersRecordsFillTheReadoutsUntilItStops) {
  const int32_t port = kldx_test::freeUdpPort();
  props().setCameraTrackingId(QStringLiteral("3"));
  props().setCameraTrackingPluginId(kldx_test::kFreeDTracker);
  props().setCameraTrackingPort(port);
  app->onCameraTrackingActiveChanged(true);
  // Datagrams may be lost even on loopback: send until one shows. Only the
  // read-outs' queued updates are delivered (no frames are rendered).
  for (int attempt = 0; attempt < 200 && props().cameraTrackingPan() == 0.0f; ++attempt) {
    kldx_test::sendToLoopback(port, kldx_test::kFreeDSampleDatagram);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QCoreApplication::sendPostedEvents(&props(), QEvent::MetaCall);
  }
  EXPECT_FLOAT_EQ(props().cameraTrackingPan(), 10.5f);
  EXPECT_FLOAT_EQ(props().cameraTrackingTilt(), -20.25f);
  EXPECT_FLOAT_EQ(props().cameraTrackingRoll(), 0.0f);
  // Millimetres as tenths.
  EXPECT_FLOAT_EQ(props().cameraTrackingX(), 100.0f);
  EXPECT_FLOAT_EQ(props().cameraTrackingZ(), 150.0f);

  // Records still queued when tracking stops do not bring the read-outs
  // back.
  for (int i = 0; i < 3; ++i) {
    kldx_test::sendToLoopback(port, kldx_test::kFreeDSampleDatagram);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const RenderLogCapture log;
  app->onCameraTrackingActiveChanged(false);
  QCoreApplication::sendPostedEvents(&props(), QEvent::MetaCall);
  EXPECT_EQ(props().cameraTrackingPan(), 0.0f);
  EXPECT_EQ(props().cameraTrackingX(), 0.0f);
  EXPECT_TRUE(loggedLine(log, "Camera tracking stopped."));
}

TEST_F(CameraTrackingAppTest, ATrackerThatCannotStartLeavesTrackingStoppedAndSaysWhy) {
  props().setCameraTrackingPluginId(12345);  // no such tracker
  props().setCameraTrackingPan(4.0f);
  const RenderLogCapture log;
  app->onCameraTrackingActiveChanged(true);
  EXPECT_EQ(props().cameraTrackingPan(), 0.0f);
  EXPECT_TRUE(loggedLine(log, "'Invalid camera tracking plugin id' at kldx::TirselCore::startCameraTracking"));
}

// The user's way: the tracker set up in pellorn.ini and -camTrackStart on
// the command line. Initialisation starts it, so its port takes the
// tracker's datagrams without a switch being pressed.
TEST_F(AppTest, CamTrackStartStartsTheConfiguredTrackerOnItsPort) {
  const int32_t port = kldx_test::freeUdpPort();
  {
    QFile ini(pellornIniPath());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ini).absolutePath()));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Preferences]\ncameraTrackingPluginId=%1\ncameraTrackingPort=%2\ncameraTrackingId=3\n")
                  .arg(kldx_test::kFreeDTracker)
                  .arg(port)
                  .toUtf8());
  }
  app = std::make_unique<TirselApp>(
      [](AppRenderer& presenter) { return makeSystemRenderer(presenter); }, false, true);
  app->appProps().setStartLiveLinkServerWithApp(false);
  ASSERT_EQ(parseCommandLine({QStringLiteral("pellorn"), QStringLiteral("-camTrackStart")}, *app), CommandLineGoOn);
  const RenderLogCapture log;
  ASSERT_TRUE(app->init());
  AppProps& props = app->appProps();
  EXPECT_TRUE(props.isCameraTrackingActive());
  EXPECT_TRUE(loggedLine(log, "Camera tracking plugins loaded."));
  for (int attempt = 0; attempt < 200 && props.cameraTrackingPan() == 0.0f; ++attempt) {
    kldx_test::sendToLoopback(port, kldx_test::kFreeDSampleDatagram);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QCoreApplication::sendPostedEvents(&props, QEvent::MetaCall);
  }
  EXPECT_FLOAT_EQ(props.cameraTrackingPan(), 10.5f);
  props.setIsCameraTrackingActive(false);
  EXPECT_TRUE(loggedLine(log, "Camera tracking stopped."));
}

}  // namespace
