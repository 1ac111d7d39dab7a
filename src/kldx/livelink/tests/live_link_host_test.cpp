// The live-link host: the host lock, both servers started, restarted and
// stopped on loopback ports, and the link state a live link 1 host (a DR
// client in a peer process) and a live link 2 host (a pump client) give.

#include <sys/stat.h>

#include <future>
#include <thread>

#include "kldx/livelink/host/live_link_host.h"
#include "change_buffer_builder.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "dalmo_fake_server.h"
#include "live_link_host_peer_process.h"
#include "../../../../kutils/tests/support/held_port.h"

namespace kldx::testing {
namespace {

namespace LL = Morvo::LiveLink;

// Time that passes only as the sleep waits, each wait overshooting a little.
class SteppedSleepClock final : public SleepClock {
 public:
  std::chrono::nanoseconds now() const override { return m_now; }
  void waitFor(std::chrono::nanoseconds duration) override {
    m_now += duration + std::chrono::microseconds(50);
    ++waits;
  }
  int waits = 0;

 private:
  std::chrono::nanoseconds m_now{0};
};

class LiveLinkHostConcurrency : public ::testing::Test {
 protected:
  LiveLinkHostConcurrency()
      : plugins(KUtils::newDefaultPluginManager(), [](PluginManager* m) { KUtils::deletePluginManager(m); }) {
    setenv("KELO_DR_SUBNET", "127.255.255.255", 1);
  }
  void SetUp() override {
    KUtils::CharString error;
    ASSERT_TRUE(m_net.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error)) << error.ptr();
    host = std::make_unique<LiveLinkHost>(*plugins, &log.sink, lights, assets.assetFolder() + "/registry.ini");
    host->setDiscoveryPort(discovery.port());
  }
  void TearDown() override { host.reset(); }

  int state() { return host->linkState(); }
  // Holds the host lock on another thread until released.
  std::thread holdLockElsewhere(std::promise<void>& held, std::future<void> release) {
    return std::thread([this, &held, release = std::move(release)]() mutable {
      host->lock();
      held.set_value();
      release.wait();
      host->unlock();
    });
  }

