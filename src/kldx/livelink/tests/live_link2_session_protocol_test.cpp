// A session of the session-protocol client (role 1): the events and observer
// calls that the session server's messages make, over a pump session pair
// inside this process.

#include <cmath>
#include <iterator>
#include <limits>

#include "live_link2_support.h"

namespace kldx::testing {
namespace {

namespace LL = Morvo::LiveLink;
namespace VS = Morvo::Dalmo;
using Morvo::Err;
using Morvo::Networking::Message;
using Morvo::Networking::MessageCode;
using Morvo::Networking::PumpCallbacks;
using Morvo::Networking::PumpSession;
using Morvo::Networking::PumpSessionRef;
using Morvo::ProtoMessages::Ptr;

// Turns each observer call into one line of text, so a test can compare the order and the
// arguments of all calls with a single list. Numbers go through std::to_string, so a bool reads as
// 1 or 0, and an empty text leaves a trailing space, as in "response 2 ".
class RecordingObserver final : public ILiveLinkDalmoSessionObserver {
 public:
  void onStateChanged(int state, const char*) override { add("state " + std::to_string(state)); }
  void onResponse(int32_t result, const std::string& text) override { add("response " + std::to_string(result) + " " + text); }
  // Only the number of points of interest is kept, not their contents: a thumb format of jpg with
  // one point and both values unset reads "settings 0 0 jpg 1".
  void onSettings(const Settings& s) override {
    add("settings " + std::to_string(s.value1) + " " + std::to_string(s.value2) + " " + s.thumbFormat + " " +
        std::to_string(s.pointsOfInterest.size()));
  }
  void onUploadAck(bool accepted, uint32_t id) override { add("upload " + std::to_string(accepted) + " " + std::to_string(id)); }
  void onCameraRepositionedAck() override { add("camera ack"); }

  // Returns a copy made under the lock, as calls may still be added while the test's thread looks
  // at the list.
  std::vector<std::string> calls() {
    std::lock_guard lock(m_lock);
    return m_calls;
  }

 private:
  void add(const std::string& call) {
    std::lock_guard lock(m_lock);
    m_calls.push_back(call);
  }
  std::mutex m_lock;
  std::vector<std::string> m_calls;
};

// The session server's end of an in-process pump pair.
class SessionServerPeer {
 public:
  // The received callback only counts. The message itself stays with the pump session until
  // receiveFirst fetches it, and messages after the first are counted but not fetched here. The
  // callback's self is the peer's own address, which the fixture passes as srvToClientArgument, so
  // the peer must not move while the pair lives.
  SessionServerPeer() {
    callbacks.messageFactory = [](const PumpSession*, void*, MessageCode code) -> Message* {
      return VS::createMessage(code);
    };
    callbacks.messageReceivedCb = [](PumpSession*, Morvo::Networking::MsgReceivedInfo&, void* self) {
      ++static_cast<SessionServerPeer*>(self)->arrived;
    };
  }
  // The client's first message; the conversation then is known.
  Ptr<Message> receiveFirst() {
    // Failures are added with ADD_FAILURE and an empty pointer is returned, because the ASSERT
    // macros only work in functions that return void. The caller asserts on the pointer.
    if (!eventually([&] { return arrived.load() > 0; })) {
      ADD_FAILURE() << "nothing arrived";
      return {};
    }
    Morvo::Networking::ReceiveMessageOptions options;
    options.convID = 0;
    Err err;
    if (!session->receive(err, options) || !options.message) {
      // The error text can be null when receive succeeded without a message, and streaming a null
      // char pointer is undefined.
      ADD_FAILURE() << "receive: " << (err.getErrMsg() ? err.getErrMsg() : "no message");
      return {};
    }
    // Every later send goes out in this conversation, so receiveFirst has to succeed before send
    // is used.
    conversation = FakeHost::conversationOf(options.message->id);
    return Ptr<Message>(options.message);
  }
  // Takes over the message: SMO_OwnsMessage hands it to the pump session, which is why callers
  // pass a released pointer and must not touch it afterwards.
  bool send(Message* message) {
    message->priority = 3;
    Morvo::Networking::SendMessageOptions options;
    options.optionFlags = Morvo::Networking::SendMessageOptions::SMO_OwnsMessage;
    options.message = message;
    options.convID = conversation;
    Err err;
    return session->send(err, options);
  }

