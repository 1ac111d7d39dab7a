// The streaming library as the program uses it, against the tests' own
// library: the switch, the version check, the configuration record, the
// refusal without certificate and key, the slot order, statistics and
// remote input; and frames of the real render core reaching the server.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/startup/command_line.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "app/startup/task_info.h"
#include "app/streaming/stream_server.h"
#include "app/streaming/streaming_user_input_event.h"
#include "app_fixture.h"
#include "dalmo_pin_file.h"
#include "log_capture.h"
#include "peer/fake_stream_lib.h"
#include "props/app_props.h"
#include "test_paths.h"

namespace {

// Runs StreamServer, alone and inside whole program instances, against a test library that records
// what it is given. A test sets KLDX_STREAMING_* variables, starts a server directly or through
// TirselApp, then compares the recorded calls, frames and messages, read under the record's lock.
// The record outlives each test, so the fixtures reset it before they start a server. Input flows
// the other way: a test takes the callback out of the recorded configuration and calls it from a
// thread of its own, as the library would.
const QString kFakeLibrary = QDir(QString(FAKE_STREAM_LIB_DIR)).absoluteFilePath("libstream_lib.so");

// The test library's record, reached through the same loaded library the
// program loads; it is never unloaded.
FakeStreamState& fakeState() {
  // The lambda runs once, on the first call. Opening a library that is already loaded yields the
  // same instance with its reference count raised, so this pointer and the program's own load see
  // one record. As the handle is never closed, the record stays valid after a server is destroyed.
  static FakeStreamState* const state = [] {
    void* library = dlopen(kFakeLibrary.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    // A non-fatal check, so the code goes on with a null handle; the next line tests for that
    // before looking up the export.
    EXPECT_NE(library, nullptr) << dlerror();
    auto get = library ? reinterpret_cast<FakeStreamStateFunction>(dlsym(library, kFakeStreamStateExport)) : nullptr;
    return get ? get() : nullptr;
  }();
  // The function returns a reference and has nothing to refer to here, so the whole run ends
  // rather than each later test failing on a null record.
  if (!state) std::abort();
  return *state;
}

// The input callback the program handed the library with its server.
StreamLib::UserInputCallback* libraryInputCallback() {
  // The lock covers only the reading of the pointer. Callers use it after the lock is gone, so
  // they must be done with it before they destroy the server it came with.
  FakeStreamState& state = fakeState();
  const std::lock_guard guard(state.lock);
  return state.config.inputCallback;
}

// The streaming switches of one test, unset again after it.
class StreamingEnvironment {
 public:
  // Clearing at the start too keeps variables exported by the calling shell out of the first test.
  StreamingEnvironment() { clear(); }
  ~StreamingEnvironment() { clear(); }
  // A copy would clear the variables when it is destroyed, while the test that set them may still
  // be running.
  StreamingEnvironment(const StreamingEnvironment&) = delete;
  StreamingEnvironment& operator=(const StreamingEnvironment&) = delete;
  // The last argument makes a later value replace an earlier one; a test relies on it when it sets
  // KLDX_STREAMING_ON again after secured().
  void set(const char* name, const char* value) { setenv(name, value, 1); }
  // Streaming on with a certificate and a key.
  void secured() {
    set("KLDX_STREAMING_ON", "1");
    set("KLDX_STREAMING_CERT_PATH", "/certs/stream.crt");
    set("KLDX_STREAMING_PRIVKEY_PATH", "/certs/stream.key");
  }

 private:
  static void clear() {
    // Each variable a test sets has to be in this list; one left out would carry its value into
    // the tests that run after it.
    for (const char* name : {"KLDX_STREAMING_ON", "KLDX_STREAMING_PORT", "KLDX_STREAMING_WIDTH",
                             "KLDX_STREAMING_HEIGHT", "KLDX_STREAMING_USE_NVENC",
                             "KLDX_STREAMING_CONNECTION_TIMEOUT", "KLDX_STREAMING_CERT_PATH",
                             "KLDX_STREAMING_PRIVKEY_PATH"})
      unsetenv(name);
  }
};

// Gives back a copy made under the lock, so the caller can compare it while library or download
// threads go on recording.
std::vector<std::string> serverCalls() {
  FakeStreamState& state = fakeState();
  const std::lock_guard guard(state.lock);
  return state.calls;
}

// Looks for `text` anywhere in a line, so a prefix before the message does not matter.
bool streamLogged(const RenderLogCapture& log, const std::string& text) {
  return std::any_of(log.lines.begin(), log.lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::unique_ptr<StreamServer> startFake(StreamServer::InputHandler input = {},
                                        StreamServer::StatisticsHandler statistics = {}) {
  return StreamServer::start(kFakeLibrary, "2.6.1", std::move(input), std::move(statistics));
}

class StreamServerTest : public ::testing::Test {
 protected:
  // The environment is a member, so it is already clear when this runs, and it outlives the
  // servers a test body holds as locals.
  void SetUp() override { fakeState().reset(); }
  StreamingEnvironment environment;
};

TEST(StreamingSwitch, OnlyOneNonZeroIntegerAsksForStreaming) {
  struct Case {
    const char* text;
    bool on;
  };
  // A null pointer stands for an unset variable. "0x1" has to count as on, so a hexadecimal prefix
  // is understood: read as plain decimal it would stop at the x and give 0. "00" is still zero,
  // and "abc" holds no number.
  for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"abc", false},
                        Case{"1", true}, Case{"0x1", true}, Case{"-2", true}, Case{"00", false}}) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    EXPECT_EQ(streamingSwitchOn(c.text), c.on);
  }
}

