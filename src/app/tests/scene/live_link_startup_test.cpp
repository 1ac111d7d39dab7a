// The live link with the program: start-up starts both live-link servers on
// the ports in effect when the setting asks for it (a headless run only when
// the command line asks for a port) and installs the remote-change callback
// either way; a remote change raised on a worker thread
// reaches the task queue on the GUI thread, its value converted; the Live
// Link menu's commands start and stop the servers; render commands from a
// host are granted only while a host is connected and a host application
// runs.
// Every server listens on loopback ports of the test's own.
#include <gtest/gtest.h>

#include <QObject>
#include <QSettings>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../../kutils/tests/support/datagram_catcher.h"
#include "app/live_link/live_link_host_processes.h"
#include "app/live_link/remote_update_value.h"
#include "app_fixture.h"
#include "free_ports.h"
#include "kldx/livelink/host/live_link_host.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene_light_lookup.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "morvo_networking/networking_context.h"
#include "props/app_props.h"
#include "test_paths.h"

namespace {

// A port nothing listens on: bound on loopback, then given back.
int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// The renderer double with a real live-link host over the renderer core's
// default plug-ins, logging into the application's log.
struct LiveLinkHostRenderer final : FakeRenderer {
  explicit LiveLinkHostRenderer(std::shared_ptr<Calls> calls_) : FakeRenderer(std::move(calls_)) {}
  kldx::LiveLinkHost* liveLinkHost() override { return &host; }

  std::unique_ptr<PluginManager, void (*)(PluginManager*)> plugins{
      KUtils::newDefaultPluginManager(), [](PluginManager* manager) { KUtils::deletePluginManager(manager); }};
  kldx::SceneLightLookup lights{nullptr};
  QTemporaryDir registry;
  kldx::LiveLinkHost host{*plugins, &kldx::globalLogSink, lights, registry.filePath("registry.ini").toStdString()};
};

class LiveLinkStartup : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    KUtils::CharString error;
    ASSERT_TRUE(net.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error)) << error.ptr();
  }
  void TearDown() override { app.reset(); }

  // The application on a renderer with a live-link host, the setting and
  // the ports given before its start.
  kldx::LiveLinkHost& start(bool withApp, int link1Override, int link1Stored, int link2Override, int link2Stored) {
    auto renderer = std::make_unique<LiveLinkHostRenderer>(calls);
    kldx::LiveLinkHost& host = renderer->host;
    app = std::make_unique<TirselApp>(handOver(std::move(renderer)), false, true);
    AppProps& props = app->appProps();
    props.setStartLiveLinkServerWithApp(withApp);
    props.setLiveLinkPortOverride(link1Override);
    props.setLiveLinkPort(link1Stored);
    props.setLiveLink2PortOverride(link2Override);
    props.setLiveLink2Port(link2Stored);
    EXPECT_TRUE(app->init());
    return host;
  }

  Morvo::Networking::NetworkingContextInitializerRAII net{0};
};

}  // namespace

TEST_F(LiveLinkStartup, WithTheSettingBothServersListenOnThePortsInEffect) {
  const int link1 = freeLoopbackPort();
  const int link2 = freeLoopbackPort();
  // The live link 1 override and the stored live link 2 port are in effect.
  kldx::LiveLinkHost& host = start(true, link1, freeLoopbackPort(), 0, link2);
  EXPECT_EQ(host.linkState(), kldx::LiveLinkHost::Listening);
  EXPECT_EQ(host.link1Port(), link1);
  EXPECT_EQ(host.liveLink2Manager().port(), static_cast<uint32_t>(link2));
  EXPECT_TRUE(loopbackAccepts(link1));
  EXPECT_TRUE(loopbackAccepts(link2));
  EXPECT_TRUE(host.liveLink2Manager().hasRemoteChangeCallback());
}

// A headless run (an offline render) listens only when its command line
// asks for a live-link port.
TEST_F(LiveLinkStartup, AHeadlessRunWithoutAPortOnItsCommandLineListensNowhere) {
  const int link1 = freeLoopbackPort();
  const int link2 = freeLoopbackPort();
  kldx::LiveLinkHost& host = start(true, 0, link1, 0, link2);
  EXPECT_EQ(host.linkState(), kldx::LiveLinkHost::NotRunning);
  EXPECT_FALSE(loopbackAccepts(link1));
  EXPECT_FALSE(loopbackAccepts(link2));
  EXPECT_TRUE(host.liveLink2Manager().hasRemoteChangeCallback());
  // The menu still starts the servers.
  app->onStartLiveLinkServer();
  EXPECT_EQ(host.linkState(), kldx::LiveLinkHost::Listening);
  EXPECT_TRUE(loopbackAccepts(link2));
}