  PumpCallbacks callbacks;
  PumpSessionRef session;
  // Atomic because the pump's callback raises it while receiveFirst polls it.
  std::atomic<int> arrived{0};
  int32_t conversation = 0;
};

// Joins a manager's session in the session-protocol role to a SessionServerPeer through an
// in-process pump pair. Once SetUp is through, the server knows the conversation and a test can
// send as the server and look at the events, the observer's calls, the settings and the log.
class LiveLink2SessionProtocolConcurrency : public LiveLink2Test {
 protected:
  void SetUp() override {
    LiveLink2Test::SetUp();
    session = manager->createSession(clientCallbacks, LiveLink2Session::SessionProtocolRole);
    ASSERT_TRUE(session);
    // Added before the session starts, so that no call made from the start on is missed.
    session->addObserver(&observer);
    PumpSession::NewLocalPumpInfo info;
    info.cliToServerCallbacks = &clientCallbacks;
    info.cliToServerArgument = session->callbackArgument();
    info.srvToClientCallbacks = &server.callbacks;
    info.srvToClientArgument = &server;
    Err err;
    ASSERT_TRUE(PumpSession::NewInProcessLocal(err, info, client, server.session, nullptr)) << err.getErrMsg();
    session->start(client.get());
    // The client has to speak first: the server end learns the conversation from this message and
    // could not address its own messages without it.
    auto create = VS::CreateSession::make();
    create->payload.mutable_session_info()->set_nick_name("Ana");
    ASSERT_TRUE(manager->sendSessionProtocolMessage(Ptr<VS::VMessage>(create.release())));
    auto first = server.receiveFirst();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, VS::CreateSession::kCode);
  }
  void TearDown() override {
    // The test's own reference goes first, then the manager ends its session, and only then are
    // the two pump ends let go. The observer and the server peer are members, so they outlive all
    // of this. GoogleTest runs TearDown even when SetUp failed an assertion, hence the check for a
    // server session that may not have been made.
    session.reset();
    manager->endSession();
    if (server.session) server.session->abort();
    client.reset();
    server.session.reset();
    LiveLink2Test::TearDown();
  }

  // Sends the message, then a marker, and waits until the marker's event
  // arrived: everything sent before it has been handled.
  std::vector<Event> eventsOf(Message* message) {
    // Events that were there before this message are left out of the result, for example those
    // raised during SetUp.
    const size_t before = events().size();
    EXPECT_TRUE(server.send(message));
    // The statistics request raises event 12 and is sent in the same conversation after the
    // message, so its event comes last. A message that itself raises event 12 can't be tested this
    // way, as the wait could end too early.
    auto marker = VS::GetStreamingStatistics::make();
    EXPECT_TRUE(server.send(marker.release()));
    if (!eventually([&] { return !events().empty() && events().back().event == 12; })) {
      ADD_FAILURE() << "the server's messages were not handled\n" << log.all();
      return {};
    }
    auto all = events();
    // Cuts off the older events at the front and the marker at the end: with nothing before, a
    // scene date gives 15, 16, 12 and the result is 15, 16. The list is then cleared, so the next
    // call starts from nothing.
    std::vector<Event> made(all.begin() + static_cast<long>(before), all.end() - 1);
    clearEvents();
    return made;
  }
  void clearEvents() {
    std::lock_guard lock(eventLock());
    eventList().clear();
  }