TEST(StreamingSwitch, AConnectionTimeOutOfZeroOrLessIsTwoMinutes) {
  // The values are milliseconds: -5 and 0 both become 120000, while 500 passes unchanged.
  EXPECT_EQ(streamingConnectionTimeout(-5), 120000);
  EXPECT_EQ(streamingConnectionTimeout(0), 120000);
  EXPECT_EQ(streamingConnectionTimeout(500), 500);
}

TEST(StreamingPointsOfInterest, TheMessageIsCompactJsonWithSortedKeysAndNothingWithoutPoints) {
  EXPECT_TRUE(pointsOfInterestMessage({1280, 720}, {}).isEmpty());
  // The comparison is byte for byte. A point is given as id, x, y, dist, but its keys come out as
  // dist, id, x, y, and whole numbers lose their fraction: 20.0f is written as 20.
  EXPECT_EQ(pointsOfInterestMessage({640, 360}, {{7, 10.5f, 20.0f, 2.5f}, {9, 0.0f, 1.0f, 3.0f}}),
            QByteArray(R"({"height":360,"screen_points":[{"dist":2.5,"id":7,"x":10.5,"y":20},)"
                       R"({"dist":3,"id":9,"x":0,"y":1}],"width":640})"));
}

TEST_F(StreamServerTest, WithoutTheSwitchTheLibraryIsNotAsked) {
  // Certificate and key are both present, so the switch alone can be the reason no server comes
  // back.
  environment.set("KLDX_STREAMING_CERT_PATH", "/certs/stream.crt");
  environment.set("KLDX_STREAMING_PRIVKEY_PATH", "/certs/stream.key");
  for (const char* off : {"0", "abc", ""}) {
    environment.set("KLDX_STREAMING_ON", off);
    EXPECT_EQ(startFake(), nullptr);
  }
  // The calls add up over the three passes, so one check at the end covers them all. Even the
  // version must not have been asked for.
  EXPECT_TRUE(serverCalls().empty());
}

TEST_F(StreamServerTest, ALibraryOfAnotherVersionIsNotUsed) {
  environment.secured();
  // One below the 10005 the program is built against. It is set before the start because the
  // version is the first thing the library is asked.
  fakeState().version = 10004;
  RenderLogCapture log;
  EXPECT_EQ(startFake(), nullptr);
  EXPECT_TRUE(streamLogged(log,
                     "Mismatch in the versions of the include file and stream_lib.dll dynamic library. Loaded dll "
                     "version: 10004, include file version: 10005"));
  // The list ends after the version, so no server was requested from the mismatched library.
  EXPECT_EQ(serverCalls(), std::vector<std::string>{"getVersion"});
}

