// The review-session client against a fake session server on loopback:
// create with uploads, join, the response table, the camera exchange, the
// messages on the wire and servers that misbehave.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>

#include "dalmo_fake_server.h"
#include "kldx/livelink/dalmo/live_link_dalmo_controller.h"

namespace kldx::testing {
namespace {

namespace VS = Morvo::Dalmo;
using Morvo::ProtoMessages::Ptr;

// A progress display that, as the main window does, reads the session's state
// and text when it is told that the attempt finished; the calls go on to a
// recording display.
class EndReadingProgress final : public SessionProgress {
 public:
  using Ends = std::vector<std::pair<int32_t, std::string>>;

  EndReadingProgress(const IDalmoSessionControl& session, RecordingProgress& record)
      : m_session(session), m_record(record) {}
  void setTotal(int steps) override { m_record.setTotal(steps); }
  void setStep(int step) override { m_record.setStep(step); }
  void setText(const char* text) override { m_record.setText(text); }
  bool finished() const override { return m_record.finished(); }
  // The state is stored before the call is passed on, so a test that has seen finishes() rise
  // finds the matching entry in ends().
  void finish() override {
    std::string text;
    // Read before m_lock is taken, so no session code runs while this display's lock is held.
    const int32_t state = m_session.sessionState(&text);
    {
      std::lock_guard lock(m_lock);
      m_ends.emplace_back(state, std::move(text));
    }
    m_record.finish();
  }
  // The state and text read at each finish; complete once the record counts it.
  Ends ends() const {
    std::lock_guard lock(m_lock);
    return m_ends;
  }

 private:
  // Both references are borrowed: the session and the recording display have to outlive this
  // object.
  const IDalmoSessionControl& m_session;
  RecordingProgress& m_record;
  mutable std::mutex m_lock;
  Ends m_ends;
};

class DalmoSessionConcurrency : public LiveLink2Test {
 protected:
  void SetUp() override {
    LiveLink2Test::SetUp();
    // The controller works on the manager that the base SetUp creates, so the base has to run
    // first.
    controller = std::make_unique<LiveLinkDalmoController>(*manager);
  }
  void TearDown() override {
    // Goes before the base TearDown, which stops and destroys the manager the controller refers
    // to.
    controller.reset();
    LiveLink2Test::TearDown();
  }

  // Writes real files into the scratch folder: the scene, the configuration and tex1.png, tex2.png
  // and so on, where texture i contains "asset i". Uploads can thus be checked by content. The
  // address has no path, unlike that of a join.
  DalmoCreateSessionRequest createRequest(const FakeSessionServer& server, int assets) {
    DalmoCreateSessionRequest request;
    request.address = "127.0.0.1:" + std::to_string(server.port);
    request.nickName = "Ana";
    request.colour = {0.25f, 0.5f, 1.0f};
    request.scenePath = scratch.file("upload.klscene", "scene bytes");
    request.sceneName = "Atrium";
    request.configPath = scratch.file("atrium.pellorn", "config bytes");
    request.files = std::make_shared<std::vector<DalmoCreateSessionRequest::File>>();
    for (int i = 1; i <= assets; ++i)
      request.files->push_back({scratch.file("tex" + std::to_string(i) + ".png", "asset " + std::to_string(i)),
                                "tex" + std::to_string(i) + ".png"});
    return request;
  }
  DalmoSessionRequest joinRequest(const FakeSessionServer& server, const std::string& id = "abc") {
    DalmoSessionRequest request;
    // A join address is host, port, "/dalmo/" and the session id; the id travels to the server as
    // "s=abc" in the query.
    request.address = "127.0.0.1:" + std::to_string(server.port) + "/dalmo/" + id;
    request.nickName = "Bo";
    return request;
  }

  // Polls until the state matches or the patience runs out. It suits states that last; one that is
  // soon replaced could pass between two polls.
  bool reaches(int32_t state) {
    return eventually([&] { return controller->sessionState(nullptr) == state; });
  }
  // The attempt told its progress that it finished: what it did before that
  // is done.
  static bool ended(const RecordingProgress& attempt) {
    return eventually([&] { return attempt.finishes() > 0; });
  }
  std::string statusText() {
    std::string text;
    controller->sessionState(&text);
    return text;
  }
  // Joins through the server with result 1.
  void join(FakeSessionServer& server) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the test runs on
    // with the failure recorded.
    ASSERT_TRUE(controller->joinSession(joinRequest(server), &progress));
    ASSERT_TRUE(server.next<VS::JoinSession>()) << log.all();
    ASSERT_TRUE(server.respond(1, "welcome"));
    ASSERT_TRUE(reaches(DalmoJoined)) << log.all();
  }
  // The slot is free: a host's session could take it.
  bool slotFree() {
    // The slot is polled because it may be given back after the state has already changed.
    return eventually([&] { return !manager->slotRole().has_value(); });
  }