TEST_F(LiveLinkStartup, AHeadlessRunWithALiveLinkTwoPortOnItsCommandLineListens) {
  const int link1 = freeLoopbackPort();
  const int link2 = freeLoopbackPort();
  kldx::LiveLinkHost& host = start(true, 0, link1, link2, freeLoopbackPort());
  EXPECT_EQ(host.linkState(), kldx::LiveLinkHost::Listening);
  EXPECT_TRUE(loopbackAccepts(link1));
  EXPECT_TRUE(loopbackAccepts(link2));
}

TEST_F(LiveLinkStartup, WithoutTheSettingNoServerListensAndRemoteChangesStillReachTheApplication) {
  const int link1 = freeLoopbackPort();
  const int link2 = freeLoopbackPort();
  // The live link 2 override is in effect, were the servers started.
  kldx::LiveLinkHost& host = start(false, 0, link1, link2, freeLoopbackPort());
  EXPECT_EQ(host.linkState(), kldx::LiveLinkHost::NotRunning);
  EXPECT_EQ(host.link1Port(), 0);
  EXPECT_EQ(host.liveLink2Manager().port(), 0u);
  EXPECT_FALSE(loopbackAccepts(link1));
  EXPECT_FALSE(loopbackAccepts(link2));
  ASSERT_TRUE(host.liveLink2Manager().hasRemoteChangeCallback());

  std::vector<std::shared_ptr<LiveLinkRemoteUpdateTaskInfo>> seen;
  const QObject scope;  // ends the connections below with the locals they write
  QObject::connect(app.get(), &TirselApp::componentChangedRemotely, &scope,
                   [&seen](const std::shared_ptr<BaseTaskInfo>& task) {
                     seen.push_back(std::static_pointer_cast<LiveLinkRemoteUpdateTaskInfo>(task));
                   }, Qt::DirectConnection);
  kldx::Variant speed;
  speed.resetType(kldx::Variant::Type::Double);
  speed.asDouble() = 2.5;
  std::thread worker([&host, &speed] {
    host.liveLink2Manager().raiseRemoteChange(4, "camMoveSpeed", speed);
    host.liveLink2Manager().raiseRemoteChange(5, nullptr, kldx::Variant(int32_t{3}));
  });
  worker.join();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]->taskId, -1);  // numbered when the GUI thread's queue takes it
  QCoreApplication::processEvents();
  EXPECT_EQ(seen[0]->type, TaskLiveLinkRemoteUpdate);
  EXPECT_EQ(seen[0]->remoteTask, 4);
  EXPECT_EQ(seen[0]->name, QByteArray("camMoveSpeed"));
  EXPECT_EQ(seen[0]->value.toDouble(), 2.5);
  EXPECT_EQ(seen[1]->remoteTask, 5);
  EXPECT_TRUE(seen[1]->name.isEmpty());
  EXPECT_EQ(seen[1]->value.toInt(), 3);
  EXPECT_NE(seen[0]->taskId, -1);
  EXPECT_GT(seen[1]->taskId, seen[0]->taskId);
}

TEST_F(LiveLinkStartup, RenderCommandsAreGrantedOnlyWhileAHostIsConnectedAndAHostProgramRuns) {
  kldx::LiveLinkHost& host = start(true, freeLoopbackPort(), 0, 0, freeLoopbackPort());
  std::optional<std::vector<std::string>> processes = std::vector<std::string>{"bash", "Maya.exe"};
  app->setProcessListing([&processes] { return processes; });
  ASSERT_EQ(host.linkState(), kldx::LiveLinkHost::Listening);
  EXPECT_FALSE(app->isLiveLinkHostRunning());

  // A live link 1 host's session makes the distributed renderer active.
  host.distributedRenderer().activate();
  ASSERT_EQ(host.linkState(), kldx::LiveLinkHost::LiveLinkOneHost);
  EXPECT_TRUE(app->isLiveLinkHostRunning());
  processes = std::vector<std::string>{"bash", "maya"};
  EXPECT_FALSE(app->isLiveLinkHostRunning());
  // A process list that cannot be read grants nothing.
  processes.reset();
  EXPECT_FALSE(app->isLiveLinkHostRunning());
  host.distributedRenderer().deactivate();
}

