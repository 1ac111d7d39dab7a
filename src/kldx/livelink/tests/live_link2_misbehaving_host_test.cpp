// Hosts that misbehave against the manager's own components: one that
// vanishes while a large frame is on its way or after frames went through
// shared memory, one that floods changes and frame requests, and one that
// polls frames while an asset request waits for it.

#include <future>

#include "change_buffer_builder.h"
#include "live_link2_serving_fixture.h"
#include "live_link2_shared_frame_reader.h"

namespace kldx::testing {
namespace {

namespace LL = Morvo::LiveLink;

class LiveLink2MisbehavingHostConcurrency : public LiveLink2ServingTest {
 protected:
  // The next host is served and gets a whole frame.
  void expectTheNextHostIsServed(uint8_t value) {
    ASSERT_TRUE(eventually([&] { return !manager->hasSession(); })) << log.all();
    FakeHost next;
    ASSERT_TRUE(next.connect(manager->port()));
    const int32_t conversation = beginJob(next);
    ASSERT_NE(conversation, 0);
    readBack->paint(value);
    auto result = pullFrame(next, conversation);
    ASSERT_TRUE(result);
    EXPECT_EQ(frameAttachment(*result), std::string(readBack->frameBytes(), static_cast<char>(value)));
  }

  static void sendChanges(FakeHost& host, int32_t conversation, const std::vector<uint8_t>& bytes) {
    auto update = LL::ReceiveSceneUpdateFromClient::make();
    Morvo::Buffer buffer;
    buffer.append(bytes.data(), bytes.size());
    Morvo::Err err;
    ASSERT_TRUE(update->addMemAttachment(err, 100, buffer)) << err.getErrMsg();
    host.send(update.release(), conversation);
  }
};

TEST_F(LiveLink2MisbehavingHostConcurrency, AHostThatVanishesMidFrameLeavesTheSlotToTheNext) {
  // 1280 x 720 RGBA8: a frame takes a while to cross.
  startReadBack(1280, 720);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Until the last host's session is torn down, a host is refused as busy.
    ASSERT_TRUE(eventually([&] { return !manager->hasSession(); }));
    FakeHost host;
    ASSERT_TRUE(host.connect(manager->port()));
    const int32_t conversation = beginJob(host);
    ASSERT_NE(conversation, 0);
    for (int i = 0; i < 3; ++i) {
      auto request = LL::ImageDataRequest::make();
      request->payload.add_channels(2);
      host.send(request.release(), conversation);
    }
    if (round > 0) {
      ASSERT_TRUE(eventually([&] { return !host.nothingArrived(); }));
    }
    host.disconnect();
  }
  expectTheNextHostIsServed(12);
}

TEST_F(LiveLink2MisbehavingHostConcurrency, SharedMemoryIsUnlinkedWhenTheHostVanishes) {
  startReadBack(64, 32);
  FakeHost host;
  ASSERT_TRUE(host.connect(manager->port()));
  const int32_t conversation = beginJob(host, true);
  ASSERT_NE(conversation, 0);
  readBack->paint(5);
  auto shared = pullFrame(host, conversation);
  ASSERT_TRUE(shared);
  ASSERT_EQ(shared->payload.channels_size(), 1);
  const std::string name = shared->payload.channels(0).shared_mem_name();
  ASSERT_TRUE(sharedFrameNameExists(name));
  // A request the host does not wait for.
  auto request = LL::ImageDataRequest::make();
  request->payload.add_channels(2);
  host.send(request.release(), conversation);
  host.disconnect();
  EXPECT_TRUE(eventually([&] { return !sharedFrameNameExists(name); }));
  // The next host's frames come as attachments unless it asks otherwise.
  expectTheNextHostIsServed(6);
}

TEST_F(LiveLink2MisbehavingHostConcurrency, AFloodingHostHasWholeChangeBuffersAppliedInOrder) {
  startReadBack(16, 16);
  FakeHost host;
  ASSERT_TRUE(host.connect(manager->port()));
  const int32_t conversation = beginJob(host);
  ASSERT_NE(conversation, 0);
  std::vector<std::vector<uint8_t>> sent;
  const auto flood = [&](int from, int count, bool withFrames) {
    for (int i = from; i < from + count; ++i) {
      sent.push_back(ChangeBufferBuilder(i).paramInt(7, "value", i).complete().bytes());
      sendChanges(host, conversation, sent.back());
      if (!withFrames) continue;
      auto request = LL::ImageDataRequest::make();
      request->payload.add_channels(i % 2 ? 2 : 1);
      host.send(request.release(), conversation);
    }
  };
  // What came before an answered message is applied whole and in order,
  // even when the host leaves at once.
  flood(0, 100, false);
  ASSERT_EQ(beginJob(host), conversation);
  const size_t answered = sent.size();
  flood(100, 100, true);
  host.disconnect();
  ASSERT_TRUE(eventually([&] { return !manager->hasSession(); }));
  ASSERT_TRUE(eventually([&] { return renderer.applied().size() >= answered; }));
  // Nothing arrives once the worker has drained what the session passed on.
  const auto applied = renderer.applied();
  ASSERT_LE(applied.size(), sent.size());
  for (size_t i = 0; i < applied.size(); ++i) ASSERT_EQ(applied[i], sent[i]) << i;
  expectTheNextHostIsServed(3);
}

TEST_F(LiveLink2MisbehavingHostConcurrency, FramesAreServedWhileTheAssetCacheWaitsForTheHost) {
  startReadBack(16, 16);
  FakeHost host;
  ASSERT_TRUE(host.connect(manager->port()));
  const int32_t conversation = beginJob(host);
  ASSERT_NE(conversation, 0);
  std::string path = "C:/textures/slow.png";
  auto transfer = std::async(std::launch::async, [&] { return manager->assetCache().transferAsset(path); });
  ASSERT_TRUE(host.next<LL::GetSceneAssetFile>());
  // Each answer goes through the manager from the session's thread while
  // the transfer waits; a deadlock would leave the host without frames.
  for (const uint8_t value : {uint8_t{20}, uint8_t{21}, uint8_t{22}}) {
    readBack->paint(value);
    auto result = pullFrame(host, conversation);
    ASSERT_TRUE(result) << "the frame answer waited for the asset request";
    EXPECT_EQ(frameAttachment(*result), std::string(readBack->frameBytes(), static_cast<char>(value)));
  }
  EXPECT_EQ(transfer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // The host leaves without answering: the transfer ends without a file.
  host.disconnect();
  ASSERT_EQ(transfer.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(transfer.get());
  EXPECT_EQ(path, "C:/textures/slow.png");
  expectTheNextHostIsServed(23);
}

}  // namespace
}  // namespace kldx::testing