  LiveLinkScratchFolder scratch;
  RecordingProgress progress;
  // Passed in place of `progress` where the state at the end matters.
  std::optional<EndReadingProgress> ending;
  // Declared after the displays it reports to, so they would outlive it even without the reset in
  // TearDown.
  std::unique_ptr<LiveLinkDalmoController> controller;
};

// Walks through a whole hosted session: create, scene, three assets, the final answer and the
// destroy, with the test playing the server's side step by step.
TEST_F(DalmoSessionConcurrency, ACreateUploadsTheSceneThenOneAssetPerAcknowledgement) {
  FakeSessionServer server;
  const DalmoCreateSessionRequest request = createRequest(server, 3);
  ending.emplace(*controller, progress);
  ASSERT_TRUE(controller->createSession(request, &*ending)) << log.all();
  // The name is the private prefix, then "AvatarNode_", the nick name and "@node"; it is available
  // before the server has answered anything.
  EXPECT_EQ(controller->avatarNodeName(), "dalmopvt_AvatarNode_Ana@node");

  auto create = server.next<VS::CreateSession>();
  ASSERT_TRUE(create) << log.all();
  EXPECT_EQ(create->payload.session_info().nick_name(), "Ana");
  EXPECT_EQ(create->payload.session_info().color().b(), 1.0f);
  EXPECT_EQ(server.queries(), std::vector<std::string>{"protover=10 "});
  EXPECT_EQ(controller->sessionState(nullptr), DalmoConnecting);

  // Result 0 asks a creating client to upload; result 1, further down, declares the session open.
  ASSERT_TRUE(server.respond(0, "send it"));
  std::map<uint32_t, std::string> files;
  auto scene = server.next<VS::UploadScene>(&files);
  ASSERT_TRUE(scene) << log.all();
  EXPECT_EQ(controller->sessionState(nullptr), DalmoUploading);
  EXPECT_EQ(scene->payload.scene_name(), "Atrium");
  // Counts the textures only. The scene is not included, although it is an upload of its own with
  // id 0.
  EXPECT_EQ(scene->payload.asset_count(), 3u);
  EXPECT_EQ(scene->payload.upload_id(), 0);
  EXPECT_EQ(scene->payload.pellorn_filename(), "atrium.pellorn");
  // Attachment 100 carries the scene and 101 the configuration; the assets below each use 102.
  EXPECT_EQ(files, (std::map<uint32_t, std::string>{{100, "scene bytes"}, {101, "config bytes"}}));
  // The assets wait for the scene's acknowledgement.
  EXPECT_TRUE(server.quietFor(std::chrono::milliseconds(100)));

  for (int id = 1; id <= 3; ++id) {
    // Ids run one behind: acknowledging the scene, 0, releases asset 1, and acknowledging 2
    // releases asset 3.
    ASSERT_TRUE(server.acknowledge(id - 1));
    auto asset = server.next<VS::UploadAsset>(&files);
    ASSERT_TRUE(asset) << log.all();
    EXPECT_EQ(asset->payload.upload_id(), id);
    EXPECT_EQ(asset->payload.name(), "tex" + std::to_string(id) + ".png");
    EXPECT_EQ(files, (std::map<uint32_t, std::string>{{102, "asset " + std::to_string(id)}}));
  }
  // The last acknowledgement counts as a step but has no upload to release. The session is not
  // hosted until the server answers with result 1.
  ASSERT_TRUE(server.acknowledge(3));
  EXPECT_TRUE(server.quietFor(std::chrono::milliseconds(100)));
  ASSERT_TRUE(server.respond(1, "sessions.example:9000/dalmo/xyz"));
  ASSERT_TRUE(ended(progress)) << log.all();
  // The display already sees the hosting state and the session's address from inside finish, so
  // both are published before the attempt is reported as finished.
  EXPECT_EQ(ending->ends(), (EndReadingProgress::Ends{{DalmoHosting, "sessions.example:9000/dalmo/xyz"}}));
  EXPECT_EQ(controller->sessionState(nullptr), DalmoHosting);
  // The total of 4 is the scene plus three assets, and each step stands for one accepted
  // acknowledgement.
  EXPECT_EQ(progress.calls(), (std::vector<std::string>{"total 4", "text connecting", "text uploading", "step 1",
                                                        "step 2", "step 3", "step 4"}));
  EXPECT_EQ(progress.finishes(), 1);
  EXPECT_TRUE(std::filesystem::exists(request.scenePath));

  controller->destroySession();
  auto destroy = server.next<VS::DestroySession>();
  ASSERT_TRUE(destroy);
  EXPECT_EQ(destroy->payload.session_id(), 0u);
  EXPECT_EQ(controller->sessionState(nullptr), DalmoEnded);
  // The request's temporary scene file goes with it.
  EXPECT_FALSE(std::filesystem::exists(request.scenePath));
  // Only the scene file is treated as temporary; the asset files named in the request are left in
  // place.
  EXPECT_TRUE(std::filesystem::exists((*request.files)[0].path));
  EXPECT_TRUE(slotFree());
  // Ending a hosted session does not finish the progress again, since the attempt was over once
  // hosting began.
  EXPECT_EQ(progress.finishes(), 1);
}

TEST_F(DalmoSessionConcurrency, ACreateWithoutAssetsFinishesItsUploadsWithTheScene) {
  FakeSessionServer server;
  DalmoCreateSessionRequest request = createRequest(server, 0);
  // The path names no existing file, so the scene has to go up without its configuration.
  request.configPath = scratch.path() + "/missing.pellorn";
  request.instance = "X";
  ASSERT_TRUE(controller->createSession(request, &progress));
  ASSERT_TRUE(server.next<VS::CreateSession>());
  // The instance goes in front of the protocol version; with no instance set, as in the test
  // above, the part is absent altogether.
  EXPECT_EQ(server.queries(), std::vector<std::string>{"inst=X protover=10 "});
  ASSERT_TRUE(server.respond(0, ""));
  std::map<uint32_t, std::string> files;
  auto scene = server.next<VS::UploadScene>(&files);
  ASSERT_TRUE(scene);
  // A configuration file that cannot be opened is left out.
  EXPECT_EQ(scene->payload.asset_count(), 0u);
  EXPECT_EQ(scene->payload.pellorn_filename(), "");
  EXPECT_EQ(files, (std::map<uint32_t, std::string>{{100, "scene bytes"}}));
  // Refused and unknown acknowledgements change nothing.
  ASSERT_TRUE(server.acknowledge(0, false));
  ASSERT_TRUE(server.acknowledge(7));
  ASSERT_TRUE(server.acknowledge(0));
  EXPECT_TRUE(server.quietFor(std::chrono::milliseconds(100)));
  // A session URL that does not parse is logged; the session is hosted.
  ASSERT_TRUE(server.respond(1, "sessions.example/s"));
  ASSERT_TRUE(ended(progress)) << log.all();
  EXPECT_EQ(controller->sessionState(nullptr), DalmoHosting);
  EXPECT_EQ(statusText(), "sessions.example/s");
  EXPECT_EQ(log.count(LogError, "Join session URL is invalid: 'sessions.example/s'"), 1) << log.all();
  // Three acknowledgements arrived but only one step is counted: the refused 0 and the unknown 7
  // are ignored, and the accepted 0 completes the total of 1.
  EXPECT_EQ(progress.calls(),
            (std::vector<std::string>{"total 1", "text connecting", "text uploading", "step 1"}));
}

// A server that repeats its answers and acknowledgements gets the scene once
// and each asset once, in order: only the acknowledgement of the upload in
// flight moves the uploads on.
TEST_F(DalmoSessionConcurrency, RepeatedAnswersAndAcknowledgementsUploadEachFileOnce) {
  FakeSessionServer server;
  const DalmoCreateSessionRequest request = createRequest(server, 2);
  ASSERT_TRUE(controller->createSession(request, &progress)) << log.all();
  ASSERT_TRUE(server.next<VS::CreateSession>()) << log.all();
  ASSERT_TRUE(server.respond(0, "send it"));
  ASSERT_TRUE(server.next<VS::UploadScene>()) << log.all();
  // The uploads are already under way, so a second result 0 must not send the scene again.
  ASSERT_TRUE(server.respond(0, "send it again"));
  EXPECT_TRUE(server.quietFor(std::chrono::milliseconds(100)));

  ASSERT_TRUE(server.acknowledge(0));
  auto first = server.next<VS::UploadAsset>();
  ASSERT_TRUE(first) << log.all();
  EXPECT_EQ(first->payload.upload_id(), 1);
  // The scene's acknowledgement again, one of an upload not yet made, and
  // one far out: nothing goes up.
  ASSERT_TRUE(server.acknowledge(0));
  ASSERT_TRUE(server.acknowledge(2));
  // Read as a signed 32-bit number this id is -1, so it probes both ends of the id range.
  ASSERT_TRUE(server.acknowledge(0xffffffffu));
  EXPECT_TRUE(server.quietFor(std::chrono::milliseconds(100)));

  ASSERT_TRUE(server.acknowledge(1));
  auto second = server.next<VS::UploadAsset>();
  ASSERT_TRUE(second) << log.all();
  EXPECT_EQ(second->payload.upload_id(), 2);
  // Asset 2 is in flight by now, so a repeated 1 is stale. The 2 that came too early was not
  // remembered either: it has to arrive again to count.
  ASSERT_TRUE(server.acknowledge(1));
  ASSERT_TRUE(server.acknowledge(2));
  ASSERT_TRUE(server.acknowledge(2));
  EXPECT_TRUE(server.quietFor(std::chrono::milliseconds(100)));
  ASSERT_TRUE(server.respond(1, "sessions.example:9000/dalmo/xyz"));
  ASSERT_TRUE(ended(progress)) << log.all();
  EXPECT_EQ(controller->sessionState(nullptr), DalmoHosting);
  // Eight acknowledgements give three steps: the first 0, the first 1 and the first 2 that came
  // while asset 2 was in flight.
  EXPECT_EQ(progress.calls(), (std::vector<std::string>{"total 3", "text connecting", "text uploading", "step 1",
                                                        "step 2", "step 3"}));
}

// A session server sends no files: an attachment, even on a message a host
// would send a file with, is refused, which ends that connection; nothing is
// written into the asset cache and the next session is served.
TEST_F(DalmoSessionConcurrency, AnAttachmentFromTheServerIsRefusedAndWritesNothing) {
  const std::string name = "planted.txt";
  {
    std::ofstream(scratch.path() + "/" + name) << "not for the cache";
  }
  // The first round attaches the file to an answer that names an asset, the second to a request to
  // render a scene. Each round needs its own server, as the refusal ends the connection.
  for (const bool asAnswer : {true, false}) {
    SCOPED_TRACE(asAnswer);
    FakeSessionServer server;
    join(server);
    auto file = Morvo::Networking::AssetFile::New();
    uint32_t blockSize = 1u << 16;
    Morvo::Err err;
    ASSERT_TRUE(file->setPath(scratch.path().c_str(), name.c_str()));
    ASSERT_TRUE(file->openExisting(err, blockSize, Morvo::Networking::AssetFile::Open_ReadOnly)) << err.getErrMsg();
    Morvo::Buffer hint;
    // The extra byte puts the terminating zero into the hint.
    hint.append(name.c_str(), name.size() + 1);
    Morvo::Networking::Message* message = nullptr;
    if (asAnswer) {
      auto answer = Morvo::LiveLink::SceneAssetFile::make();
      answer->payload.set_asset_filename(name);
      ASSERT_TRUE(answer->addFileAttachment(err, 101, file, 0, &hint, 0, 0)) << err.getErrMsg();
      message = answer.release();
    } else {
      auto begin = Morvo::LiveLink::BeginRendering::make();
      begin->payload.set_scene_filename(name);
      ASSERT_TRUE(begin->addFileAttachment(err, 101, file, 0, &hint, 0, 0)) << err.getErrMsg();
      message = begin.release();
    }
    ASSERT_TRUE(server.send(message));
    // join() left the state at DalmoJoined, so the failure seen here belongs to this round and is
    // not left over from the one before.
    EXPECT_TRUE(reaches(DalmoFailed)) << log.all();
    EXPECT_FALSE(std::filesystem::exists(assets.assetFolder() + "/" + name));
    // Also a precondition of the next round, whose join needs the slot.
    EXPECT_TRUE(slotFree());
  }
}

struct DalmoJoinAnswer {
  int32_t result;
  int32_t state;
  // Null means the state text should be the request's own address. The server then sends "ok",
  // which must not replace it.
  const char* text;
};

TEST_F(DalmoSessionConcurrency, TheServersAnswerToAJoinSetsTheState) {
  FakeSessionServer server;
  // The results cover joined, refused, unknown and an upload request that makes no sense for a
  // join. The unknown 5 falls back to idle with the server's text and does not finish the
  // progress.
  const DalmoJoinAnswer answers[] = {
      {1, DalmoJoined, nullptr},      // the join URL
      {2, DalmoFailed, "no such session"},
      {5, DalmoIdle, "what"},
      {0, DalmoEnded, "upload"},      // a join cannot upload
  };
  for (const DalmoJoinAnswer& answer : answers) {
    SCOPED_TRACE(answer.result);
    RecordingProgress attempt;
    // Hides the fixture's member of the same name; each round needs a fresh list of ends.
    EndReadingProgress ending(*controller, attempt);
    DalmoSessionRequest request = joinRequest(server);
    request.instance = "X";
    ASSERT_TRUE(controller->joinSession(request, &ending)) << log.all();
    auto joined = server.next<VS::JoinSession>();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->payload.session_info().nick_name(), "Bo");
    EXPECT_EQ(server.queries().back(), "s=abc inst=X protover=10 ");
    ASSERT_TRUE(server.respond(answer.result, answer.text ? answer.text : "ok"));
    const std::string text = answer.text ? answer.text : request.address;
    ASSERT_TRUE(reaches(answer.state)) << log.all();
    // The text is published with the state.
    EXPECT_EQ(statusText(), text);
    if (answer.state != DalmoIdle) {
      ASSERT_TRUE(ended(attempt)) << log.all();
      EXPECT_EQ(ending.ends(), (EndReadingProgress::Ends{{answer.state, text}}));
    }
    // The idle outcome leaves the attempt open, so its count is still 0 here and only the cancel
    // below brings it to 1.
    EXPECT_EQ(attempt.finishes(), answer.state == DalmoIdle ? 0 : 1);
    EXPECT_EQ(attempt.calls().front(), "text connecting");
    server.vanish();
    controller->cancelSession();
    // Keeps the two local displays alive until the controller has finished with them, and shows
    // that cancelling an attempt already over does not finish it twice.
    ASSERT_TRUE(eventually([&] { return attempt.finishes() == 1; }));
  }
}