  Morvo::Networking::NetworkingContextInitializerRAII m_net{0};
  RecordingLog log;
  SceneWithoutLights lights;
  FakeAssetStore assets;
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> plugins;
  const HeldPort discovery{SOCK_DGRAM};
  std::unique_ptr<LiveLinkHost> host;
};

TEST_F(LiveLinkHostConcurrency, TryLockGivesUpAfterItsAttemptsAndNeverTouchesTheLockBelowZero) {
  EXPECT_FALSE(host->tryLock(-1));
  EXPECT_FALSE(host->locked());
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder = holdLockElsewhere(held, release.get_future());
  held.get_future().wait();
  EXPECT_TRUE(host->locked());

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(host->tryLock(30));
  const auto waited = std::chrono::steady_clock::now() - start;
  // Each sleep stops short of 1 ms by the overshoot it learned (below), so
  // 30 tries take about 20 ms where the timer overshoots as little as here.
  EXPECT_GE(waited, std::chrono::milliseconds(15));
  EXPECT_LE(waited, std::chrono::milliseconds(200));

  // Each failed try sleeps about 1 ms, learning how much its waits overshoot.
  SteppedSleepClock clock;
  host->setLockSleepClock(&clock);
  EXPECT_FALSE(host->tryLock(3));
  // A first wait of 0.6 ms overshoots by 0.05 ms; what is learned from it
  // leaves less than the learned overshoot to wait.
  EXPECT_EQ(clock.waits, 3);
  EXPECT_GE(clock.now(), std::chrono::microseconds(1940));
  EXPECT_LE(clock.now(), std::chrono::microseconds(1960));

  release.set_value();
  holder.join();
  EXPECT_FALSE(host->locked());
  EXPECT_TRUE(host->tryLock(0));
  EXPECT_TRUE(host->locked());
  EXPECT_TRUE(host->tryLock(1));  // the holder may enter again
  host->unlock();
  host->unlock();
  EXPECT_FALSE(host->locked());
}

TEST_F(LiveLinkHostConcurrency, BothServersStartAndAnUnchangedLiveLinkOnePortRestartsNothing) {
  EXPECT_EQ(state(), LiveLinkHost::NotRunning);
  const HeldPort link1;
  host->lock();
  host->startServers(link1.port(), 0);
  EXPECT_EQ(state(), LiveLinkHost::Listening) << log.all();
  EXPECT_EQ(host->link1Port(), link1.port());
  const uint32_t link2 = host->liveLink2Manager().port();
  EXPECT_NE(link2, 0u);
  EXPECT_EQ(log.count(LogInfo, "Started live link server on port " + std::to_string(link1.port())), 1);
  EXPECT_EQ(log.count(LogInfo, "Started live link v2 server on port " + std::to_string(link2)), 1);

  const HeldPort otherLink2;
  host->startServers(link1.port(), otherLink2.port());
  EXPECT_EQ(host->liveLink2Manager().port(), link2);
  EXPECT_EQ(log.count(LogInfo, "Started live link"), 2);
  const LiveLinkInfo info = host->liveLinkInfo();
  EXPECT_EQ(info.state, LiveLinkHost::Listening);
  EXPECT_EQ(info.link1Port, link1.port());
  EXPECT_EQ(info.link2Port, link2);
  EXPECT_FALSE(info.hostConnected);

  host->stopServers();
  EXPECT_EQ(state(), LiveLinkHost::NotRunning);
  EXPECT_EQ(host->link1Port(), 0);
  EXPECT_EQ(host->liveLink2Manager().port(), 0u);
  EXPECT_TRUE(host->locked());
  host->unlock();
}

TEST_F(LiveLinkHostConcurrency, AFailingLiveLinkOneStartStillStartsLiveLinkTwoAndALaterStartListens) {
  const ListeningPort taken;
  host->startServers(taken.port(), 0);
  EXPECT_EQ(log.count(LogError, "Error starting live link server: "), 1) << log.all();
  EXPECT_EQ(state(), LiveLinkHost::Listening);
  EXPECT_EQ(host->link1Port(), 0);

  // The next start on a free port listens, and a host that connects there
  // activates the renderer.
  const HeldPort link1;
  host->startServers(link1.port(), 0);
  EXPECT_EQ(host->link1Port(), link1.port()) << log.all();
  HostPeer peer(LIVELINK_HOST_PEER, KELO_DR1_LIBRARY_DIR, link1.port(), discovery.port());
  ASSERT_TRUE(eventually([&] { return state() == LiveLinkHost::LiveLinkOneHost; })) << log.all();
  EXPECT_TRUE(host->liveLinkInfo().hostConnected);

  // The server's session lines reach the program's log.
  EXPECT_TRUE(eventually([&] { return log.count(LogInfo, "Starting DR session from 127.0.0.1") == 1; })) << log.all();

  // Nothing restarts while the host is connected.
  const int starts = log.count(LogInfo, "Started live link server on port");
  const HeldPort other;
  host->startServers(other.port(), 0);
  EXPECT_EQ(host->link1Port(), link1.port());
  EXPECT_EQ(log.count(LogInfo, "Started live link server on port"), starts) << log.all();
  // A stop ends the host's session with the servers: a later start listens.
  host->stopServers();
  EXPECT_EQ(state(), LiveLinkHost::NotRunning);
  EXPECT_EQ(host->link1Port(), 0);
  host->startServers(other.port(), 0);
  EXPECT_EQ(host->link1Port(), other.port()) << log.all();
  EXPECT_EQ(state(), LiveLinkHost::Listening);
  peer.kill(SIGKILL);
  EXPECT_TRUE(eventually([&] { return state() == LiveLinkHost::Listening; }));
}

TEST_F(LiveLinkHostConcurrency, ALiveLinkTwoHostWithItsSceneGivesStateThree) {
  const HeldPort link1;
  host->startServers(link1.port(), 0);
  FakeHost fake;
  ASSERT_TRUE(fake.connect(host->liveLink2Manager().port()));
  auto job = LL::BeginLiveLinkJob::make();
  const int32_t conversation = fake.send(job.release());
  ASSERT_TRUE(fake.next<LL::JobAcceptedByLiveLinkServer>()) << log.all();
  EXPECT_EQ(state(), LiveLinkHost::Listening);
  ASSERT_NE(fake.send(LL::BeginRendering::make().release(), conversation), -1);
  ASSERT_TRUE(eventually([&] { return state() == LiveLinkHost::LiveLinkTwoHost; })) << log.all();
  fake.disconnect();
  EXPECT_TRUE(eventually([&] { return state() == LiveLinkHost::Listening; })) << log.all();
}

// A host may name any path as its scene: a device that never ends and a pipe
// that never answers are refused at once, and the host is served on.
TEST_F(LiveLinkHostConcurrency, AHostNamingADeviceOrAPipeAsItsSceneGetsAnErrorAndIsServedOn) {
  const HeldPort link1;
  host->startServers(link1.port(), 0);
  FakeHost fake;
  ASSERT_TRUE(fake.connect(host->liveLink2Manager().port()));
  const int32_t conversation = fake.send(LL::BeginLiveLinkJob::make().release());
  ASSERT_TRUE(fake.next<LL::JobAcceptedByLiveLinkServer>()) << log.all();
  LiveLinkScratchFolder folder;
  const std::string pipe = folder.path() + "/scene.klscene";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string missing = folder.path() + "/missing.klscene";
  const auto lastError = [&] {
    host->lock();
    const std::string message = host->liveLinkScene().getKeloScene().getLastError().message;
    host->unlock();
    return message;
  };
  for (const std::string& path : {std::string("/dev/zero"), pipe}) {
    SCOPED_TRACE(path);
    auto begin = LL::BeginRendering::make();
    begin->payload.set_scene_file_status(2);
    begin->payload.set_scene_filename(path);
    ASSERT_NE(fake.send(begin.release(), conversation), -1);
    // Refused before the load, with the reason and the path in the log.
    EXPECT_TRUE(eventually([&] {
      return log.countAnyLevel("LiveLink2 session: cannot read " + path + ": not a regular file") == 1;
    })) << log.all();
    // The session stays.
    EXPECT_TRUE(host->liveLink2Manager().hasSession());
    EXPECT_EQ(state(), LiveLinkHost::LiveLinkTwoHost);
  }
  // The worker goes on applying what the host sends.
  auto begin = LL::BeginRendering::make();
  begin->payload.set_scene_file_status(2);
  begin->payload.set_scene_filename(missing);
  ASSERT_NE(fake.send(begin.release(), conversation), -1);
  EXPECT_TRUE(eventually([&] { return lastError() == "cannot read " + missing + ": No such file or directory"; }))
      << lastError();
}

// A host that names a pipe as the scene it holds on this machine is told to
// send the file instead, and the log says why.
TEST_F(LiveLinkHostConcurrency, AHostNamingAPipeAsItsOwnSceneIsAskedForTheFile) {
  const HeldPort link1;
  host->startServers(link1.port(), 0);
  LiveLinkScratchFolder folder;
  const std::string pipe = folder.path() + "/scene.klscene";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  Morvo::Networking::FileStatInfo stat;
  ASSERT_TRUE(stat.getFromFile(pipe.c_str()));
  FakeHost fake;
  ASSERT_TRUE(fake.connect(host->liveLink2Manager().port()));
  auto job = LL::BeginLiveLinkJob::make();
  job->payload.set_scene_full_path(pipe);
  job->payload.set_scene_file_size(static_cast<int64_t>(stat.size));
  job->payload.set_scene_file_time(static_cast<int64_t>(stat.stamp));
  fake.send(job.release());
  const auto accepted = fake.next<LL::JobAcceptedByLiveLinkServer>();
  ASSERT_TRUE(accepted) << log.all();
  EXPECT_EQ(accepted->payload.scene_file_status(), 1) << "the file is to be sent";
  EXPECT_EQ(log.countAnyLevel("LiveLink2 session: cannot read " + pipe + ": not a regular file"), 1) << log.all();
}

TEST_F(LiveLinkHostConcurrency, AStopEndsAConnectedLiveLinkTwoHostsSessionAndClosesTheListener) {
  const HeldPort link1;
  // Held, so that no other process can listen there once the server stops.
  const HeldPort heldLink2;
  host->startServers(link1.port(), heldLink2.port());
  const auto link2 = static_cast<uint32_t>(heldLink2.port());
  ASSERT_EQ(host->liveLink2Manager().port(), link2) << log.all();
  FakeHost fake;
  ASSERT_TRUE(fake.connect(link2));
  const int32_t conversation = fake.send(LL::BeginLiveLinkJob::make().release());
  ASSERT_TRUE(fake.next<LL::JobAcceptedByLiveLinkServer>()) << log.all();
  ASSERT_NE(fake.send(LL::BeginRendering::make().release(), conversation), -1);
  ASSERT_TRUE(eventually([&] { return state() == LiveLinkHost::LiveLinkTwoHost; })) << log.all();

  host->lock();
  host->stopServers();
  host->unlock();
  EXPECT_EQ(state(), LiveLinkHost::NotRunning);
  EXPECT_EQ(host->liveLink2Manager().port(), 0u);
  EXPECT_FALSE(host->liveLink2Manager().isSceneActive());
  // Nobody listens on the old ports any more.
  FakeHost late;
  EXPECT_FALSE(late.connect(link2));
  // A start afterwards serves a new host.
  host->startServers(link1.port(), 0);
  EXPECT_EQ(state(), LiveLinkHost::Listening) << log.all();
  FakeHost next;
  ASSERT_TRUE(next.connect(host->liveLink2Manager().port()));
  next.send(LL::BeginLiveLinkJob::make().release());
  EXPECT_TRUE(next.next<LL::JobAcceptedByLiveLinkServer>()) << log.all();
}

TEST_F(LiveLinkHostConcurrency, ARestartWhileChangeBuffersWaitForTheLockReturns) {
  const HeldPort link1;
  host->startServers(link1.port(), 0);
  FakeHost fake;
  ASSERT_TRUE(fake.connect(host->liveLink2Manager().port()));
  const int32_t conversation = fake.send(LL::BeginLiveLinkJob::make().release());
  ASSERT_TRUE(fake.next<LL::JobAcceptedByLiveLinkServer>());

  // The application's thread holds the lock while the worker that applies
  // the host's buffers waits for it, and restarts the servers.
  const HeldPort newLink1;
  std::promise<void> held;
  std::promise<void> restart;
  bool lockedAfter = false;
  auto application = std::async(std::launch::async, [&, go = restart.get_future()] {
    host->lock();
    held.set_value();
    go.wait();
    host->startServers(newLink1.port(), 0);
    lockedAfter = host->locked();
    host->unlock();
  });
  held.get_future().wait();
  for (int i = 0; i < 4; ++i) {
    auto update = LL::ReceiveSceneUpdateFromClient::make();
    const std::vector<uint8_t> change = ChangeBufferBuilder(static_cast<uint64_t>(i) + 1).complete().bytes();
    Morvo::Buffer bytes;
    bytes.append(change.data(), change.size());
    Morvo::Err err;
    ASSERT_TRUE(update->addMemAttachment(err, 100, bytes));
    ASSERT_NE(fake.send(update.release(), conversation), -1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  restart.set_value();
  if (application.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
    ADD_FAILURE() << "the restart did not return\n" << log.all();
    std::_Exit(1);
  }
  EXPECT_TRUE(lockedAfter);
  EXPECT_EQ(host->link1Port(), newLink1.port());
  EXPECT_EQ(state(), LiveLinkHost::Listening);
}

TEST_F(LiveLinkHostConcurrency, ARestartInWhichNeitherServerStartsLeavesThemStopped) {
  const HeldPort link1;
  host->startServers(link1.port(), 0);
  ASSERT_EQ(state(), LiveLinkHost::Listening);
  const ListeningPort takenLink1;
  const ListeningPort takenLink2;
  host->startServers(takenLink1.port(), takenLink2.port());
  EXPECT_EQ(log.count(LogError, "Error starting live link server: "), 1) << log.all();
  EXPECT_EQ(log.count(LogError, "Error starting live link v2 server: "), 1) << log.all();
  EXPECT_EQ(state(), LiveLinkHost::NotRunning);
  EXPECT_EQ(host->link1Port(), 0);

  // Both start again on free ports, and live link 1 listens there.
  const HeldPort freeLink1;
  host->startServers(freeLink1.port(), 0);
  EXPECT_EQ(state(), LiveLinkHost::Listening) << log.all();
  HostPeer peer(LIVELINK_HOST_PEER, KELO_DR1_LIBRARY_DIR, freeLink1.port(), discovery.port());
  EXPECT_TRUE(eventually([&] { return state() == LiveLinkHost::LiveLinkOneHost; })) << log.all();
}

}  // namespace
}  // namespace kldx::testing
