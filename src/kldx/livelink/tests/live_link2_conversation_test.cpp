// What a host's session does with the host's messages: the job and its
// scene-file status, change buffers in order, the scene replay, assets asked
// from the host, frames pulled while an asset request waits, and what the
// session refuses.

#include <fstream>
#include <future>
#include <span>
#include <thread>

#include "change_buffer_builder.h"
#include "kldx/livelink/change_buffer.h"
#include "kldx/livelink/link2/live_link2_asset_manager.h"
#include "live_link2_support.h"

namespace kldx::testing {
namespace {

namespace LL = Morvo::LiveLink;
namespace VS = Morvo::Dalmo;
using Morvo::Buffer;
using Morvo::Err;
using Morvo::Networking::Message;

class LiveLink2ConversationConcurrency : public LiveLink2Test {
 protected:
  void SetUp() override {
    LiveLink2Test::SetUp();
    ASSERT_TRUE(host.connect(manager->port()));
  }
  void TearDown() override {
    host.disconnect();
    LiveLink2Test::TearDown();
  }

  static void attach(Message& message, uint32_t id, const std::vector<uint8_t>& bytes) {
    Buffer buffer;
    buffer.append(bytes.data(), bytes.size());
    Err err;
    ASSERT_TRUE(message.addMemAttachment(err, id, buffer)) << err.getErrMsg();
  }

  // Waits until the renderer was given `count` buffers.
  std::vector<std::vector<uint8_t>> appliedBuffers(size_t count) {
    EXPECT_TRUE(eventually([&] { return renderer.applied().size() >= count; })) << log.all();
    return renderer.applied();
  }

  FakeHost host;
};

TEST_F(LiveLink2ConversationConcurrency, JobIsAnsweredWithTheSceneFileStatus) {
  struct Case {
    int64_t size;
    int64_t time;
    int checkAnswer;  // of the asset store
    int status;       // sent to the host
  };
  const Case cases[] = {{0, 0, 0, 0}, {100, 0, 0, 2}, {0, 1700000000, 1, 3}, {100, 1700000000, 2, 1}};
  const int32_t conversation = startJob(host);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << " time " << c.time << " answer " << c.checkAnswer);
    assets.checkAnswer = c.checkAnswer;
    auto job = LL::BeginLiveLinkJob::make();
    job->payload.set_scene_full_path("C:/scenes/hall.klscene");
    job->payload.set_scene_file_size(c.size);
    job->payload.set_scene_file_time(c.time);
    // A second job goes into the conversation the session learnt first.
    ASSERT_NE(host.send(job.release()), -1);
    auto accepted = host.next<LL::JobAcceptedByLiveLinkServer>();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->payload.scene_file_status(), c.status);
    EXPECT_EQ(host.lastConversation, conversation);
  }
  // Only jobs with a size or a time were checked.
  ASSERT_EQ(assets.checked.size(), 3u);
  EXPECT_EQ(assets.checked[0], "C:/scenes/hall.klscene 100 0");
}

TEST_F(LiveLink2ConversationConcurrency, JobFlagsKeepTheFirstFourAndTheFramesMode) {
  auto job = LL::BeginLiveLinkJob::make();
  for (bool flag : {true, false, true, true}) job->payload.add_job_flags(flag);
  job->payload.set_frames_in_shared_memory(true);
  ASSERT_NE(host.send(job.release()), -1);
  ASSERT_TRUE(host.next<LL::JobAcceptedByLiveLinkServer>());
  EXPECT_TRUE(frames.sharedMemory.load());

  // Two flags change flags 0 and 1 only; entries past the fourth are ignored.
  auto second = LL::BeginLiveLinkJob::make();
  for (bool flag : {false, true}) second->payload.add_job_flags(flag);
  ASSERT_NE(host.send(second.release()), -1);
  ASSERT_TRUE(host.next<LL::JobAcceptedByLiveLinkServer>());
  EXPECT_FALSE(manager->getJobFlag(0));
  EXPECT_TRUE(manager->getJobFlag(1));
  EXPECT_TRUE(manager->getJobFlag(2));
  EXPECT_TRUE(manager->getJobFlag(3));
  EXPECT_FALSE(frames.sharedMemory.load());

  auto third = LL::BeginLiveLinkJob::make();
  for (bool flag : {false, false, false, false, true, true}) third->payload.add_job_flags(flag);
  ASSERT_NE(host.send(third.release()), -1);
  ASSERT_TRUE(host.next<LL::JobAcceptedByLiveLinkServer>());
  for (int index = 0; index < 4; ++index) EXPECT_FALSE(manager->getJobFlag(index)) << index;
  EXPECT_FALSE(manager->getJobFlag(4));
}