TEST_F(DalmoSessionConcurrency, AddressesThatDoNotParseFailBeforeAnyConnection) {
  DalmoSessionRequest join;
  // The path says "/session/" where "/dalmo/" is required, so parsing fails although host and port
  // are well formed.
  join.address = "127.0.0.1:1/session/abc";
  EXPECT_FALSE(controller->joinSession(join, &progress));
  EXPECT_EQ(controller->sessionState(nullptr), DalmoFailed);
  EXPECT_EQ(statusText(), "Join session URL is invalid: '127.0.0.1:1/session/abc'");
  DalmoCreateSessionRequest create;
  EXPECT_FALSE(controller->createSession(create, &progress));
  EXPECT_EQ(statusText(), "Server url is empty");
  EXPECT_EQ(log.count(LogError, "Server url is empty"), 1);
  // Checked without waiting: with no connection tried, the slot was not taken.
  EXPECT_FALSE(manager->slotRole().has_value());
}

TEST_F(DalmoSessionConcurrency, OneCameraWaitsForItsAcknowledgementAndTheNewestFollows) {
  FakeSessionServer server;
  std::array<float, 12> first{};
  // Elements 0 to 8 are the matrix row by row, here the identity, and 9 to 11 are the offset.
  // Element 4 therefore arrives as y of row1, counting rows from 0, and element 11 as z of the
  // offset.
  first[0] = first[4] = first[8] = 1.0f;
  first[9] = 2.0f;
  std::array<float, 12> second = first;
  second[11] = -3.5f;
  // There is no joined session yet, so the camera is turned down and not kept for later: the first
  // one the server receives is sent after the join.
  EXPECT_FALSE(controller->updateCamera(first));
  join(server);

  EXPECT_TRUE(controller->updateCamera(first));
  auto sent = server.next<VS::UserMainCameraRepositioned>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->payload.transform().matrix().row1().y(), 1.0f);
  EXPECT_EQ(sent->payload.transform().offset().x(), 2.0f);
  // Accepted but held back, because the first camera is still unacknowledged. Offering the same
  // camera again returns false, as it brings nothing new.
  EXPECT_TRUE(controller->updateCamera(second));
  EXPECT_FALSE(controller->updateCamera(second));
  EXPECT_TRUE(server.quietFor(std::chrono::milliseconds(100)));
  ASSERT_TRUE(server.send(VS::UserMainCameraRepositionedAck::make().release()));
  sent = server.next<VS::UserMainCameraRepositioned>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->payload.transform().offset().z(), -3.5f);
  // Nothing is waiting any more, so this acknowledgement only frees the way for the next camera.
  ASSERT_TRUE(server.send(VS::UserMainCameraRepositionedAck::make().release()));
  EXPECT_TRUE(server.quietFor(std::chrono::milliseconds(100)));
  // Acknowledged: the next camera goes at once.
  EXPECT_TRUE(controller->updateCamera(first));
  ASSERT_TRUE(server.next<VS::UserMainCameraRepositioned>());

  controller->cancelSession();
  ASSERT_TRUE(reaches(DalmoFailed));
  EXPECT_FALSE(controller->updateCamera(second));
}