TEST_F(StreamServerTest, AMissingLibraryIsLoggedAndStreamingStaysOff) {
  environment.secured();
  RenderLogCapture log;
  EXPECT_EQ(StreamServer::start(QDir::temp().absoluteFilePath("no-such-folder/libstream_lib.so"), "2.6.1", {}, {}),
            nullptr);
  EXPECT_TRUE(streamLogged(log, "Cannot load streaming library stream_lib.dll"));
}

TEST_F(StreamServerTest, WithoutBothCertificateAndKeyNoServerIsMade) {
  environment.set("KLDX_STREAMING_ON", "1");
  // Three passes: only the certificate, only the key, and, for the empty name, neither.
  for (const char* onlyOne : {"KLDX_STREAMING_CERT_PATH", "KLDX_STREAMING_PRIVKEY_PATH", ""}) {
    SCOPED_TRACE(onlyOne);
    // Without this the second pass would still have the certificate of the first and so hold both
    // files.
    unsetenv("KLDX_STREAMING_CERT_PATH");
    unsetenv("KLDX_STREAMING_PRIVKEY_PATH");
    if (*onlyOne) environment.set(onlyOne, "/certs/file");
    // The recorded calls would otherwise pile up, and the exact comparison below would fail from
    // the second pass on.
    fakeState().reset();
    RenderLogCapture log;
    EXPECT_EQ(startFake(), nullptr);
    // Comparing the position with 0 accepts the message only at the start of a line, and the count
    // demands that it is logged exactly once.
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& line) { return line.find("Streaming not started") == 0; }),
              1);
    // The version is checked before the certificate and key, so that one call is expected even
    // though the start is refused.
    EXPECT_EQ(serverCalls(), std::vector<std::string>{"getVersion"});
  }
}

TEST_F(StreamServerTest, TheServerGetsTheSwitchesAndIsStartedThenStoppedAndReleased) {
  environment.secured();
  // Replaces the "1" from secured() to show that the hexadecimal form switches a real start on as
  // well.
  environment.set("KLDX_STREAMING_ON", "0x1");
  environment.set("KLDX_STREAMING_PORT", "12345");
  environment.set("KLDX_STREAMING_HEIGHT", "540");
  environment.set("KLDX_STREAMING_USE_NVENC", "1");
  environment.set("KLDX_STREAMING_CONNECTION_TIMEOUT", "-5");
  std::unique_ptr<StreamServer> stream = startFake();
  ASSERT_NE(stream, nullptr);
  // The width variable is left unset, so 1280 is the default, while 540 comes from the
  // environment.
  EXPECT_EQ(stream->size(), QSize(1280, 540));
  {
    // The enclosing block gives the lock back before serverCalls() takes it again below; a plain
    // mutex locked twice by one thread would hang.
    FakeStreamState& state = fakeState();
    const std::lock_guard guard(state.lock);
    EXPECT_EQ(state.config.interfaceVersion, 10005);
    EXPECT_EQ(state.config.port, 12345);
    EXPECT_EQ(state.config.width, 1280);
    EXPECT_EQ(state.config.height, 540);
    EXPECT_NE(state.config.inputCallback, nullptr);
    EXPECT_EQ(state.config.useNvenc, 1);
    // The -5 from the environment arrives already replaced by the two-minute default.
    EXPECT_EQ(state.config.connectionTimeoutMs, 120000);
    EXPECT_EQ(state.applicationName, "Pellorn");
    EXPECT_EQ(state.applicationVersion, "2.6.1");
    EXPECT_EQ(state.reserved, "<null>");
    EXPECT_EQ(state.certificatePath, "/certs/stream.crt");
    EXPECT_EQ(state.privateKeyPath, "/certs/stream.key");
  }
  EXPECT_EQ(serverCalls(), (std::vector<std::string>{"getVersion", "newStreamServer", "start"}));
  // Destroying the object is what ends the server: it is stopped first and released after that.
  stream.reset();
  EXPECT_EQ(serverCalls(), (std::vector<std::string>{"getVersion", "newStreamServer", "start", "stop", "release"}));
}