  PumpCallbacks clientCallbacks;
  std::shared_ptr<LiveLink2Session> session;
  PumpSessionRef client;
  SessionServerPeer server;
  RecordingObserver observer;
};

TEST_F(LiveLink2SessionProtocolConcurrency, SceneDateAndTimeBecomeTwoEvents) {
  struct Case {
    uint32_t day;
    float timeOfDay;
    float utcOffset;
    int hours;
    int minutes;
    const char* offsetText;
  };
  // The digits after the point are minutes, not a fraction of an hour: 13.5 is 13:50. As a float
  // 10.07 lies just below its decimal value, so its hundredths come to 6.99997 and plain
  // truncation would give 6 instead of 7. 7.999 has 99.9 hundredths, which are held at 59 and do
  // not carry into the next hour.
  const Case cases[] = {{0, 13.5f, -4.5f, 13, 50, "-4.500000"},
                        {30, 10.07f, 1.0f, 10, 7, "1.000000"},
                        {5, 23.59f, 0.0f, 23, 59, "0.000000"},
                        {5, 7.999f, 5.75f, 7, 59, "5.750000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeOfDay);
    auto when = VS::SceneDateTime::make();
    when->payload.set_date_part_1(c.day);
    when->payload.set_date_part_2(6);
    when->payload.set_date_part_3(2026);
    when->payload.set_time_of_day(c.timeOfDay);
    when->payload.set_utc_offset(c.utcOffset);
    const auto made = eventsOf(when.release());
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].event, 15);
    // The day is sent counting from 0 and the month from 1: day 30 of the message is the 31st,
    // while month 6 stays 6.
    EXPECT_EQ(made[0].value.asDate().day, static_cast<int>(c.day) + 1);
    EXPECT_EQ(made[0].value.asDate().month, 6);
    EXPECT_EQ(made[0].value.asDate().year, 2026);
    EXPECT_EQ(made[1].event, 16);
    // The time event carries the UTC offset as its name, in std::to_string's six decimals.
    EXPECT_EQ(made[1].name, c.offsetText);
    EXPECT_EQ(made[1].value.asTime().hours, c.hours);
    EXPECT_EQ(made[1].value.asTime().minutes, c.minutes);
  }
}

TEST_F(LiveLink2SessionProtocolConcurrency, ATimeOfDayOutOfRangeSetsTheDateOnly) {
  // The upper bound is exclusive, so 24.0 is already out. 4.3e10 is finite but does not fit a
  // 32-bit integer, and NaN fails every ordered comparison, so a check written as "below 0 or at
  // least 24" would let it through.
  for (const float timeOfDay : {-0.5f, 24.0f, 4.3e10f, std::nanf(""), HUGE_VALF}) {
    SCOPED_TRACE(timeOfDay);
    auto when = VS::SceneDateTime::make();
    when->payload.set_date_part_1(3);
    when->payload.set_date_part_2(6);
    when->payload.set_date_part_3(2026);
    when->payload.set_time_of_day(timeOfDay);
    const auto made = eventsOf(when.release());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].event, 15);
    EXPECT_EQ(made[0].value.asDate().day, 4);
  }
  // The log is not cleared between the rounds, so this is one warning for each of the five values.
  EXPECT_EQ(log.count(LogWarning, "is out of range, not set"), 5) << log.all();
}