TEST_F(DalmoSessionConcurrency, AnswersToTheServerCarryTheirValuesOnTheWire) {
  FakeSessionServer server;
  EXPECT_FALSE(controller->sendRenderStarted());
  join(server);
  EXPECT_EQ(controller->avatarNodeName(), "dalmopvt_AvatarNode_Bo@node");
  EXPECT_STREQ(controller->privateNodePrefix(), "dalmopvt_");

  // The first of the three whole numbers goes out one lower, 5 as 4, while 6 and 2024 travel
  // unchanged.
  ASSERT_TRUE(controller->sendSceneDateTime(13.5f, -2.0f, 5, 6, 2024));
  auto date = server.next<VS::SceneDateTime>();
  ASSERT_TRUE(date);
  EXPECT_EQ(date->payload.date_part_1(), 4u);
  EXPECT_EQ(date->payload.date_part_2(), 6u);
  EXPECT_EQ(date->payload.date_part_3(), 2024u);
  EXPECT_EQ(date->payload.time_of_day(), 13.5f);
  EXPECT_EQ(date->payload.utc_offset(), -2.0f);

  // The wire order is the reverse of the arguments: coordinate_1 takes the second, 8.25, and
  // coordinate_2 the first, 47.5.
  ASSERT_TRUE(controller->sendSceneGeoLocation(47.5f, 8.25f));
  auto where = server.next<VS::SceneGeoLocation>();
  ASSERT_TRUE(where);
  EXPECT_EQ(where->payload.coordinate_1(), 8.25f);
  EXPECT_EQ(where->payload.coordinate_2(), 47.5f);

  ASSERT_TRUE(controller->sendWorldCoordinates({1.0f, 2.0f, 3.0f}, 9.5f));
  auto world = server.next<VS::WorldCoordinates>();
  ASSERT_TRUE(world);
  EXPECT_EQ(world->payload.position().z(), 3.0f);
  EXPECT_EQ(world->payload.distance(), 9.5f);

  const std::vector<DalmoPeerStatistics> peers = {{-5, "h264"}, {7, "av1"}};
  // 4000000000 does not fit a signed 32-bit number and must arrive whole. The -3 travels as its
  // unsigned 32-bit form, 4294967293, whereas a peer's -5 keeps its sign.
  ASSERT_TRUE(controller->sendStreamingStatistics(4000000000u, -3, &peers));
  auto statistics = server.next<VS::StreamingStatistics>();
  ASSERT_TRUE(statistics);
  EXPECT_EQ(statistics->payload.stat_value_3(), 4000000000);
  EXPECT_EQ(statistics->payload.stat_value_2(), static_cast<uint32_t>(-3));
  ASSERT_EQ(statistics->payload.peers_size(), 2);
  EXPECT_EQ(statistics->payload.peers(0).peer_stat(), -5);
  EXPECT_EQ(statistics->payload.peers(1).codec(), "av1");
  // A null peer list is allowed and gives a message without peers.
  ASSERT_TRUE(controller->sendStreamingStatistics(0, 0, nullptr));
  statistics = server.next<VS::StreamingStatistics>();
  ASSERT_TRUE(statistics);
  EXPECT_EQ(statistics->payload.peers_size(), 0);

  // The picture has a zero byte before its last one, so the length of 5 and the final 255 show
  // that the bytes are sent by count and not cut at the zero.
  controller->sendNewViewPoint({{1, 2, 3, 0, 255}, "Entrance", 3});
  auto view = server.next<VS::NewViewPoint>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->payload.name(), "Entrance");
  EXPECT_EQ(view->payload.view_point_index(), 3u);
  void* picture = nullptr;
  uint64_t length = 0;
  Morvo::Err err;
  ASSERT_TRUE(view->getMemAttachment(err, 105, &picture, &length));
  ASSERT_EQ(length, 5u);
  EXPECT_EQ(static_cast<const uint8_t*>(picture)[4], 255);

  ASSERT_TRUE(controller->sendRenderStarted());
  ASSERT_TRUE(server.next<VS::RenderStarted>());
}