TEST_F(StreamServerTest, ARefusedServerLeavesStreamingOff) {
  environment.secured();
  fakeState().refuseServer = true;
  EXPECT_EQ(startFake(), nullptr);
  // With no server made there is nothing to start, stop or release, so the list ends at the
  // request for one.
  EXPECT_EQ(serverCalls(), (std::vector<std::string>{"getVersion", "newStreamServer"}));
}

TEST_F(StreamServerTest, AFrameGoesWithItsByteCountAndPointsOfInterestOnlyWhenThereAreSome) {
  environment.secured();
  std::unique_ptr<StreamServer> stream = startFake();
  ASSERT_NE(stream, nullptr);
  // 8 by 4 pixels of 4 bytes each make 128 bytes, the count the recorded frame must carry.
  stream->frame().setCount(8 * 4 * 4);
  stream->sendFrame(8, 4);
  // An empty list must leave no message behind, which is why two frames but only one message are
  // expected below.
  stream->sendPointsOfInterest({8, 4}, {});
  stream->sendFrame(8, 4);
  stream->sendPointsOfInterest({8, 4}, {{5, 1.0f, 2.0f, 3.0f}});
  FakeStreamState& state = fakeState();
  // Declared after `stream`, so it is destroyed first: the lock is free again by the time the
  // server's destructor makes its stop and release calls.
  const std::lock_guard guard(state.lock);
  ASSERT_EQ(state.frames.size(), 2u);
  EXPECT_EQ(state.frames[0].bytes, 128u);
  EXPECT_EQ(state.frames[0].width, 8);
  EXPECT_EQ(state.frames[0].height, 4);
  ASSERT_EQ(state.messages.size(), 1u);
  EXPECT_EQ(state.messages[0].first, "points_of_interest");
  EXPECT_EQ(state.messages[0].second, R"({"height":4,"screen_points":[{"dist":3,"id":5,"x":1,"y":2}],"width":8})");
}

TEST_F(StreamServerTest, StatisticsComeBackThroughTheCallbackOrTheRequestIsRefused) {
  environment.secured();
  // These come before the server because its handler holds references to them; locals are
  // destroyed in reverse order, so the server goes first.
  std::vector<kldx::DalmoPeerStatistics> seen;
  // Starts at a value the library does not report here, so the 7 below proves that the handler
  // ran.
  int32_t seenCode = -1;
  std::unique_ptr<StreamServer> stream =
      startFake({}, [&](int32_t code, const std::vector<kldx::DalmoPeerStatistics>& peers) {
        seenCode = code;
        seen = peers;
      });
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->requestStatistics());
  // Read straight after the request, so the handler must have run before requestStatistics()
  // returned.
  EXPECT_EQ(seenCode, 7);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].value, 3);
  EXPECT_EQ(seen[0].codec, "h264");
  EXPECT_EQ(seen[1].value, 9);
  EXPECT_EQ(seen[1].codec, "hevc");
  // With this code from the library the request itself reports false.
  fakeState().statisticsCode = 4;
  EXPECT_FALSE(stream->requestStatistics());
}

TEST_F(StreamServerTest, RemoteInputFromTheLibrarysThreadIsHandedOnAsACopy) {
  environment.secured();
  // Filled on the other thread without a lock. That holds because this thread reads it only after
  // join().
  std::vector<StreamLib::StreamInputRecord> received;
  std::unique_ptr<StreamServer> stream =
      startFake([&](const StreamLib::StreamInputRecord& record) { received.push_back(record); });
  ASSERT_NE(stream, nullptr);
  StreamLib::UserInputCallback* const callback = libraryInputCallback();
  ASSERT_NE(callback, nullptr);
  std::thread library([callback] {
    // The record is freed when the thread's function ends, so what is checked after the join can
    // only come from a copy.
    auto record = std::make_unique<StreamLib::StreamInputRecord>();
    *record = {};
    record->cursorX = 12;
    record->wheel = -1.5;
    record->keys[2] = 1;
    record->dragMode = 2;
    record->ctrl = 1;
    callback->onUserInput(record.get());
  });
  library.join();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].cursorX, 12);
  EXPECT_EQ(received[0].wheel, -1.5);
  EXPECT_EQ(received[0].keys[2], 1);
  EXPECT_EQ(received[0].dragMode, 2);
  EXPECT_EQ(received[0].ctrl, 1);
}

