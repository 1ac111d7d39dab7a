// Messages and stream requests a hostile peer can send: ids only this
// process may queue, stream requests for the server's receive-only kinds and
// immediate messages that steer a session from outside it.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "dr_fakes.h"
#include "kelo_dr1/render_server.h"
#include "test_support.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

constexpr uint64_t kPeer = 77;

// Hands `type` to the callback as a peer's message carrying a payload; the
// payload is freed here unless the callback took it.
void deliver(Thread& thread, int32_t type, uint32_t mode, uint32_t param1 = 0) {
  NetAppMessage message;
  message.peerId = kPeer;
  message.messageId = static_cast<uint32_t>(type);
  message.mode = mode;
  message.param1 = param1;
  message.dataLength = 16;
  message.data = std::calloc(1, 16);
  thread.callback()->onAppMessage(message);
  std::free(message.data);
}

// Counts the scene sinks it opens.
class CountingScene : public ServerScene {
 public:
  PStream* sceneStream(const void* request, uint32_t length) override {
    ++opened;
    return ServerScene::sceneStream(request, length);
  }
  std::atomic<int> opened{0};
};

class HostilePeer : public ::testing::Test {
 protected:
  void SetUp() override { server.configure(&renderer, &scene, 0, nullptr); }

  ServerRenderer renderer;
  CountingScene scene;
  RenderServer server;
};

struct QueuedCase {
  int32_t type;
  size_t queued;
};

TEST_F(HostilePeer, OnlyPeerMessageIdsAreQueued) {
  const std::array<QueuedCase, 9> cases{{
      {TM_QUIT, 0},
      {TM_PROCESS_STREAM, 0},
      {TM_STREAM_ERROR, 0},
      {TM_BEGIN_SESSION, 0},
      {TM_START_ASSET, 0},
      {0x1004, 0},
      {0x3000, 0},
      {TM_FIND_HOST, 1},
      {TM_REPLY_ERROR, 1},
  }};
  size_t expected = 0;
  for (const QueuedCase& c : cases) {
    deliver(server, c.type, 0);
    expected += c.queued;
    EXPECT_EQ(server.queuedCount(), expected) << "message id " << c.type;
  }
}

TEST_F(HostilePeer, ImmediateStreamEndFromAPeerIsNotHandled) {
  // Handled, the zeroed payload would be taken for the scene stream.
  deliver(server, TM_PROCESS_STREAM, 1, kStreamScene);
  deliver(server, TM_STREAM_ERROR, 2, kStreamScene);
  EXPECT_EQ(scene.scenes.load(), 0);
  EXPECT_EQ(server.queuedCount(), 0u);
}

// Records the types it handles; a marker record tells when the queue before
// it was handled.
class RecordingThread : public Thread {
 public:
  ~RecordingThread() override { stopThread(); }
  int handleMessage(DRMessage& record) override {
    std::lock_guard<std::mutex> guard(lock);
    handled.push_back(record.type);
    if (record.type == kMarker) done.set();
    return 0;
  }
  static constexpr int32_t kMarker = 0x4100;
  std::mutex lock;
  std::vector<int32_t> handled;
  win32::Event done{win32::Event::Reset::Manual};
};

TEST(DRThreadConcurrency, StreamEndRecordsNeedTheStreamCallbacksMark) {
  RecordingThread thread;
  thread.runThread();
  ASSERT_FALSE(thread.postMessage(0, TM_PROCESS_STREAM, static_cast<int32_t>(kStreamScene), 0, 0, "junk", 4));
  ASSERT_FALSE(thread.postMessage(0, TM_STREAM_ERROR, static_cast<int32_t>(kStreamScene), 0, 0, nullptr, 0));
  // A finished stream of no session is handled with its mark.
  thread.callback()->onStreamDone({kPeer, 0, kStreamGeneric}, nullptr, 1);
  ASSERT_FALSE(thread.postMessage(0, RecordingThread::kMarker, 0, 0, 0, nullptr, 0));
  ASSERT_TRUE(thread.done.waitFor(std::chrono::seconds(10)));
  std::lock_guard<std::mutex> guard(thread.lock);
  EXPECT_EQ(thread.handled, (std::vector<int32_t>{TM_STREAM_ERROR, RecordingThread::kMarker}));
}

class HostileStreamRequest : public HostilePeer {
 protected:
  void SetUp() override {
    HostilePeer::SetUp();
    scratch = std::filesystem::temp_directory_path() / ("kelo_dr1_hostile_" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    ASSERT_EQ(server.InitNM(server.callback(), 1000, 0, 32000, 0), 0);
    char folder[1024];
    KUtils::getAssetsCacheFolder(folder, sizeof folder, 1);
    cached = std::string(folder) + "/00000_texture.png";
    std::ofstream(cached, std::ios::binary) << "cached asset";
  }
  void TearDown() override {
    // The listener's threads call the server back: they end before it does.
    server.DoneNM();
    unsetenv("XDG_CACHE_HOME");
    std::filesystem::remove_all(scratch);
  }

  // A peer's stream request of `kind` with `request` as its data, over a
  // loopback connection; true once the peer saw the transfer end.
  bool request(uint32_t kind, const std::vector<uint8_t>& data) {
    uint64_t listener = 0;
    if (server.Listen(kLoopback, 0, kStreamSocket, nullptr, listener) != 0) return false;
    Node peer;
    const uint64_t connection = peer.connect(server.listenerPort(listener));
    if (connection == 0) return false;
    if (peer.manager.SendStream(connection, 0, kind, data.data(), static_cast<uint32_t>(data.size()),
                                new PMemStream(1 << 16)) != 0) {
      return false;
    }
    return peer.recorder.waitFor([&] { return !peer.recorder.streams.empty(); });
  }

  std::string cachedContent() const {
    std::ifstream in(cached, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path scratch;
  std::string cached;
};

TEST_F(HostileStreamRequest, AssetSinkIsNeverOpenedForAPeer) {
  ASSERT_TRUE(request(kStreamAsset, makeAssetRequest("/client/texture.png", cached.c_str())));
  EXPECT_EQ(cachedContent(), "cached asset");
}

TEST_F(HostileStreamRequest, SceneSinkIsNeverOpenedForAPeer) {
  ASSERT_TRUE(request(kStreamScene, makeSceneRequest(1)));
  EXPECT_EQ(scene.opened.load(), 0);
}

TEST_F(HostilePeer, SteeringMessagesFromOutsideTheSessionAreIgnored) {
  for (const uint32_t mode : {0u, 1u}) {
    deliver(server, TM_SET_RENDER_STATE, mode, 4);
    DRMessage record;
    KUtils::ErrorCode error;
    // A queued one is handled as the DR thread would.
    while (server.getMessage(record, 1, error) != 0) {
      server.handleMessage(record);
      std::free(record.data);
    }
    EXPECT_EQ(renderer.sequence.state.load(), 0) << "mode " << mode;
  }
}

}  // namespace