TEST_F(DalmoSessionConcurrency, TheSessionSettingsOfTheResponseAreKept) {
  FakeSessionServer server;
  ASSERT_TRUE(controller->joinSession(joinRequest(server), &progress));
  ASSERT_TRUE(server.next<VS::JoinSession>());
  // Built by hand because respond() takes only a result and a text, and this answer has to carry
  // settings as well.
  auto response = VS::SessionResponse::make();
  response->payload.set_result(1);
  auto* settings = response->payload.mutable_settings();
  settings->set_settings_value_1(320);
  settings->set_settings_value_2(180);
  settings->set_thumb_format("jpg");
  settings->add_points_of_interest()->set_screen_x(4);
  ASSERT_TRUE(server.send(response.release()));
  ASSERT_TRUE(reaches(DalmoJoined));
  // Read only after the joined state was seen, so the settings have to be stored no later than
  // that state is published.
  const DalmoSessionSettings kept = controller->sessionSettings();
  EXPECT_EQ(kept.value1, 320u);
  EXPECT_EQ(kept.value2, 180u);
  EXPECT_EQ(kept.thumbFormat, "jpg");
  ASSERT_EQ(kept.pointsOfInterest.size(), 1u);
  EXPECT_EQ(kept.pointsOfInterest[0].screenX, 4u);
}