// The program on its own renderer with the sample, streaming at a small
// size through the tests' library.
class StreamingAppTest : public AppTest {
 protected:
  void SetUp() override {
    // The variables must be in place before startStreaming(), since the program reads its stream
    // size from them.
    AppTest::SetUp();
    fakeState().reset();
    environment.secured();
    environment.set("KLDX_STREAMING_WIDTH", "160");
    environment.set("KLDX_STREAMING_HEIGHT", "96");
    startStreaming();
  }
  // The program streaming the sample scene.
  void startStreaming() {
    app = std::make_unique<TirselApp>(makeSystemRenderer, false, true);
    app->appProps().setStartLiveLinkServerWithApp(false);
    app->setStreamingLibraryFolder(QString(FAKE_STREAM_LIB_DIR));
    // The hook runs when the program object exists but is not yet initialised, so a derived
    // fixture can still change its properties and command line.
    beforeInit();
    // A failed ASSERT leaves only this function, not its caller. SetUp() calls it last, and a test
    // that calls it itself has to look at HasFatalFailure().
    ASSERT_TRUE(app->init());
    ASSERT_TRUE(app->loadScene(SAMPLE_SCENE));
  }
  // What a test gives the program before it starts.
  virtual void beforeInit() {}
  StreamingEnvironment environment;
};

TEST_F(StreamingAppTest, RenderedFramesReachTheServerAtTheStreamsSizeAndTheServerEndsWithTheProgram) {
  ASSERT_NE(app->streamingServer(), nullptr);
  EXPECT_EQ(app->interactiveResolution(), QSize(160, 96));
  // Bounds the loop below: if no frames come, the size check fails after 20 seconds instead of the
  // test hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fakeState().frameCount() < 2 && std::chrono::steady_clock::now() < deadline) app->updateAndRenderFrame();
  {
    FakeStreamState& state = fakeState();
    const std::lock_guard guard(state.lock);
    ASSERT_GE(state.frames.size(), 2u);
    for (const FakeStreamState::Frame& frame : state.frames) {
      EXPECT_EQ(frame.width, 160);
      EXPECT_EQ(frame.height, 96);
      // 160 * 96 * 4 is 61440 bytes, a full frame without row padding.
      EXPECT_EQ(frame.bytes, 160u * 96u * 4u);
    }
    // No point of interest has been added, so frames alone must not produce messages.
    EXPECT_TRUE(state.messages.empty());
  }
  // A host's statistics request goes to the server, which answers it.
  LiveLinkRemoteUpdateTaskInfo statistics{QByteArray(), QVariant()};
  statistics.remoteTask = 12;
  app->applyRemoteUpdate(statistics);
  {
    const std::vector<std::string> seen = serverCalls();
    // Exactly one: the request must reach the server, and must not be repeated.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "statistics"), 1);
  }
  app.reset();
  const std::vector<std::string> seen = serverCalls();
  // Guards the index size() - 2 below, which would wrap round on a shorter list.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2], "stop");
  EXPECT_EQ(seen.back(), "release");
}

// The program started with a review session's pin file: a point of
// interest the live-link host adds follows each streamed frame, at its place
// in that frame.
class StreamingSessionAppTest : public StreamingAppTest {
 protected:
  void beforeInit() override {
    const QString pins = app_test::writeMagentaPinFile(QDir(home->path()), 40);
    app->appProps().setDalmoEnabled(true);
    // The first entry stands for the program's name, as in argv, and the switch with its value
    // follows.
    ASSERT_EQ(parseCommandLine({QStringLiteral("pellorn"), QStringLiteral("--dalmoConfig"), pins}, *app),
              CommandLineGoOn);
  }
};