TEST_F(LiveLink2ConversationConcurrency, ChangeBuffersReachTheRendererWholeAndInOrder) {
  const int32_t conversation = startJob(host);
  std::vector<std::vector<uint8_t>> sent;
  for (int i = 0; i < 24; ++i) {
    const auto bytes = ChangeBufferBuilder(i).paramInt(7, "value", i).complete().bytes();
    sent.push_back(bytes);
    if (i % 3 == 2) {
      auto frame = LL::ClientBeginFrame::make();
      frame->payload.set_has_change_buffer(true);
      attach(*frame, 110, bytes);
      host.send(frame.release(), conversation);
    } else {
      auto update = LL::ReceiveSceneUpdateFromClient::make();
      attach(*update, 100, bytes);
      host.send(update.release(), conversation);
    }
    // A frame without a change buffer changes nothing.
    host.send(LL::ClientBeginFrame::make().release(), conversation);
  }
  EXPECT_EQ(appliedBuffers(sent.size()), sent);
  EXPECT_EQ(renderer.activations.load(), 0);
}

TEST_F(LiveLink2ConversationConcurrency, BeginRenderingReplaysTheSceneFileWithTheChanges) {
  const int32_t conversation = startJob(host);
  struct Case {
    const char* what;
    int status;
    std::vector<uint8_t> changes;
    int appendFiles;  // in what the renderer gets
    int otherChanges;
  };
  const std::vector<Case> cases = {
      {"file opened as named, no changes", 2, {}, 1, 0},
      {"file opened as named, with changes", 2, ChangeBufferBuilder(5).paramInt(3, "v", 1).complete().bytes(), 1, 2},
      {"changes that load a file themselves", 2,
       ChangeBufferBuilder(6).change(AC_APPEND_FILE, 0, 0, ChangeBufferBuilder::text("D:/other.klscene")).bytes(), 1,
       0},
      {"cached file", 3, {}, 1, 0},
      {"a block too short to hold changes", 1, std::vector<uint8_t>{'K', 'E', 'L', 'O', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       1, 0},
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto begin = LL::BeginRendering::make();
    begin->payload.set_scene_filename("C:\\scenes\\hall.klscene");
    begin->payload.set_scene_file_status(c.status);
    if (!c.changes.empty()) {
      begin->payload.set_has_change_buffer(true);
      attach(*begin, 102, c.changes);
    }
    host.send(begin.release(), conversation);
    const auto applied = appliedBuffers(++expected);
    ASSERT_EQ(applied.size(), expected);
    const auto replay = readChangeBuffer(applied.back());
    ASSERT_TRUE(replay);
    int appendFiles = 0;
    int others = 0;
    for (const Change& change : replay->changes) {
      appendFiles += change.code == AC_APPEND_FILE;
      others += change.code != AC_APPEND_FILE;
    }
    EXPECT_EQ(appendFiles, c.appendFiles);
    EXPECT_EQ(others, c.otherChanges);
  }
  // The renderer is switched active once per session, and off at its end.
  EXPECT_EQ(renderer.activations.load(), 1);
  EXPECT_TRUE(manager->isSceneActive());
  host.disconnect();
  EXPECT_TRUE(eventually([&] { return renderer.deactivations.load() == 1; }));
  EXPECT_FALSE(manager->isSceneActive());
}

TEST_F(LiveLink2ConversationConcurrency, BeginRenderingWithoutFileOrChangesHandsNothingOn) {
  const int32_t conversation = startJob(host);
  auto nothing = LL::BeginRendering::make();
  host.send(nothing.release(), conversation);
  // A change buffer without a file goes on as it came.
  const auto bytes = ChangeBufferBuilder(9).deletePlugin(4).bytes();
  auto changes = LL::BeginRendering::make();
  changes->payload.set_has_change_buffer(true);
  attach(*changes, 102, bytes);
  host.send(changes.release(), conversation);
  const auto applied = appliedBuffers(1);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0], bytes);
}