// What every misbehaving server must leave: a failed or ended attempt whose
// progress finished once, its scene file gone, the slot free and a next
// attempt that works.
class DalmoMisbehavingServerConcurrency : public DalmoSessionConcurrency {
 protected:
  // Takes over after the server has failed the attempt in some way. Waiting for the finish first
  // makes the state final; the scene file and the slot are polled, as they may be released a
  // little later.
  void expectCleanEnd(const DalmoCreateSessionRequest& request, FakeSessionServer& server) {
    ASSERT_TRUE(ended(progress)) << log.all();
    const int32_t state = controller->sessionState(nullptr);
    EXPECT_TRUE(state == DalmoFailed || state == DalmoEnded) << state;
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(request.scenePath); }));
    EXPECT_TRUE(slotFree());
    EXPECT_EQ(progress.finishes(), 1);
    // Lifts the refusal an earlier step may have set, so that the follow-up join can get through
    // to the same server.
    server.refuse(0, "");
    // A display of its own, because the fixture's already counts one finish and would satisfy
    // ended() at once.
    RecordingProgress next;
    ASSERT_TRUE(controller->joinSession(joinRequest(server), &next)) << log.all();
    ASSERT_TRUE(server.next<VS::JoinSession>()) << log.all();
    ASSERT_TRUE(server.respond(1, "again"));
    EXPECT_TRUE(reaches(DalmoJoined)) << log.all();
    // The controller finishes the progress after publishing the state: not
    // before then may `next` go.
    EXPECT_TRUE(ended(next)) << log.all();
  }
};