TEST_F(StreamingSessionAppTest, APointOfInterestFollowsEachStreamedFrameWhereTheFrameShowsIt) {
  ASSERT_NE(app->streamingServer(), nullptr);
  // Both loops of this test share this one limit, so waiting for the first frame uses up time for
  // the message.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fakeState().frameCount() < 1 && std::chrono::steady_clock::now() < deadline) app->updateAndRenderFrame();
  {
    FakeStreamState& state = fakeState();
    const std::lock_guard guard(state.lock);
    ASSERT_GE(state.frames.size(), 1u);
    // The starting state: a message seen later can then only come from the point added below.
    EXPECT_TRUE(state.messages.empty());
  }
  // A point 5 units ahead of the camera (which looks along its -Z), shown
  // at the frame's centre.
  const KUtils::Transform camera = app->cameraTransform();
  // Dividing by the axis length makes the distance 5 whatever scale the camera's matrix has. With
  // an axis of length 2 the factor is -2.5 and the result is again 5 long; the minus sign turns it
  // to the viewing side.
  const KUtils::Vector ahead = camera.m.c2 * (-5.0f / KUtils::length(camera.m.c2));
  // The leading 7 is the id that must come back in the message.
  LiveLinkRemoteUpdateTaskInfo add{QByteArrayLiteral("7,4"), QVariant::fromValue(camera.offset + ahead)};
  add.remoteTask = 9;
  app->applyRemoteUpdate(add);
  QJsonObject message;
  while (message.isEmpty() && std::chrono::steady_clock::now() < deadline) {
    app->updateAndRenderFrame();
    FakeStreamState& state = fakeState();
    // Taken anew in each pass, after rendering, so the lock is not held while the program sends
    // its next frame.
    const std::lock_guard guard(state.lock);
    for (const auto& [name, text] : state.messages)
      if (name == "points_of_interest") message = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
  }
  ASSERT_FALSE(message.isEmpty()) << "no points_of_interest message followed a frame";
  EXPECT_EQ(message.value(QStringLiteral("width")).toInt(), 160);
  EXPECT_EQ(message.value(QStringLiteral("height")).toInt(), 96);
  const QJsonArray points = message.value(QStringLiteral("screen_points")).toArray();
  ASSERT_EQ(points.size(), 1);
  const QJsonObject point = points[0].toObject();
  EXPECT_EQ(point.value(QStringLiteral("id")).toInt(), 7);
  // The centre of a 160 by 96 frame is (80, 48); two pixels either way allow for rounding in the
  // projection.
  EXPECT_NEAR(point.value(QStringLiteral("x")).toDouble(), 80.0, 2.0);
  EXPECT_NEAR(point.value(QStringLiteral("y")).toDouble(), 48.0, 2.0);
  EXPECT_GT(point.value(QStringLiteral("dist")).toDouble(), 0.0);
}

// A remote viewer still wants frames when the window loses the focus.
TEST_F(StreamingAppTest, AFocusLossWhileStreamingDoesNotPause) {
  ASSERT_NE(app->streamingServer(), nullptr);
  app->appProps().setPauseOnLostFocus(true);
  // Called directly, so the test needs no window that really gains and loses the focus.
  app->onFocusOut();
  EXPECT_EQ(app->currentPauseFlags(), 0);
}