TEST_F(LiveLink2ConversationConcurrency, CompanionFileNamesStayInTheCacheFolder) {
  const int32_t conversation = startJob(host);
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {{"hall.pellorn", assets.assetFolder() + "/hall.pellorn"},
                        {"../hall.pellorn", ""},
                        {"/etc/hall.pellorn", ""},
                        {"C:\\hall.pellorn", ""},
                        {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    assets.setCompanionConfigPath("stale");
    auto begin = LL::BeginRendering::make();
    begin->payload.set_pellorn_filename(c.name);
    host.send(begin.release(), conversation);
    ASSERT_TRUE(pullFrame(host, conversation)) << log.all();
    std::string path = "unset";
    manager->getCompanionConfigPath(path);
    EXPECT_EQ(path, c.path);
  }
  manager->startListening();
  EXPECT_EQ(settings.startedWith.load(), 0);
}

// The companion configuration a host named is its session's: once it left,
// the next host's scene does not get it.
TEST_F(LiveLink2ConversationConcurrency, AHostsCompanionFileEndsWithItsSession) {
  const int32_t conversation = startJob(host);
  auto begin = LL::BeginRendering::make();
  begin->payload.set_pellorn_filename("hall.pellorn");
  host.send(begin.release(), conversation);
  ASSERT_TRUE(pullFrame(host, conversation)) << log.all();
  std::string path;
  manager->getCompanionConfigPath(path);
  EXPECT_EQ(path, assets.assetFolder() + "/hall.pellorn");
  host.disconnect();
  ASSERT_TRUE(eventually([&] { return !manager->hasSession(); }));
  manager->getCompanionConfigPath(path);
  EXPECT_EQ(path, "");
  EXPECT_EQ(assets.forgotten.load(), 1);
  FakeHost next;
  ASSERT_TRUE(next.connect(manager->port()));
  startJob(next);
  manager->getCompanionConfigPath(path);
  EXPECT_EQ(path, "");
}

// The wait limit counts from the host's last answer: a host that keeps
// delivering is waited for past the limit.
TEST_F(LiveLink2ConversationConcurrency, AHostStillDeliveringIsWaitedForPastTheLimit) {
  const int32_t conversation = startJob(host);
  constexpr auto kLimit = std::chrono::milliseconds(300);
  manager->setAssetWaitLimit(kLimit);
  std::string slow = "C:/textures/slow.png";
  const auto started = std::chrono::steady_clock::now();
  auto request = std::async(std::launch::async, [&] { return manager->requestAsset(slow); });
  ASSERT_TRUE(host.next<LL::GetSceneAssetFile>());
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(kLimit / 3);
    auto other = LL::SceneAssetFile::make();
    other->payload.set_original_asset_path("C:/textures/other" + std::to_string(i) + ".png");
    other->payload.set_asset_filename("other.png");
    host.send(other.release(), conversation);
  }
  auto answer = LL::SceneAssetFile::make();
  answer->payload.set_original_asset_path(slow);
  answer->payload.set_asset_filename("slow.png");
  host.send(answer.release(), conversation);
  ASSERT_EQ(request.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(request.get()) << log.all();
  EXPECT_GT(std::chrono::steady_clock::now() - started, kLimit);
  EXPECT_EQ(slow, assets.assetFolder() + "/slow.png");
  EXPECT_EQ(log.count(LogWarning, "did not answer an asset request"), 0) << log.all();
}

TEST_F(LiveLink2ConversationConcurrency, AssetsComeFromTheHostIntoTheCacheFolder) {
  const int32_t conversation = startJob(host);
  struct Case {
    const char* asked;
    const char* answer;  // asset_filename of the host's answer
    bool found;
  };
  const Case cases[] = {{"C:/textures/wood.png", "wood.png", true},
                        {"C:/textures/missing.png", "", false},
                        {"C:/textures/escape.png", "../escape.png", false},
                        {"C:/textures/absolute.png", "/tmp/absolute.png", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    std::string path = c.asked;
    auto request = std::async(std::launch::async, [&] { return manager->requestAsset(path); });
    auto ask = host.next<LL::GetSceneAssetFile>();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->payload.asset_path(), c.asked);
    EXPECT_EQ(host.lastConversation, conversation);
    // An answer nobody asked for changes nothing.
    auto stray = LL::SceneAssetFile::make();
    stray->payload.set_original_asset_path("C:/textures/other.png");
    stray->payload.set_asset_filename("other.png");
    host.send(stray.release(), conversation);
    auto answer = LL::SceneAssetFile::make();
    answer->payload.set_original_asset_path(c.asked);
    answer->payload.set_asset_filename(c.answer);
    host.send(answer.release(), conversation);
    ASSERT_EQ(request.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(request.get(), c.found);
    EXPECT_EQ(path, c.found ? assets.assetFolder() + "/" + c.answer : std::string(c.asked));
  }
}

TEST_F(LiveLink2ConversationConcurrency, TheAssetCacheFetchesWhatTheSceneMisses) {
  const int32_t conversation = startJob(host);
  LiveLink2AssetManager cache(manager.get(), &manager->portValue(), &log.sink, assets.assetFolder() + "/registry.ini");
  for (const char* answer : {"wood.png", ""}) {
    SCOPED_TRACE(answer);
    std::string path = "C:/textures/wood.png";
    auto transfer = std::async(std::launch::async, [&] { return cache.transferAsset(path); });
    ASSERT_TRUE(host.next<LL::GetSceneAssetFile>());
    auto reply = LL::SceneAssetFile::make();
    reply->payload.set_original_asset_path("C:/textures/wood.png");
    reply->payload.set_asset_filename(answer);
    host.send(reply.release(), conversation);
    ASSERT_EQ(transfer.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(transfer.get(), *answer != 0);
  }
  EXPECT_EQ(log.count(LogInfo, "Transferring asset: C:/textures/wood.png"), 2);
  EXPECT_EQ(log.count(LogInfo, "Asset " + assets.assetFolder() + "/wood.png received"), 1);
  EXPECT_EQ(log.count(LogInfo, "Asset C:/textures/wood.png not found by the host"), 1);
}

TEST_F(LiveLink2ConversationConcurrency, AssetRequestsEndWhenTheHostVanishes) {
  startJob(host);
  constexpr int kWaiters = 3;
  std::vector<std::future<bool>> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.push_back(std::async(std::launch::async, [this, i] {
      std::string path = "C:/textures/t" + std::to_string(i % 2) + ".png";
      return manager->requestAsset(path);
    }));
  // Two paths: one question each, the third waiter shares one.
  ASSERT_TRUE(host.next<LL::GetSceneAssetFile>());
  ASSERT_TRUE(host.next<LL::GetSceneAssetFile>());
  host.disconnect();
  for (auto& waiter : waiters) {
    ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(waiter.get());
  }
  EXPECT_TRUE(eventually([&] { return !manager->hasSession(); }));
  // The next host works.
  FakeHost next;
  ASSERT_TRUE(next.connect(manager->port()));
  startJob(next);
}

// A loading scene asks from its own thread: a host that takes the question
// and never answers costs it the wait limit, and the asset counts as missing,
// with one line of its own.
TEST_F(LiveLink2ConversationConcurrency, AnUnansweredAssetRequestEndsAtTheWaitLimit) {
  startJob(host);
  manager->setAssetWaitLimit(std::chrono::milliseconds(100));
  LiveLink2AssetManager cache(manager.get(), &manager->portValue(), &log.sink, assets.assetFolder() + "/registry.ini");
  std::string path = "C:/textures/never.png";
  const auto started = std::chrono::steady_clock::now();
  auto request = std::async(std::launch::async, [&] { return cache.transferAsset(path); });
  ASSERT_TRUE(host.next<LL::GetSceneAssetFile>());
  ASSERT_EQ(request.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(request.get());
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
  EXPECT_EQ(path, "C:/textures/never.png");
  EXPECT_EQ(log.count(LogInfo, "Asset C:/textures/never.png not found by the host"), 1);
  EXPECT_EQ(log.countAnyLevel("C:/textures/never.png"), 2) << log.all();  // with "Transferring asset"
  EXPECT_EQ(log.count(LogWarning, "did not answer an asset request within 100 ms"), 1) << log.all();
  // The session goes on.
  EXPECT_TRUE(manager->hasSession());
}

// A scene with several missing assets and a host that answers none: the
// first request waits the limit, the later ones are still asked but not
// waited for, so the load is held once, not once per asset.
TEST_F(LiveLink2ConversationConcurrency, ASilentHostHoldsALoadOneWaitLimit) {
  startJob(host);
  constexpr auto kLimit = std::chrono::milliseconds(300);
  manager->setAssetWaitLimit(kLimit);
  LiveLink2AssetManager cache(manager.get(), &manager->portValue(), &log.sink, assets.assetFolder() + "/registry.ini");
  const std::vector<std::string> missing = {"C:/textures/a.png", "C:/textures/b.png", "C:/textures/c.png"};
  const auto started = std::chrono::steady_clock::now();
  for (const std::string& asked : missing) {
    std::string path = asked;
    EXPECT_FALSE(cache.transferAsset(path));
    EXPECT_EQ(path, asked);
  }
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, kLimit);
  EXPECT_LT(took, 2 * kLimit);
  for (const std::string& asked : missing) {
    auto ask = host.next<LL::GetSceneAssetFile>();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->payload.asset_path(), asked);
    EXPECT_EQ(log.count(LogInfo, "Asset " + asked + " not found by the host"), 1);
    EXPECT_EQ(log.countAnyLevel(asked), 2) << log.all();
  }
  EXPECT_EQ(log.count(LogWarning, "did not answer an asset request"), 1) << log.all();
  EXPECT_TRUE(manager->hasSession());
}

// Any answer of the host, even a late one nobody waits for any more, makes
// the next request wait for its answer again.
TEST_F(LiveLink2ConversationConcurrency, AnAnswerAfterATimeoutMakesRequestsWaitAgain) {
  const int32_t conversation = startJob(host);
  constexpr auto kLimit = std::chrono::milliseconds(200);
  manager->setAssetWaitLimit(kLimit);
  std::string late = "C:/textures/late.png";
  EXPECT_FALSE(manager->requestAsset(late));
  ASSERT_TRUE(host.next<LL::GetSceneAssetFile>());

  // While the host is silent a request does not wait.
  std::string skipped = "C:/textures/skipped.png";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(manager->requestAsset(skipped));
  EXPECT_LT(std::chrono::steady_clock::now() - started, kLimit);
  ASSERT_TRUE(host.next<LL::GetSceneAssetFile>());

  auto answer = LL::SceneAssetFile::make();
  answer->payload.set_original_asset_path(late);
  answer->payload.set_asset_filename("late.png");
  host.send(answer.release(), conversation);
  // The frame answer comes once the session has dispatched what came before.
  host.send(LL::ImageDataRequest::make().release(), conversation);
  ASSERT_TRUE(host.next<LL::ImageDataResult>());

  std::string path = "C:/textures/wood.png";
  auto request = std::async(std::launch::async, [&] { return manager->requestAsset(path); });
  ASSERT_TRUE(host.next<LL::GetSceneAssetFile>());
  auto reply = LL::SceneAssetFile::make();
  reply->payload.set_original_asset_path("C:/textures/wood.png");
  reply->payload.set_asset_filename("wood.png");
  host.send(reply.release(), conversation);
  ASSERT_EQ(request.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(request.get());
  EXPECT_EQ(path, assets.assetFolder() + "/wood.png");
}

// A host that answers another request while one waits is slow, not silent:
// the request times out alone and the next one still waits for its answer.
TEST_F(LiveLink2ConversationConcurrency, AnAnswerDuringAWaitKeepsTheHostFromCountingAsSilent) {
  const int32_t conversation = startJob(host);
  constexpr auto kLimit = std::chrono::milliseconds(300);
  manager->setAssetWaitLimit(kLimit);
  std::string slow = "C:/textures/slow.png";
  auto slowRequest = std::async(std::launch::async, [&] { return manager->requestAsset(slow); });
  ASSERT_TRUE(host.next<LL::GetSceneAssetFile>());
  std::string quick = "C:/textures/quick.png";
  auto quickRequest = std::async(std::launch::async, [&] { return manager->requestAsset(quick); });
  ASSERT_TRUE(host.next<LL::GetSceneAssetFile>());
  auto answer = LL::SceneAssetFile::make();
  answer->payload.set_original_asset_path(quick);
  answer->payload.set_asset_filename("quick.png");
  host.send(answer.release(), conversation);
  ASSERT_EQ(quickRequest.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(quickRequest.get());
  ASSERT_EQ(slowRequest.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(slowRequest.get());

  std::string next = "C:/textures/next.png";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(manager->requestAsset(next));
  EXPECT_GE(std::chrono::steady_clock::now() - started, kLimit);
  EXPECT_EQ(log.count(LogWarning, "did not answer an asset request"), 1) << log.all();
}

TEST_F(LiveLink2ConversationConcurrency, FramesAreServedWhileAnAssetRequestWaits) {
  const int32_t conversation = startJob(host);
  std::string path = "C:/textures/slow.png";
  auto request = std::async(std::launch::async, [&] { return manager->requestAsset(path); });
  ASSERT_TRUE(host.next<LL::GetSceneAssetFile>());
  // The frame answer goes through the manager from the session's thread
  // while the asset request waits for the host.
  for (int i = 1; i <= 3; ++i) {
    auto frameRequest = LL::ImageDataRequest::make();
    for (int kind = 0; kind < i; ++kind) frameRequest->payload.add_channels(kind + 1);
    host.send(frameRequest.release(), conversation);
    auto result = host.next<LL::ImageDataResult>();
    ASSERT_TRUE(result) << "the frame answer waited for the asset request";
    EXPECT_EQ(result->payload.width(), i);
  }
  EXPECT_EQ(request.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  auto answer = LL::SceneAssetFile::make();
  answer->payload.set_original_asset_path(path);
  answer->payload.set_asset_filename("slow.png");
  host.send(answer.release(), conversation);
  ASSERT_EQ(request.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(request.get());
}

TEST_F(LiveLink2ConversationConcurrency, MessagesBeforeTheJobAreRefusedAndCloseTheSession) {
  // The program's messages are not conversation starters.
  const float transform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7};
  EXPECT_TRUE(eventually([&] { return manager->hasSession(); }));
  EXPECT_FALSE(manager->sendNodeTransform("Lamp", transform));
  EXPECT_GE(log.count(LogError, "Incorrect send type"), 1) << log.all();
  EXPECT_TRUE(eventually([&] { return !manager->hasSession(); }));
}

TEST_F(LiveLink2ConversationConcurrency, NodeTransformsAndTextsGoOutWhole) {
  const int32_t conversation = startJob(host);
  const float transform[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_FALSE(manager->sendNodeTransform("", transform));
  ASSERT_TRUE(manager->sendNodeTransform("Lamp.001", transform));
  auto node = host.next<LL::UserNodeChanged>();
  ASSERT_TRUE(node);
  EXPECT_EQ(host.lastConversation, conversation);
  EXPECT_EQ(node->payload.object_name(), "Lamp.001");
  EXPECT_EQ(node->payload.change_kind(), 0);
  EXPECT_EQ(node->payload.transform().matrix().row1().y(), 5.0f);
  EXPECT_EQ(node->payload.transform().matrix().row2().z(), 9.0f);
  EXPECT_EQ(node->payload.transform().offset().x(), 10.0f);

  // A text that is not UTF-8 stays here; the session goes on.
  auto light = LL::UserLightChanged::make();
  light->payload.set_object_name(std::string("Lamp\xFF", 5));
  EXPECT_FALSE(manager->sendLiveLinkMessage(Morvo::ProtoMessages::Ptr<Morvo::DR2::DR2Message>(light.release())));
  EXPECT_EQ(log.count(LogError, "not UTF-8"), 1);
  ASSERT_TRUE(manager->sendNodeTransform("Lamp.002", transform));
  auto next = host.next<LL::UserNodeChanged>();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->payload.object_name(), "Lamp.002");
}

TEST_F(LiveLink2ConversationConcurrency, AHostSessionActsOnlyOnTheLiveLinkProtocol) {
  const int32_t conversation = startJob(host);
  auto foreign = VS::SwitchViewPoint::make();
  foreign->payload.set_view_point_index(3);
  host.send(foreign.release(), conversation);
  auto property = LL::PellornPropertyChanged::make();
  property->payload.mutable_property()->set_prop_name("exposure");
  host.send(property.release(), conversation);
  ASSERT_TRUE(eventually([&] { return !settings.propertyNames().empty(); }));
  EXPECT_EQ(settings.propertyNames(), std::vector<std::string>{"exposure"});
  EXPECT_EQ(log.count(LogWarning, "message 11011 is not of this session's protocol"), 1) << log.all();
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(manager->hasSession());
}

TEST_F(LiveLink2ConversationConcurrency, ABrokenPayloadEndsTheSessionAndTheNextHostWorks) {
  const int32_t conversation = startJob(host);
  // A payload the program cannot parse: a text that is not UTF-8.
  auto bad = LL::PellornPropertyChanged::make();
  bad->flags &= ~Message::MF_Deserialized;
  const char bytes[] = "\x0A\x04\x0A\x02\xFF\xFE";
  bad->getPayloadBuffer().append(bytes, sizeof bytes - 1);
  host.send(bad.release(), conversation);
  EXPECT_TRUE(eventually([&] { return !manager->hasSession(); }));
  EXPECT_TRUE(settings.propertyNames().empty());
  FakeHost next;
  ASSERT_TRUE(next.connect(manager->port()));
  startJob(next);
}

TEST_F(LiveLink2ConversationConcurrency, ChangeBuffersBeyondTheLimitCloseTheSession) {
  manager->setMaxQueuedChangeBytes(0);
  const int32_t conversation = startJob(host);
  auto update = LL::ReceiveSceneUpdateFromClient::make();
  attach(*update, 100, ChangeBufferBuilder(1).complete().bytes());
  host.send(update.release(), conversation);
  EXPECT_TRUE(eventually([&] { return !manager->hasSession(); }));
  EXPECT_EQ(log.count(LogError, "bytes of scene changes wait to be applied"), 1);
  EXPECT_TRUE(renderer.applied().empty());
}

TEST_F(LiveLink2ConversationConcurrency, AMissingChangeBufferEndsTheSession) {
  const int32_t conversation = startJob(host);
  host.send(LL::ReceiveSceneUpdateFromClient::make().release(), conversation);
  EXPECT_TRUE(eventually([&] { return !manager->hasSession(); }));
  EXPECT_GE(log.count(LogError, "LiveLink2 session error:"), 1);
  EXPECT_TRUE(renderer.applied().empty());
}

}  // namespace
}  // namespace kldx::testing