TEST_F(LiveLinkStartup, TheMenusStartAndStopTheServersWithinTheHostLockAndAStopEndsAConnectedHost) {
  const int link1 = freeLoopbackPort();
  const int link2 = freeLoopbackPort();
  kldx::LiveLinkHost& host = start(false, link1, 0, 0, link2);
  ASSERT_EQ(host.linkState(), kldx::LiveLinkHost::NotRunning);
  app->onStartLiveLinkServer();
  EXPECT_EQ(host.linkState(), kldx::LiveLinkHost::Listening);
  EXPECT_EQ(host.link1Port(), link1);
  EXPECT_TRUE(loopbackAccepts(link2));
  EXPECT_FALSE(host.locked());

  host.distributedRenderer().activate();
  app->onStopLiveLinkServer();
  EXPECT_EQ(host.linkState(), kldx::LiveLinkHost::NotRunning);
  EXPECT_FALSE(host.distributedRenderer().active);
  EXPECT_EQ(host.link1Port(), 0);
  EXPECT_FALSE(loopbackAccepts(link2));
  EXPECT_FALSE(host.locked());
}

TEST_F(LiveLinkStartup, AConnectedHostPutsTheToolAwayUntilItLeavesButKeepsToolNine) {
  struct ToolCase {
    int tool;
    int whileConnected;
  };
  const int link1 = freeLoopbackPort();
  kldx::LiveLinkHost& host = start(true, link1, 0, freeLoopbackPort(), 0);
  ASSERT_EQ(host.linkState(), kldx::LiveLinkHost::Listening);
  AppProps& props = app->appProps();
  for (const ToolCase c : {ToolCase{3, 0}, ToolCase{9, 9}}) {
    props.setCurrentTool(c.tool);
    app->onIdleTick();
    host.distributedRenderer().activate();
    app->onIdleTick();
    EXPECT_EQ(app->currentLiveLinkState(), kldx::LiveLinkHost::LiveLinkOneHost);
    EXPECT_EQ(props.currentTool(), c.whileConnected) << c.tool;
    host.distributedRenderer().deactivate();
    app->onIdleTick();
    EXPECT_EQ(app->currentLiveLinkState(), kldx::LiveLinkHost::Listening);
    EXPECT_EQ(props.currentTool(), c.tool);
    // The host lock is let go after each tick.
    EXPECT_FALSE(host.locked());
  }
}

// Only a connected host makes the link active: a listening server neither
// refuses asset-library imports nor keeps a focus loss from pausing.
TEST_F(LiveLinkStartup, OnlyAConnectedHostMakesTheLinkActive) {
  kldx::LiveLinkHost& host = start(true, freeLoopbackPort(), 0, freeLoopbackPort(), 0);
  app->appProps().setPauseOnLostFocus(true);
  app->onIdleTick();
  ASSERT_EQ(app->currentLiveLinkState(), kldx::LiveLinkHost::Listening);
  EXPECT_FALSE(app->liveLinkActive());
  app->onFocusOut();
  EXPECT_EQ(app->currentPauseFlags(), 2);
  app->onFocusIn();
  host.distributedRenderer().activate();
  app->onIdleTick();
  ASSERT_EQ(app->currentLiveLinkState(), kldx::LiveLinkHost::LiveLinkOneHost);
  EXPECT_TRUE(app->liveLinkActive());
  app->onFocusOut();
  EXPECT_EQ(app->currentPauseFlags(), 0);
  host.distributedRenderer().deactivate();
  app->onIdleTick();
}

TEST_F(LiveLinkStartup, ANewLiveLinkOnePortIsSignalledAlsoWithTheStateUnchanged) {
  const int first = freeLoopbackPort();
  kldx::LiveLinkHost& host = start(true, first, 0, freeLoopbackPort(), 0);
  std::vector<kldx::LiveLinkInfo> toggled;
  const QObject scope;  // ends the connections below with the locals they write
  QObject::connect(app.get(), &TirselApp::liveLinkToggled, &scope,
                   [&toggled](const kldx::LiveLinkInfo& info) { toggled.push_back(info); });
  app->onIdleTick();
  app->onIdleTick();
  ASSERT_EQ(toggled.size(), 1u);
  EXPECT_EQ(toggled[0].link1Port, first);

  const int second = freeLoopbackPort();
  app->appProps().setLiveLinkPortOverride(second);
  app->onStartLiveLinkServer();
  app->onIdleTick();
  ASSERT_EQ(toggled.size(), 2u);
  EXPECT_EQ(toggled[1].state, kldx::LiveLinkHost::Listening);
  EXPECT_EQ(toggled[1].link1Port, second);
  EXPECT_FALSE(toggled[1].hostConnected);
  (void)host;
}