// Numbers a server sends that are not finite or out of their range make no
// event: the camera, the points of interest and the sun never see them.
TEST_F(LiveLink2SessionProtocolConcurrency, NumbersOutOfRangeAreDroppedWithAWarning) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  // Fields that are not set stay 0, so each case carries just the one bad number it is named
  // after.
  const auto camera = [](float offsetX, float rowZ) {
    auto message = VS::SetCameraTransform::make();
    message->payload.mutable_transform()->mutable_offset()->set_x(offsetX);
    message->payload.mutable_transform()->mutable_matrix()->mutable_row2()->set_z(rowZ);
    return Ptr<Message>(message.release());
  };
  const auto point = [](float z) {
    auto message = VS::PointOfInterest::make();
    message->payload.set_poi_kind(1);
    message->payload.mutable_position()->set_z(z);
    return Ptr<Message>(message.release());
  };
  const auto pick = [](float x) {
    auto message = VS::GetWorldCoordinates::make();
    message->payload.mutable_screen_position()->set_x(x);
    return Ptr<Message>(message.release());
  };
  // The time of day is a valid 12:00, so only the date or the offset can be the reason for a drop.
  // Unlike a bad time, which still leaves the date event, a bad date or offset drops the whole
  // message.
  const auto date = [](uint32_t day, uint32_t month, uint32_t year, float offset) {
    auto message = VS::SceneDateTime::make();
    message->payload.set_date_part_1(day);
    message->payload.set_date_part_2(month);
    message->payload.set_date_part_3(year);
    message->payload.set_time_of_day(12);
    message->payload.set_utc_offset(offset);
    return Ptr<Message>(message.release());
  };
  const auto place = [](float first, float second) {
    auto message = VS::SceneGeoLocation::make();
    message->payload.set_coordinate_1(first);
    message->payload.set_coordinate_2(second);
    return Ptr<Message>(message.release());
  };
  // Finite numbers have limits too: 1e20 passes a check for finiteness but is refused as a camera
  // offset. Day 31 means day 32 because days count from 0, and the largest year would turn into -1
  // if it were converted to a signed 32-bit number.
  struct Case {
    const char* name;
    Ptr<Message> message;
  } cases[] = {
      {"a NaN camera offset", camera(kNaN, 1)},
      {"an infinite camera axis", camera(0, kInfinity)},
      {"a camera beyond any scene", camera(1e20f, 1)},
      {"a NaN point of interest", point(kNaN)},
      {"an infinite screen position", pick(-kInfinity)},
      {"day 32", date(31, 6, 2026, 0)},
      {"month 13", date(0, 13, 2026, 0)},
      {"month 0", date(0, 0, 2026, 0)},
      {"year 0", date(0, 6, 0, 0)},
      {"the largest year", date(0, 6, 0xffffffffu, 0)},
      {"a NaN time zone", date(0, 6, 2026, kNaN)},
      {"a time zone of two days", date(0, 6, 2026, 48)},
      {"a NaN latitude", place(kNaN, 11)},
      {"a longitude of 200 degrees", place(48, 200)},
  };
  // By non-const reference, because release empties the case's pointer and hands the message to
  // the send.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(eventsOf(c.message.release()).empty());
  }
  EXPECT_EQ(log.count(LogWarning, "carries numbers out of range, dropped"), static_cast<int>(std::size(cases)))
      << log.all();
  // The session goes on serving.
  auto good = date(0, 12, 9999, -12);
  // Month 12, year 9999 and an offset of -12 hours are still accepted, and the date and time
  // events come as usual after all the dropped messages.
  const auto made = eventsOf(good.release());
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].value.asDate().year, 9999);
}

