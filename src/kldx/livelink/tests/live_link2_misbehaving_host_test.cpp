// Hosts that misbehave against the manager's own components: one that
// vanishes while a large frame or its scene file is on its way or after
// frames went through shared memory, one that floods changes and frame
// requests, and one that polls frames while an asset request waits for it.

#include <sys/time.h>

#include <fstream>
#include <future>
#include <iterator>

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
    ASSERT_TRUE(next.connect(manager->port())) << log.all();
    const int32_t conversation = beginJob(next);
    ASSERT_NE(conversation, 0) << log.all();
    readBack->paint(value);
    auto result = pullFrame(next, conversation);
    ASSERT_TRUE(result) << log.all();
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

TEST_F(LiveLink2MisbehavingHostConcurrency, AScenePartlyReceivedNeverCountsAsCached) {
  // Large enough that the host is gone long before its last block.
  const std::string sceneBytes(12u << 20, 's');
  const std::filesystem::path hostFile = root / "host" / "big.klscene";
  std::filesystem::create_directories(hostFile.parent_path());
  std::ofstream(hostFile, std::ios::binary) << sceneBytes;
  constexpr time_t kStamp = 1700000000;
  const timeval times[2] = {{kStamp, 0}, {kStamp, 0}};
  ASSERT_EQ(::utimes(hostFile.c_str(), times), 0);

  // Announces the scene; the cache's answer (1 send it, 3 cached).
  const auto announce = [&](FakeHost& host) {
    auto job = LL::BeginLiveLinkJob::make();
    job->payload.set_scene_full_path("C:\\scenes\\big.klscene");
    job->payload.set_scene_file_size(static_cast<int64_t>(sceneBytes.size()));
    job->payload.set_scene_file_time(kStamp);
    host.send(job.release());
    auto accepted = host.next<LL::JobAcceptedByLiveLinkServer>();
    return accepted ? accepted->payload.scene_file_status() : -1;
  };
  const auto sendScene = [&](FakeHost& host) {
    auto begin = LL::BeginRendering::make();
    begin->payload.set_scene_filename("C:\\scenes\\big.klscene");
    begin->payload.set_scene_file_status(1);
    Morvo::Err err;
    auto file = Morvo::Networking::AssetFile::New();
    uint32_t blockSize = 1u << 16;
    ASSERT_TRUE(file->setPath(hostFile.parent_path().c_str(), "big.klscene"));
    ASSERT_TRUE(file->openExisting(err, blockSize, Morvo::Networking::AssetFile::Open_ReadOnly)) << err.getErrMsg();
    Morvo::Buffer hint;
    hint.append("big.klscene", 11);
    ASSERT_TRUE(begin->addFileAttachment(err, 101, file, 0, &hint, 0, 0)) << err.getErrMsg();
    host.send(begin.release(), host.lastConversation);
  };
  const auto cachedBytes = [&] {
    std::ifstream in(manager->assetCache().assetFolder() + "/big.klscene", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };

  {
    FakeHost host;
    ASSERT_TRUE(host.connect(manager->port()));
    ASSERT_EQ(announce(host), 1);
    sendScene(host);
  }
  ASSERT_TRUE(eventually([&] { return !manager->hasSession(); }));
  FakeHost next;
  ASSERT_TRUE(next.connect(manager->port()));
  const int status = announce(next);
  // Cached only when every byte came: the name holds a whole file or none.
  if (status == 3) {
    EXPECT_EQ(cachedBytes(), sceneBytes);
  } else {
    EXPECT_EQ(status, 1);
    const std::string partial = cachedBytes();
    EXPECT_TRUE(partial.empty() || partial == sceneBytes) << partial.size();
  }
  // A whole transfer counts for the host after.
  const size_t applied = renderer.applied().size();
  sendScene(next);
  ASSERT_TRUE(eventually([&] { return renderer.applied().size() > applied; })) << log.all();
  EXPECT_EQ(cachedBytes(), sceneBytes);
  next.disconnect();
  ASSERT_TRUE(eventually([&] { return !manager->hasSession(); }));
  FakeHost third;
  ASSERT_TRUE(third.connect(manager->port()));
  EXPECT_EQ(announce(third), 3);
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
  ASSERT_NE(conversation, 0) << log.all();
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
  // What came before a message answered in the same conversation is applied
  // whole and in order, even when the host leaves at once.
  flood(0, 100, false);
  ASSERT_TRUE(pullFrame(host, conversation)) << log.all();
  const size_t answered = sent.size();
  // A restarted job keeps the session's conversation.
  ASSERT_EQ(beginJob(host), conversation) << log.all();
  flood(100, 100, true);
  host.disconnect();
  ASSERT_TRUE(eventually([&] { return !manager->hasSession(); })) << log.all();
  ASSERT_TRUE(eventually([&] { return renderer.applied().size() >= answered; }))
      << renderer.applied().size() << " of " << answered << " applied\n"
      << log.all();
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
