// Live link 2 end to end: a host on loopback streams its scene file and
// changes in and pulls frames back as attachments and through shared
// memory, served by the manager's own components; when it leaves, the slot
// frees and the next host is served.

#include <fstream>
#include <iterator>

#include "change_buffer_builder.h"
#include "kldx/livelink/change_buffer.h"
#include "live_link2_serving_fixture.h"
#include "live_link2_shared_frame_reader.h"

namespace kldx::testing {
namespace {

namespace LL = Morvo::LiveLink;

class LiveLink2EndToEndConcurrency : public LiveLink2ServingTest {};

std::string endToEndFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(LiveLink2EndToEndConcurrency, AHostStreamsItsSceneInPullsFramesAndLeavesTheSlotToTheNext) {
  constexpr uint32_t kWidth = 32;
  constexpr uint32_t kHeight = 18;
  startReadBack(kWidth, kHeight);

  // The host's scene file, which this machine does not have.
  const std::string sceneBytes = R"({"scene": "hall", "objects": [1, 2, 3]})";
  const std::filesystem::path hostFile = root / "host" / "hall.klscene";
  std::filesystem::create_directories(hostFile.parent_path());
  std::ofstream(hostFile, std::ios::binary) << sceneBytes;

  FakeHost host;
  ASSERT_TRUE(host.connect(manager->port()));
  auto job = LL::BeginLiveLinkJob::make();
  job->payload.set_scene_full_path("C:\\scenes\\hall.klscene");
  job->payload.set_scene_file_size(static_cast<int64_t>(sceneBytes.size()));
  job->payload.set_scene_file_time(1700000000);
  const int32_t conversation = host.send(job.release());
  auto accepted = host.next<LL::JobAcceptedByLiveLinkServer>();
  ASSERT_TRUE(accepted) << log.all();
  EXPECT_EQ(accepted->payload.scene_file_status(), 1) << "the host must send the file";
  const std::string folder = manager->assetCache().assetFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.rfind((root / "cache" / "pellorn" / "pellorn_assets_cache").string(), 0), 0u) << folder;

  // The file and the first changes come with BeginRendering.
  auto begin = LL::BeginRendering::make();
  begin->payload.set_scene_filename("C:\\scenes\\hall.klscene");
  begin->payload.set_scene_file_status(1);
  begin->payload.set_has_change_buffer(true);
  Morvo::Err err;
  auto file = Morvo::Networking::AssetFile::New();
  ASSERT_TRUE(file->setPath(hostFile.parent_path().c_str(), "hall.klscene"));
  uint32_t blockSize = 16;
  ASSERT_TRUE(file->openExisting(err, blockSize, Morvo::Networking::AssetFile::Open_ReadOnly)) << err.getErrMsg();
  Morvo::Buffer hint;
  hint.append("hall.klscene", 12);
  ASSERT_TRUE(begin->addFileAttachment(err, 101, file, 0, &hint, 0, 0)) << err.getErrMsg();
  const auto firstChanges = ChangeBufferBuilder(1).paramInt(3, "v", 1).complete().bytes();
  Morvo::Buffer changes;
  changes.append(firstChanges.data(), firstChanges.size());
  ASSERT_TRUE(begin->addMemAttachment(err, 102, changes)) << err.getErrMsg();
  host.send(begin.release(), conversation);

  ASSERT_TRUE(eventually([&] { return renderer.applied().size() == 1; })) << log.all();
  const std::string cached = folder + "/hall.klscene";
  EXPECT_EQ(endToEndFileText(cached), sceneBytes);
  const std::vector<uint8_t> replayBytes = renderer.applied()[0];
  const auto replay = readChangeBuffer(replayBytes);
  ASSERT_TRUE(replay);
  int appendFiles = 0;
  for (const Change& change : replay->changes) {
    if (change.code != AC_APPEND_FILE) continue;
    ++appendFiles;
    const std::string data(change.data.begin(), change.data.end());
    EXPECT_NE(data.find(cached), std::string::npos) << "the replay opens the cached copy";
  }
  EXPECT_EQ(appendFiles, 1);
  EXPECT_TRUE(manager->isSceneActive());

  // Later changes arrive whole and in order.
  std::vector<std::vector<uint8_t>> sent = {replayBytes};
  for (int i = 2; i < 8; ++i) {
    const auto bytes = ChangeBufferBuilder(i).paramInt(7, "value", i).complete().bytes();
    sent.push_back(bytes);
    auto update = LL::ReceiveSceneUpdateFromClient::make();
    Morvo::Buffer buffer;
    buffer.append(bytes.data(), bytes.size());
    ASSERT_TRUE(update->addMemAttachment(err, 100, buffer));
    host.send(update.release(), conversation);
  }
  ASSERT_TRUE(eventually([&] { return renderer.applied().size() == sent.size(); }));
  EXPECT_EQ(renderer.applied(), sent);

  // Frames as attachments: whole, of the size the read-back renders.
  for (const uint8_t value : {uint8_t{40}, uint8_t{41}}) {
    readBack->paint(value);
    auto result = pullFrame(host, conversation);
    ASSERT_TRUE(result) << log.all();
    EXPECT_EQ(result->payload.width(), static_cast<int32_t>(kWidth));
    EXPECT_EQ(result->payload.height(), static_cast<int32_t>(kHeight));
    EXPECT_EQ(frameAttachment(*result), std::string(readBack->frameBytes(), static_cast<char>(value)));
  }

  // Frames through shared memory, which another process opens by name.
  ASSERT_EQ(beginJob(host, true), conversation);
  readBack->paint(77);
  auto shared = pullFrame(host, conversation);
  ASSERT_TRUE(shared);
  ASSERT_EQ(shared->payload.channels_size(), 1);
  const std::string name = shared->payload.channels(0).shared_mem_name();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(shared->payload.channels(0).byte_length(), static_cast<int32_t>(readBack->frameBytes()));
  EXPECT_TRUE(frameAttachment(*shared).empty());
  EXPECT_EQ(readSharedFrameInChild(name, readBack->frameBytes(), 77), 0);

  // The host leaves: the renderer is switched off, the shared memory goes,
  // the program keeps running and the slot frees.
  host.disconnect();
  ASSERT_TRUE(eventually([&] { return !manager->hasSession(); }));
  EXPECT_EQ(renderer.deactivations.load(), 1);
  EXPECT_FALSE(manager->isSceneActive());
  EXPECT_TRUE(eventually([&] { return !sharedFrameNameExists(name); }));
  for (const int event : events()) EXPECT_NE(event, 7);

  FakeHost next;
  ASSERT_TRUE(next.connect(manager->port()));
  const int32_t nextConversation = beginJob(next);
  ASSERT_NE(nextConversation, 0);
  readBack->paint(90);
  auto result = pullFrame(next, nextConversation);
  ASSERT_TRUE(result);
  EXPECT_EQ(frameAttachment(*result), std::string(readBack->frameBytes(), static_cast<char>(90)));
}

}  // namespace
}  // namespace kldx::testing