// The viewer's records reach the render camera through the viewport: a
// wheel turn moves it along the view and an orbit drag turns it; records
// made to do harm leave it where it is.
TEST_F(StreamingAppTest, TheViewersRecordsMoveTheRenderCameraAndHostileOnesAreDropped) {
  ASSERT_NE(app->streamingServer(), nullptr);
  StreamLib::UserInputCallback* const callback = libraryInputCallback();
  ASSERT_NE(callback, nullptr);
  // Each record comes from a thread of the library and is applied when the
  // GUI thread's loop runs.
  const auto send = [callback](const StreamLib::StreamInputRecord& record) {
    // The record is captured by reference, which is sound because the thread is joined before
    // `send` returns.
    std::thread library([callback, &record] { callback->onUserInput(&record); });
    library.join();
    // Delivers the waiting events of this one type at once, for whichever object they are
    // addressed to, so the camera can be read right after `send`.
    QCoreApplication::sendPostedEvents(nullptr, StreamingUserInputEvent::kType);
  };
  // Starts from a pointer resting at the middle of the 160 by 96 stream, so a test names only the
  // fields it changes.
  const auto record = [](auto change) {
    StreamLib::StreamInputRecord made{};
    made.cursorX = 80;
    made.cursorY = 48;
    change(made);
    return made;
  };
  const KUtils::Transform start = app->cameraTransform();
  for (const StreamLib::StreamInputRecord& hostile :
       {record([](auto& r) { r.wheel = std::numeric_limits<double>::quiet_NaN(); }),
        record([](auto& r) { r.wheel = 1e300; }), record([](auto& r) {
          // Same move and press as the valid orbit drag further down, so the drag mode, 7 instead
          // of 1, is the one difference that makes this record be dropped.
          r.moveX = 40;
          r.dragMode = 7;
          r.press = 1;
        })}) {
    send(hostile);
    // Compared exactly, and with the same starting transform each time, so even a tiny drift from
    // an earlier record would show.
    EXPECT_EQ(app->cameraTransform().offset, start.offset);
    EXPECT_EQ(app->cameraTransform().m.c2, start.m.c2);
  }
  send(record([](auto& r) { r.wheel = 1; }));
  const KUtils::Transform zoomed = app->cameraTransform();
  EXPECT_GT(KUtils::length(zoomed.offset - start.offset), 1e-4f);
  // The wheel may shift the camera but not turn it, so the axis must stay bit for bit the same.
  EXPECT_EQ(zoomed.m.c2, start.m.c2);
  send(record([](auto& r) {
    r.moveX = 40;
    r.dragMode = 1;
    r.press = 1;
  }));
  // Measured against the state after the wheel turn, so only the drag's effect counts.
  EXPECT_GT(KUtils::length(app->cameraTransform().m.c2 - zoomed.m.c2), 1e-3f);
}