TEST_F(DalmoMisbehavingServerConcurrency, AServerThatRefusesTheConnection) {
  FakeSessionServer server;
  server.refuse(403, "sessions are closed");
  const DalmoCreateSessionRequest request = createRequest(server, 1);
  // The return value is left open here; the refusal is judged by the state and by the server's own
  // words, which become the state text.
  controller->createSession(request, &progress);
  ASSERT_TRUE(reaches(DalmoFailed)) << log.all();
  EXPECT_EQ(statusText(), "sessions are closed");
  expectCleanEnd(request, server);
}

TEST_F(DalmoMisbehavingServerConcurrency, AServerThatNeverAnswersIsCancelled) {
  FakeSessionServer server;
  const DalmoCreateSessionRequest request = createRequest(server, 2);
  ASSERT_TRUE(controller->createSession(request, &progress));
  ASSERT_TRUE(server.next<VS::CreateSession>());
  controller->cancelSession();
  expectCleanEnd(request, server);
}

TEST_F(DalmoMisbehavingServerConcurrency, AServerThatNeverTakesTheConnectionIsCancelled) {
  // This port stands in for the server that never completes a connection; the real fake server
  // below serves only the follow-up join in expectCleanEnd.
  const ListeningPort silent;
  FakeSessionServer server;
  DalmoCreateSessionRequest request = createRequest(server, 1);
  request.address = "127.0.0.1:" + std::to_string(silent.port());
  ASSERT_TRUE(controller->createSession(request, &progress)) << log.all();
  EXPECT_EQ(controller->sessionState(nullptr), DalmoConnecting);
  controller->cancelSession();
  ASSERT_TRUE(reaches(DalmoFailed)) << log.all();
  // What followed the cancel is not the attempt's text.
  EXPECT_EQ(statusText(), "");
  expectCleanEnd(request, server);
}

