// Sending telemetry: the sink's settings, the content hash, consent, the
// local message log, and posts to a TLS sink on loopback whose certificate
// the test makes (trusted through the extra-CA setting, or not at all).
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <xxhash.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "render_log_capture.h"
#include "services/telemetry_sink.h"
#include "services/telemetry_worker.h"
#include "services/tests/tls_test_sink.h"
#include "services/tirsel_telemetry.h"
#include "telemetrics_message.pb.h"
#include "tirsel.pb.h"

namespace {

namespace tirsel = morvogroup::telemetrics::tirsel;

// telemetrySinkFromSettings answers with a variant, either a TelemetrySink or a QString, so each
// row first checks which of the two is held.
TEST(TelemetrySinkSettings, OnlyAHostWithAPortAndASeedNameASink) {
  struct Case {
    const char* host;
    const char* seed;
    bool sink;
    const char* url;
  };
  const Case cases[] = {
      {"", "1", false, ""},
      {"metrics.example.org", "", false, ""},
      {"metrics.example.org", "seed", false, ""},
      {"metrics.example.org", "-1", false, ""},
      {"metrics.example.org/other", "1", false, ""},
      {"user@metrics.example.org", "1", false, ""},
      {"metrics.example.org?to=elsewhere", "1", false, ""},
      {"metrics.example.org:0", "1", false, ""},
      {"metrics.example.org", "18446744073709551615", true, "https://metrics.example.org/sink"},
      {" 127.0.0.1:8443 ", "42", true, "https://127.0.0.1:8443/sink"},
      {"[::1]:9443", "42", true, "https://[::1]:9443/sink"},
  };
  for (const Case& c : cases) {
    const auto sink = telemetrySinkFromSettings(QString::fromLatin1(c.host), QString::fromLatin1(c.seed), QString());
    // This has to be an ASSERT: std::get below throws when the variant holds the other
    // alternative.
    ASSERT_EQ(std::holds_alternative<TelemetrySink>(sink), c.sink) << c.host << " " << c.seed;
    if (c.sink) {
      EXPECT_EQ(std::get<TelemetrySink>(sink).url().toString(), QString::fromLatin1(c.url)) << c.host;
    }
  }
  // The top of the range shows that the seed keeps all 64 bits; a signed or floating-point
  // conversion on the way would change it.
  const auto seeded = telemetrySinkFromSettings(QStringLiteral("h"), QStringLiteral("18446744073709551615"), QString());
  EXPECT_EQ(std::get<TelemetrySink>(seeded).hashSeed, UINT64_MAX);
  // A certificate file that holds none names no sink: the reports would
  // otherwise go to a sink trusted less than the user asked.
  const auto noCertificate =
      telemetrySinkFromSettings(QStringLiteral("h"), QStringLiteral("1"), QStringLiteral("/nonexistent/ca.pem"));
  EXPECT_TRUE(std::holds_alternative<QString>(noCertificate));
}

TEST(TelemetryContentHash, IsXxh64OfTheBodyUnderTheSeed) {
  // The published answer for no bytes under seed 0.
  EXPECT_EQ(telemetryContentHash(QByteArrayView(), 0), 0xEF46DB3751D8E999ull);
  // Short bodies take the tail-only path, long ones the stripes; the seed
  // changes both.
  const QByteArray shortBody("telemetry");
  // XXH64 works in stripes of 32 bytes, so 1000 bytes make 31 stripes and a tail of 8, while the 9
  // bytes of the short body never fill one.
  const QByteArray longBody(1000, 'x');
  EXPECT_NE(telemetryContentHash(shortBody, 1), telemetryContentHash(shortBody, 2));
  EXPECT_NE(telemetryContentHash(longBody, 1), telemetryContentHash(longBody, 2));
  // The two bodies differ only by the last byte, so a hash that dropped the end of the tail would
  // be caught.
  EXPECT_NE(telemetryContentHash(longBody, 1), telemetryContentHash(longBody.left(999), 1));
}

// One event packed the way the program packs it.
tirsel::EventSceneStart telemetrySceneStart(const char* sceneId) {
  // Session and format are the same for all events; the tests tell them apart by scene id alone.
  tirsel::EventSceneStart event;
  event.set_session_id("session");
  event.set_scene_id(sceneId);
  event.set_scene_format("klscene");
  return event;
}

// The permission bits as the system has them (umask and all).
mode_t modeOf(const QString& path) {
  struct stat info{};
  // A failed stat gives 07777, which cannot equal the 0600 the tests expect, so a missing log
  // fails the check instead of passing it.
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t{07777};
}

QString readTelemetryLog(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(TelemetryConsent, WithoutConsentNothingIsNumberedLoggedOrSent) {
  QTemporaryDir home;
  // Neither level of this path exists yet, so the folder's presence shows whether the telemetry
  // made it.
  const QString folder = home.filePath(QStringLiteral("Morvo/telemetry"));
  TirselTelemetry telemetry(std::nullopt, folder, false);
  EXPECT_EQ(telemetry.sendEvent(telemetrySceneStart("a")), -1);
  EXPECT_FALSE(QDir(folder).exists());
  // Consent given later makes the folder and starts the numbering at 0.
  telemetry.setConsent(true);
  EXPECT_TRUE(QDir(folder).exists());
  // The refused event above used up no number, or this one would get 1.
  EXPECT_EQ(telemetry.sendEvent(telemetrySceneStart("b")), 0);
  EXPECT_EQ(telemetry.sendEvent(telemetrySceneStart("c")), 1);
  // Switching off deletes nothing and refuses further events.
  telemetry.setConsent(false);
  EXPECT_EQ(telemetry.sendEvent(telemetrySceneStart("d")), -1);
  EXPECT_TRUE(QFile::exists(telemetry.messageLogPath()));
  // It names the machine: nobody else reads it.
  EXPECT_EQ(modeOf(telemetry.messageLogPath()), mode_t{0600});
}

TEST(TelemetryMessageLog, EachRunStartsAFreshLogOfEveryMessageWithItsEventExpanded) {
  QTemporaryDir home;
  const QString folder = home.path();
  {
    // The name has to match the one messageLogPath gives; otherwise the old text would be missing
    // from the log read below for the wrong reason. The block closes the file, and so flushes it,
    // before the telemetry starts.
    QFile old(folder + QStringLiteral("/pellorn.message.log"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("from the last run\n");
    ASSERT_TRUE(old.setPermissions(old.permissions() | QFileDevice::ReadOther | QFileDevice::ReadGroup));
  }
  TirselTelemetry telemetry(std::nullopt, folder, true);
  EXPECT_EQ(telemetry.sendEvent(telemetrySceneStart("first-scene")), 0);
  EXPECT_EQ(telemetry.sendEvent(telemetrySceneStart("second-scene")), 1);
  // The telemetry is still alive here, so each message has to be in the file by the time sendEvent
  // returns.
  const QString log = readTelemetryLog(telemetry.messageLogPath());
  EXPECT_FALSE(log.contains(QStringLiteral("from the last run")));
  EXPECT_TRUE(log.startsWith(QStringLiteral("events {"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("[type.googleapis.com/morvogroup.telemetrics.tirsel.EventSceneStart]")));
  const qsizetype first = log.indexOf(QStringLiteral("scene_id: \"first-scene\""));
  // indexOf gives -1 for text it does not find, and the order check below would then pass with the
  // first message missing.
  EXPECT_GE(first, 0);
  EXPECT_GT(log.indexOf(QStringLiteral("scene_id: \"second-scene\"")), first);
  // A log an older run left readable to others is owner-only again.
  EXPECT_EQ(modeOf(telemetry.messageLogPath()), mode_t{0600});
}

TEST(TelemetryMessageLog, AnUnopenableLogStillNumbersTheMessages) {
  QTemporaryDir home;
  // The log's folder is a file, so the log cannot be made.
  const QString folder = home.filePath(QStringLiteral("taken"));
  // Opening for writing creates the file. Unlike permission bits, a file in the folder's place
  // also stops a run as root.
  QFile blocker(folder);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  TirselTelemetry telemetry(std::nullopt, folder, true);
  EXPECT_EQ(telemetry.sendEvent(telemetrySceneStart("a")), 0);
  EXPECT_EQ(telemetry.sendEvent(telemetrySceneStart("b")), 1);
}

// A TLS sink on loopback whose certificate the suite makes.
class TelemetrySinkTest : public ::testing::Test {
 protected:
  static constexpr int kPort = 31617;
  static constexpr uint64_t kSeed = 0x5eed5eed5eed5eedull;

  static void SetUpTestSuite() {
    // A process can have only one QCoreApplication. If the test program already made one,
    // ownApplication stays null and the teardown deletes nothing.
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps references to argc and argv, so they have to outlive this function.
    static int argc = 1;
    static char name[] = "telemetry_sending_tests";
    static char* argv[] = {name, nullptr};
    ownApplication = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete ownApplication;
    ownApplication = nullptr;
  }

  void SetUp() override {
    std::string error;
    // The certificate comes first because the server loads it from disk when start constructs it.
    ASSERT_TRUE(sinkServer.makeCertificate(error)) << error;
    ASSERT_TRUE(sinkServer.start(kPort));
  }

  TelemetrySink sink(bool trusted) const {
    // The seed travels as decimal text, as a user would enter it. Without the CA path the same
    // self-signed certificate has nothing to vouch for it.
    auto named = telemetrySinkFromSettings(QStringLiteral("127.0.0.1:%1").arg(kPort), QString::number(kSeed),
                                           trusted ? sinkServer.certificatePath() : QString());
    return std::get<TelemetrySink>(named);
  }
  // Waits until `telemetry`'s worker has no message in flight.
  static bool waitForAnswers(const TirselTelemetry& telemetry) {
    // 250 rounds of 20 ms give about 5 seconds. Call this after waitForPosts: an empty list alone
    // does not show that a message ever went out.
    for (int i = 0; i < 250; ++i) {
      if (telemetry.sender()->inFlightIds().isEmpty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static inline QCoreApplication* ownApplication = nullptr;
  // The fixture's members outlive the test body, so a telemetry made there is gone before the
  // server stops and this folder is removed.
  QTemporaryDir home;
  TlsTestSink sinkServer;
};

TEST_F(TelemetrySinkTest, AnEventReachesTheSinkAsOneMessageWithItsHash) {
  TirselTelemetry telemetry(sink(true), home.path(), true);
  ASSERT_EQ(telemetry.sendEvent(telemetrySceneStart("scene-1")), 0);
  ASSERT_TRUE(sinkServer.waitForPosts(1));
  const TelemetryPost post = sinkServer.posts().front();
  EXPECT_EQ(post.path, "/sink");
  EXPECT_EQ(post.contentType, "application/octet-stream");
  // The expected hash is computed with the xxHash library over the bytes received, not with
  // telemetryContentHash, and compared as decimal text.
  EXPECT_EQ(post.hash, std::to_string(XXH64(post.body.data(), post.body.size(), kSeed)));
  morvogroup::telemetrics::TelemetricsMessage message;
  ASSERT_TRUE(message.ParseFromString(post.body));
  ASSERT_EQ(message.events_size(), 1);
  const morvogroup::telemetrics::Event& event = message.events(0);
  // The repeated type field stays empty; the type URL in the details tells the kind of event.
  EXPECT_EQ(event.type_size(), 0);
  EXPECT_GT(event.timestamp().seconds(), 1700000000);
  EXPECT_EQ(event.details().type_url(), "type.googleapis.com/morvogroup.telemetrics.tirsel.EventSceneStart");
  tirsel::EventSceneStart start;
  ASSERT_TRUE(event.details().UnpackTo(&start));
  EXPECT_EQ(start.scene_id(), "scene-1");
}

TEST_F(TelemetrySinkTest, AnHttpErrorIsOneLineAndTheNextMessageStillGoes) {
  // The sink answers the first post with 500 and the second with 200; a third would start the list
  // again.
  sinkServer.answerWith({500, 200});
  kldx_test::LogCapture log;
  TirselTelemetry telemetry(sink(true), home.path(), true);
  ASSERT_EQ(telemetry.sendEvent(telemetrySceneStart("refused")), 0);
  ASSERT_TRUE(sinkServer.waitForPosts(1));
  // The sink records a post before its answer goes out, so a recorded post does not mean that the
  // error has been handled.
  ASSERT_TRUE(waitForAnswers(telemetry));
  ASSERT_EQ(telemetry.sendEvent(telemetrySceneStart("taken")), 1);
  ASSERT_TRUE(sinkServer.waitForPosts(2));
  // Waiting for the second answer too lets an error wrongly logged for the 200 be counted below.
  ASSERT_TRUE(waitForAnswers(telemetry));
  std::vector<std::string> errors;
  for (const std::string& line : log.texts())
    if (line.starts_with("[Telemetry Error]")) errors.push_back(line);
  ASSERT_EQ(errors.size(), 1u);
  // This is the body the sink sends with any status but 200, so the logged line has to carry the
  // server's own words.
  EXPECT_NE(errors.front().find("sink refuses"), std::string::npos) << errors.front();
}

TEST_F(TelemetrySinkTest, AnUntrustedSinkGetsNothingAndEachTlsErrorIsLogged) {
  kldx_test::LogCapture log;
  bool tlsLine = false;
  bool failureLine = false;
  {
    TirselTelemetry telemetry(sink(false), home.path(), true);
    ASSERT_EQ(telemetry.sendEvent(telemetrySceneStart("secret")), 0);
    // The failed reply's line comes last.
    for (int i = 0; i < 250 && !failureLine; ++i) {
      // Each round reads the whole log again and the flags stay set once found, so lines arriving
      // in different rounds still count. The loop ends at the failure line or after about 5
      // seconds.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      for (const std::string& line : log.texts()) {
        tlsLine = tlsLine || line.starts_with("[Telemetry Error][SSL] ");
        failureLine =
            failureLine || (line.starts_with("[Telemetry Error] ") && !line.starts_with("[Telemetry Error][SSL]"));
      }
    }
  }
  EXPECT_TRUE(tlsLine);
  EXPECT_TRUE(failureLine);
  // The certificate is refused during the handshake, before any request is sent, so the event
  // never reaches the post handler.
  EXPECT_TRUE(sinkServer.posts().empty());
}

}  // namespace