// A record that holds a navigation key, moves or turns the wheel marks the
// viewer's input as arrived; one whose pointer only rests does not.
TEST_F(StreamingAppTest, AViewersKeyMoveOrWheelMarksInputArrived) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*change)(StreamLib::StreamInputRecord&);
    bool arrived;
  };
  const Case cases[] = {
      {"resting pointer", [](StreamLib::StreamInputRecord&) {}, false},
      {"running flag alone", [](StreamLib::StreamInputRecord& r) { r.further = 1; }, false},
      {"right key", [](StreamLib::StreamInputRecord& r) { r.keys[3] = 1; }, true},
      {"move", [](StreamLib::StreamInputRecord& r) { r.moveY = -3; }, true},
      {"wheel", [](StreamLib::StreamInputRecord& r) { r.wheel = -1; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh program for each record: the mark stays once set.
    app.reset();
    startStreaming();
    // Needed because an ASSERT inside startStreaming() returns from that function only; without it
    // the loop would go on with a program that failed to start.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(app->remoteInputArrived());
    // Fetched again in each pass: the callback of the previous pass belonged to a program that has
    // been destroyed.
    StreamLib::UserInputCallback* const input = libraryInputCallback();
    ASSERT_NE(input, nullptr);
    StreamLib::StreamInputRecord record{};
    record.cursorX = 80;
    record.cursorY = 48;
    c.change(record);
    std::thread library([input, &record] { input->onUserInput(&record); });
    library.join();
    QCoreApplication::sendPostedEvents(nullptr, StreamingUserInputEvent::kType);
    EXPECT_EQ(app->remoteInputArrived(), c.arrived);
  }
}

// Frames stream from the frame download's thread while the viewer's library
// thread sends its records all along: each frame reaches the server whole,
// each record is posted and applied on the GUI thread, and the program's end
// stops the download before the server. A renderer double stands in for the
// render core; the core's own download has its tests. Not a thread-
// sanitizer suite: the records cross threads as posted events, whose queue
// lock lives in the uninstrumented toolkit library.
struct StreamingFramesRenderer final : FakeRenderer {
  StreamingFramesRenderer() : FakeRenderer(std::make_shared<Calls>()) {}
  // Ends the thread while the renderer's members still exist. Inside a destructor the call goes to
  // this class's own version.
  ~StreamingFramesRenderer() override { dropStreamFrames(); }
  void streamFrames(KUtils::Table<uint8_t>& destination, StreamFrameReady ready) override {
    // The buffer is held by reference, so it must outlive the thread; dropStreamFrames() has to
    // finish before its owner goes away. Assigning over a running jthread first stops and joins
    // the old one.
    download = std::jthread([&destination, ready = std::move(ready)](std::stop_token stop) {
      while (!stop.stop_requested()) {
        // Sized and filled again for each frame: 160 * 96 * 4 = 61440 bytes of 0x80, complete
        // before `ready` is called.
        destination.setCount(160 * 96 * 4);
        std::fill_n(destination.data(), destination.count(), uint8_t{0x80});
        ready(160, 96, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void dropStreamFrames() override {
    download.request_stop();
    // Joining a thread that was never started, or was joined before, throws. The test allows a
    // second drop, such as the one from the destructor.
    if (download.joinable()) download.join();
  }
  std::jthread download;
};

class StreamingThreads : public AppTest {
 protected:
  void SetUp() override {
    // Follows the order of the other streaming fixture, but loads no scene, since the frames here
    // are made by the renderer double.
    AppTest::SetUp();
    fakeState().reset();
    environment.secured();
    auto made = std::make_unique<StreamingFramesRenderer>();
    renderer = made.get();
    app = std::make_unique<TirselApp>(handOver(std::move(made)), false, true);
    app->appProps().setStartLiveLinkServerWithApp(false);
    app->setStreamingLibraryFolder(QString(FAKE_STREAM_LIB_DIR));
    ASSERT_TRUE(app->init());
  }
  StreamingEnvironment environment;
  StreamingFramesRenderer* renderer = nullptr;
};

TEST_F(StreamingThreads, FramesStreamWhileTheViewersRecordsArriveAndTheEndStopsBoth) {
  ASSERT_NE(app->streamingServer(), nullptr);
  StreamLib::UserInputCallback* const callback = libraryInputCallback();
  ASSERT_NE(callback, nullptr);
  // Shared by the sending thread and this one, hence atomic: `sent` counts records and `viewing`
  // tells the thread to end.
  std::atomic<int> sent{0};
  std::atomic<bool> viewing{true};
  std::thread library([callback, &sent, &viewing] {
    StreamLib::StreamInputRecord record{};
    record.cursorX = 80;
    record.cursorY = 48;
    while (viewing.load()) {
      callback->onUserInput(&record);
      ++sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits until at least 20 frames and 20 records have passed, or 10 seconds. Running the event
  // loop here, about 5 ms at a time, lets records be applied while more arrive.
  while ((fakeState().frameCount() < 20 || sent.load() < 20) && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // The sender must be finished before the program is destroyed, since it calls through the
  // callback that came with the server.
  viewing = false;
  library.join();
  // Delivers records posted after the last turn of the loop while their receiver still exists.
  QCoreApplication::sendPostedEvents(nullptr, StreamingUserInputEvent::kType);
  app.reset();
  const std::vector<std::string> calls = serverCalls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "stop");
  EXPECT_EQ(calls.back(), "release");
  // Read only after the program is gone, so no further frame can be added, and each recorded frame
  // is checked for its full size.
  FakeStreamState& state = fakeState();
  const std::lock_guard guard(state.lock);
  ASSERT_GE(state.frames.size(), 20u);
  for (const FakeStreamState::Frame& frame : state.frames) EXPECT_EQ(frame.bytes, 160u * 96u * 4u);
}

}  // namespace