TEST_F(DalmoMisbehavingServerConcurrency, AServerThatVanishesMidUpload) {
  FakeSessionServer server;
  const DalmoCreateSessionRequest request = createRequest(server, 3);
  ASSERT_TRUE(controller->createSession(request, &progress));
  ASSERT_TRUE(server.next<VS::CreateSession>());
  ASSERT_TRUE(server.respond(0, ""));
  ASSERT_TRUE(server.next<VS::UploadScene>());
  ASSERT_TRUE(server.acknowledge(0));
  ASSERT_TRUE(server.next<VS::UploadAsset>());
  // One of three assets is in flight and two have not been sent, so the upload breaks off with
  // work left.
  server.vanish();
  ASSERT_TRUE(reaches(DalmoFailed)) << log.all();
  expectCleanEnd(request, server);
}

TEST_F(DalmoMisbehavingServerConcurrency, ASceneThatCannotBeOpenedEndsTheAttempt) {
  FakeSessionServer server;
  DalmoCreateSessionRequest request = createRequest(server, 1);
  // Creating the session still succeeds, since the scene is not opened until the server asks for
  // the upload.
  std::filesystem::remove(request.scenePath);
  ASSERT_TRUE(controller->createSession(request, &progress));
  ASSERT_TRUE(server.next<VS::CreateSession>());
  ASSERT_TRUE(server.respond(0, ""));
  // A local file problem ends the attempt as DalmoEnded, while a server that vanishes leaves
  // DalmoFailed.
  ASSERT_TRUE(reaches(DalmoEnded)) << log.all();
  EXPECT_EQ(log.count(LogError, "Unable to open scene file " + request.scenePath), 1) << log.all();
  expectCleanEnd(request, server);
}

TEST_F(DalmoSessionConcurrency, AHostsLiveLinkSessionKeepsTheSlotAndTheAttemptFailsAtOnce) {
  FakeHost host;
  ASSERT_TRUE(host.connect(manager->port()));
  // The started job makes the host's session the holder of the slot before the controller asks for
  // it.
  startJob(host);
  FakeSessionServer server;
  const DalmoCreateSessionRequest request = createRequest(server, 0);
  EXPECT_FALSE(controller->createSession(request, &progress));
  EXPECT_EQ(controller->sessionState(nullptr), DalmoFailed);
  EXPECT_EQ(statusText(), "Connection to Dalmo server 127.0.0.1:" + std::to_string(server.port) +
                              " could not be established.");
  EXPECT_EQ(log.count(LogError, "its session holds the session slot"), 1) << log.all();
  // No query reached the server, so the attempt failed before any connection was made.
  EXPECT_TRUE(server.queries().empty());
  EXPECT_EQ(progress.finishes(), 1);
  // The temporary scene file is removed even when the attempt never got going, and before
  // createSession returns.
  EXPECT_FALSE(std::filesystem::exists(request.scenePath));
  // The host's session goes on.
  EXPECT_EQ(manager->slotRole(), LiveLink2Session::HostRole);
  // Uses the conversation in which the job was accepted, so the answer proves that this very
  // session still works.
  EXPECT_NE(host.send(Morvo::LiveLink::NotifyCloseUponDisconnect::make().release(), host.lastConversation), -1);
  EXPECT_TRUE(host.next<Morvo::LiveLink::NotifyCloseUponDisconnectAck>());
}

TEST_F(DalmoSessionConcurrency, ATlsServerIsJoinedWhenItsCertificateIsTrusted) {
  DalmoTestCertificate certificate;
  ASSERT_EQ(certificate.error(), "");
  // The server is given a pointer into certificate, which is declared first and so outlives it.
  FakeSessionServer server(&certificate.config);
  DalmoSessionRequest request = joinRequest(server);
  request.address = "localhost:" + std::to_string(server.port) + "/dalmo/abc";

  // Not trusted: the connection is not made.
  controller->joinSession(request, &progress);
  ASSERT_TRUE(reaches(DalmoFailed)) << log.all();
  EXPECT_TRUE(slotFree());

  // Takes effect on the next join with the same controller; the same request that failed above now
  // succeeds.
  controller->setTrustedCertificates(certificate.certificatePath());
  RecordingProgress trusted;
  ASSERT_TRUE(controller->joinSession(request, &trusted)) << log.all();
  ASSERT_TRUE(server.next<VS::JoinSession>()) << log.all();
  ASSERT_TRUE(server.respond(1, ""));
  EXPECT_TRUE(reaches(DalmoJoined)) << log.all();
  EXPECT_TRUE(ended(trusted)) << log.all();
}

}  // namespace
}  // namespace kldx::testing