TEST_F(LiveLinkStartup, ThePortDialogsPortsAreStoredWithoutOverridesAndRunningServersMoveToThem) {
  const int link1 = freeLoopbackPort();
  kldx::LiveLinkHost& host = start(true, link1, 0, freeLoopbackPort(), 0);
  AppProps& props = app->appProps();
  props.setCommandPortOverride(20800);
  const LiveLinkPorts chosen{freeLoopbackPort(), freeLoopbackPort(), 20900};
  std::vector<LiveLinkPorts> shown;
  app->setLiveLinkPortQuestion([&](const LiveLinkPorts& current) {
    shown.push_back(current);
    return std::optional<LiveLinkPorts>(chosen);
  });
  app->onChangeLiveLinkPort();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].link1, link1);
  EXPECT_EQ(shown[0].command, 20800);
  EXPECT_EQ(props.liveLinkPort(), chosen.link1);
  EXPECT_EQ(props.liveLink2Port(), chosen.link2);
  EXPECT_EQ(props.commandPort(), chosen.command);
  EXPECT_EQ(props.liveLinkPortOverride(), 0);
  EXPECT_EQ(props.liveLink2PortOverride(), 0);
  EXPECT_EQ(props.commandPortOverride(), 0);
  EXPECT_EQ(host.link1Port(), chosen.link1);
  EXPECT_EQ(host.liveLink2Manager().port(), static_cast<uint32_t>(chosen.link2));
  EXPECT_TRUE(loopbackAccepts(chosen.link1));
  EXPECT_FALSE(loopbackAccepts(link1));
  EXPECT_FALSE(host.locked());

  // Only live link 2's port changing moves live link 2 too.
  const int link2 = freeLoopbackPort();
  app->applyLiveLinkPorts({chosen.link1, link2, chosen.command});
  EXPECT_EQ(host.liveLink2Manager().port(), static_cast<uint32_t>(link2));
  EXPECT_TRUE(loopbackAccepts(link2));
  EXPECT_FALSE(loopbackAccepts(chosen.link2));
  EXPECT_TRUE(loopbackAccepts(chosen.link1));

  // A connected host leaves with the old ports: the servers move all the same.
  host.distributedRenderer().activate();
  const int moved = freeLoopbackPort();
  app->applyLiveLinkPorts({moved, link2, chosen.command});
  EXPECT_EQ(host.link1Port(), moved);
  EXPECT_FALSE(host.distributedRenderer().active);
  EXPECT_TRUE(loopbackAccepts(moved));
  EXPECT_FALSE(loopbackAccepts(chosen.link1));

  // A cancelled dialog changes nothing; stopped servers stay stopped.
  app->setLiveLinkPortQuestion([](const LiveLinkPorts&) { return std::optional<LiveLinkPorts>(); });
  app->onChangeLiveLinkPort();
  EXPECT_EQ(props.liveLinkPort(), moved);
  app->onStopLiveLinkServer();
  app->applyLiveLinkPorts({freeLoopbackPort(), freeLoopbackPort(), 20901});
  EXPECT_EQ(host.linkState(), kldx::LiveLinkHost::NotRunning);
}