TEST_F(LiveLink2SessionProtocolConcurrency, ServerRequestsBecomeEvents) {
  auto info = VS::GetSceneInfo::make();
  info->payload.set_info_kind(2);
  // Kinds 0 and 1 become events 13 and 14; kind 2 raises none.
  EXPECT_TRUE(eventsOf(info.release()).empty());
  for (int kind : {0, 1}) {
    auto ask = VS::GetSceneInfo::make();
    ask->payload.set_info_kind(kind);
    const auto made = eventsOf(ask.release());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].event, 13 + kind);
  }

  auto poi = VS::PointOfInterest::make();
  poi->payload.set_poi_kind(1);
  poi->payload.set_screen_x(640);
  poi->payload.set_screen_y(360);
  poi->payload.mutable_position()->set_z(2.5f);
  auto made = eventsOf(poi.release());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].event, 9);
  EXPECT_EQ(made[0].name, "640,360");
  EXPECT_EQ(made[0].value.asVector().z, 2.5f);

  // With the kind left at 0 the event is 10 instead of 9. Its name holds only the screen x, and
  // the position is not passed on: the x of 9 that was sent arrives as 0.
  auto other = VS::PointOfInterest::make();
  other->payload.set_screen_x(17);
  other->payload.mutable_position()->set_x(9.0f);
  made = eventsOf(other.release());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].event, 10);
  EXPECT_EQ(made[0].name, "17");
  EXPECT_EQ(made[0].value.asVector().x, 0.0f);

  // A screen position has two numbers but the event's value is a vector of three; its z repeats x,
  // here 0.25.
  auto pick = VS::GetWorldCoordinates::make();
  pick->payload.mutable_screen_position()->set_x(0.25f);
  pick->payload.mutable_screen_position()->set_y(0.75f);
  made = eventsOf(pick.release());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].event, 11);
  EXPECT_EQ(made[0].value.asVector().x, 0.25f);
  EXPECT_EQ(made[0].value.asVector().y, 0.75f);
  EXPECT_EQ(made[0].value.asVector().z, 0.25f);

  // The two coordinates change places: the latitude is sent first, but the event's pair holds the
  // longitude first.
  auto geo = VS::SceneGeoLocation::make();
  geo->payload.set_coordinate_1(48.1f);
  geo->payload.set_coordinate_2(11.5f);
  made = eventsOf(geo.release());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].event, 17);
  EXPECT_EQ(made[0].value.asGeoCoords().first, 11.5f);
  EXPECT_EQ(made[0].value.asGeoCoords().second, 48.1f);

  auto view = VS::SwitchViewPoint::make();
  view->payload.set_view_point_index(4);
  made = eventsOf(view.release());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].event, 5);
  EXPECT_EQ(made[0].value.asInt(), 4);

  auto camera = VS::SetCameraTransform::make();
  camera->payload.mutable_transform()->mutable_offset()->set_y(3.0f);
  camera->payload.mutable_transform()->mutable_matrix()->mutable_row1()->set_y(1.0f);
  made = eventsOf(camera.release());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].event, 6);
  EXPECT_EQ(made[0].value.asTransform().offset.y, 3.0f);
  EXPECT_EQ(made[0].value.asTransform().m.c1.y, 1.0f);

  // A live link message is not this session's protocol.
  auto foreign = LL::PellornPropertyChanged::make();
  foreign->payload.mutable_property()->set_prop_name("exposure");
  // Sent without a marker of its own; the marker behind the scene property below also ensures that
  // this message has been handled before the log and the settings are checked.
  ASSERT_TRUE(server.send(foreign.release()));
  auto scene = VS::ChangeSceneProp::make();
  scene->payload.set_prop_id(1);
  scene->payload.set_value("2.5");
  EXPECT_TRUE(eventsOf(scene.release()).empty());
  // A scene property raises no event but reaches the settings as id and text, with the value still
  // in the form it was sent.
  EXPECT_EQ(settings.sceneProps, std::vector<std::string>{"1=2.5"});
  EXPECT_EQ(log.count(LogWarning, "message 10009 is not of this session's protocol"), 1) << log.all();
  EXPECT_TRUE(settings.propertyNames().empty());
}

TEST_F(LiveLink2SessionProtocolConcurrency, ResponsesReachTheObservers) {
  auto plain = VS::SessionResponse::make();
  plain->payload.set_result(1);
  plain->payload.set_response("joined");
  // Settings with nothing but the first value set are not reported: the expected list has
  // "response 2 " without a settings call before it.
  auto empty = VS::SessionResponse::make();
  empty->payload.set_result(2);
  empty->payload.mutable_settings()->set_settings_value_1(7);
  auto full = VS::SessionResponse::make();
  full->payload.set_result(3);
  full->payload.mutable_settings()->set_thumb_format("jpg");
  full->payload.mutable_settings()->add_points_of_interest()->set_screen_x(1);
  auto ack = VS::UploadAck::make();
  ack->payload.set_accepted(true);
  // The id is sent in 64 bits but observers get 32: the bit above them is cut off and 5 remains.
  ack->payload.set_upload_id((int64_t{1} << 32) | 5);
  // The casts give the list one element type. eventsOf is used here for its wait, not its result:
  // each message has been handled before the next goes out, so the order of the calls is fixed.
  for (Message* message : {static_cast<Message*>(plain.release()), static_cast<Message*>(empty.release()),
                           static_cast<Message*>(full.release()), static_cast<Message*>(ack.release()),
                           static_cast<Message*>(VS::UserMainCameraRepositionedAck::make().release())})
    eventsOf(message);
  // The settings call comes before the response it arrived with. The state call appears once, at
  // the front, so none of the later messages reports a state again.
  const std::vector<std::string> expected = {"state 0",    "response 1 joined", "response 2 ", "settings 0 0 jpg 1",
                                             "response 3 ", "upload 1 5",        "camera ack"};
  EXPECT_EQ(observer.calls(), expected);
}

}  // namespace
}  // namespace kldx::testing