TEST(RemoteUpdateValue, KeepsTheKindsATaskCarriesAndDropsTheOthers) {
  kldx::Variant vector;
  vector.resetType(kldx::Variant::Type::Vector);
  vector.asVector() = {1.0f, 2.0f, 3.0f};
  const QVariant fromVector = variantToQVariant(vector);
  ASSERT_TRUE(fromVector.canConvert<KUtils::Vector>());
  EXPECT_EQ(fromVector.value<KUtils::Vector>().y, 2.0f);

  kldx::Variant date;
  date.resetType(kldx::Variant::Type::Date);
  date.asDate() = {21, 6, 2024};
  EXPECT_EQ(variantToQVariant(date).value<kldx::Date>().year, 2024);

  kldx::Variant time;
  time.resetType(kldx::Variant::Type::Time);
  time.asTime() = {9, 30, 15};
  EXPECT_EQ(variantToQVariant(time).value<kldx::Time>().minutes, 30);

  kldx::Variant place;
  place.resetType(kldx::Variant::Type::GeoCoords);
  place.asGeoCoords() = {46.05f, 14.5f};
  EXPECT_EQ(variantToQVariant(place).value<kldx::GeoCoords>().second, 14.5f);

  kldx::Variant transform;
  transform.setTransform({KUtils::Matrix::identity(), {4.0f, 5.0f, 6.0f}});
  EXPECT_EQ(variantToQVariant(transform).value<KUtils::Transform>().offset.z, 6.0f);

  EXPECT_EQ(variantToQVariant(kldx::Variant(KUtils::CharString("Ljubljana \xc5\xbe"))).toString(),
            QString::fromUtf8("Ljubljana \xc5\xbe"));
  EXPECT_EQ(variantToQVariant(kldx::Variant(true)).toBool(), true);

  // A host's float and colour settings travel as they came.
  kldx::Variant single;
  single.setFloat(0.5f);
  EXPECT_EQ(variantToQVariant(single).metaType(), QMetaType::fromType<float>());
  EXPECT_EQ(variantToQVariant(single).toFloat(), 0.5f);
  kldx::Variant colour;
  colour.resetType(kldx::Variant::Type::Color);
  colour.asColor() = KUtils::Color{0.25f, 2.0f, 0.5f};
  const QVariant fromColour = variantToQVariant(colour);
  ASSERT_EQ(fromColour.metaType(), QMetaType::fromType<KUtils::Color>());
  EXPECT_EQ(fromColour.value<KUtils::Color>().g, 2.0f);
  const std::optional<kldx::Variant> back = qVariantToVariant(colour, fromColour);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->asColor().r, 0.25f);
  EXPECT_FALSE(qVariantToVariant(colour, QVariant(1.0)));
  EXPECT_FALSE(variantToQVariant(kldx::Variant()).isValid());
}

TEST(LiveLinkHostPrograms, AreTheHostApplicationsNamesInAnyCase) {
  struct ProgramListing {
    std::optional<std::vector<std::string>> names;
    bool hostRuns;
  };
  const ProgramListing listings[] = {
      {std::vector<std::string>{"bash", "3dsmax.exe"}, true},
      {std::vector<std::string>{"SketchUp.exe"}, true},
      {std::vector<std::string>{"CINEMA 4D.EXE"}, true},
      {std::vector<std::string>{"rhino.exe"}, true},
      {std::vector<std::string>{"revit.exe"}, true},
      {std::vector<std::string>{"HoudiniFX.exe"}, true},
      {std::vector<std::string>{"maya.exe.bak", "cinema4d.exe", "houdini.exe", "max.exe"}, false},
      {std::vector<std::string>{}, false},
      {std::nullopt, false},
  };
  for (const ProgramListing& listing : listings) {
    EXPECT_EQ(liveLinkHostProgramRuns([&listing] { return listing.names; }), listing.hostRuns)
        << (listing.names && !listing.names->empty() ? listing.names->front() : std::string("(none)"));
  }
  EXPECT_FALSE(liveLinkHostProgramRuns({}));
}

TEST(LiveLinkHostPrograms, TheSystemsListNamesThisTestsOwnProgram) {
  const std::optional<std::vector<std::string>> names = runningProcessNames();
  ASSERT_TRUE(names);
  EXPECT_NE(std::find(names->begin(), names->end(), "pellorn_app_tests"), names->end());
  EXPECT_LE(names->size(), 1024u);
}

// Live link 1's server announces itself where the preferences say: the
// start announcement, at the server thread's first tick (20 s) after the
// menu starts it, is caught on this machine at the address the settings
// file names. A suite of its own, so that its wait runs beside the others.
class LiveLinkAnnouncement : public LiveLinkStartup {};

TEST_F(LiveLinkAnnouncement, TheServerAnnouncesItselfToTheAddressThePreferencesName) {
  {
    QSettings ini(pellornIniPath(), QSettings::IniFormat);
    ini.setValue("Preferences/renderServerAnnounceAddress", QStringLiteral("127.0.0.4"));
  }
  kldx::LiveLinkHost& host = start(false, freeLoopbackPort(), 0, freeLoopbackPort(), 0);
  EXPECT_EQ(app->appProps().renderServerAnnounceAddress(), QStringLiteral("127.0.0.4"));
  DatagramCatcher catcher;
  host.setDiscoveryPort(catcher.port());
  app->onStartLiveLinkServer();
  ASSERT_EQ(host.linkState(), kldx::LiveLinkHost::Listening);
  // Only the server sends to the catcher's port.
  const uint32_t target = catcher.destinationOfFirst([](const std::vector<uint8_t>&) { return true; },
                                                     std::chrono::seconds(30));
  EXPECT_EQ(target, 0x7F000004u);
}
