// The program's usage reports as a user who agreed to them sees them leave:
// a headless render of the sample with a sink named in the preferences
// posts the session's and the scene's events, and keeps their text in the
// local message log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <string>

#include "kldx/convert/user_environment.h"
#include "pellorn_process.h"
#include "services/tests/tls_test_sink.h"
#include "telemetrics_message.pb.h"
#include "test_paths.h"
#include "tirsel.pb.h"
#include "win32/registry.h"

namespace {

namespace tirsel = morvogroup::telemetrics::tirsel;

constexpr int kSinkPort = 31619;

// A suite of its own: the process fixture is defined in each test source.
class TelemetryProcess : public PellornProcess {
 protected:
  // The preferences name the sink; the consent is the user's environment
  // variable, as an earlier start that asked would have left it.
  void writeSinkSettings(const QString& certificate) const {
    ASSERT_TRUE(QDir().mkpath(settingsFolder()));
    QFile ini(settingsFolder() + "/pellorn.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Preferences]\ndenoiserChoice=1\ntelemetrySinkHost=127.0.0.1:%1\n"
                             "telemetryHashSeed=77\ntelemetryCaFile=%2\n")
                  .arg(kSinkPort)
                  .arg(certificate)
                  .toUtf8());
  }
  void giveConsent() const {
    const QString store = home.filePath("config/pellorn/registry.ini");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(store).absolutePath()));
    Win32::Registry registry(store.toStdString());
    ASSERT_TRUE(kldx::setUserEnvironmentVariable(registry, "MORVO_PELLORN_SEND_FEEDBACK", "1"));
  }
  // The sink on loopback, named in the preferences with its certificate.
  void startSink() {
    std::string error;
    ASSERT_TRUE(sink.makeCertificate(error)) << error;
    ASSERT_TRUE(sink.start(kSinkPort));
    writeSinkSettings(sink.certificatePath());
  }
  // The sample as a host's exporter wrote it: its engine record first.
  QString exportedSample() const {
    QFile sample(QString::fromUtf8(SAMPLE_SCENE));
    EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
    QByteArray text = sample.readAll();
    const qsizetype plugins = text.indexOf('[');
    EXPECT_GT(plugins, 0);
    text.insert(plugins + 1, R"(
{"type": "InfoRenderEngine", "name": "engine", "params": {"host": "maya", "host_version": "2025.1",
 "version": "6.10.2", "exporter_version": "1.4.7", "engine_type": "cpu"}},)");
    const QString path = home.filePath("sample.klscene");
    QFile exported(path);
    EXPECT_TRUE(exported.open(QIODevice::WriteOnly));
    exported.write(text);
    return path;
  }
  int renderSample() {
    added.insert("LOCALAPPDATA", home.filePath("local"));
    QByteArray out;
    const int code = run(console(),
                         {"-headless", "-sceneFile", exportedSample(), "-outputFile",
                          home.filePath("sample.png"), "-outputWidth=32", "-outputHeight=24", "-samples=1"},
                         &out, nullptr, 4 * runLimitMs);
    EXPECT_EQ(code, 0) << out.toStdString();
    return code;
  }

  TlsTestSink sink;
};

TEST_F(TelemetryProcess, AnAgreedRunPostsItsSessionAndSceneEventsToTheSink) {
  ASSERT_NO_FATAL_FAILURE(startSink());
  giveConsent();
  renderSample();

  // Each event's kind, by its packed type's name, with the ids it carries.
  std::multimap<std::string, morvogroup::telemetrics::Event> events;
  for (const TelemetryPost& post : sink.posts()) {
    morvogroup::telemetrics::TelemetricsMessage message;
    ASSERT_TRUE(message.ParseFromString(post.body));
    ASSERT_EQ(message.events_size(), 1);
    const std::string& url = message.events(0).details().type_url();
    events.emplace(url.substr(url.rfind('.') + 1), message.events(0));
  }
  for (const char* kind : {"EventSessionStart", "EventSceneStart", "EventSceneEnd", "EventSessionEnd"})
    EXPECT_GT(events.count(kind), 0u) << kind;

  tirsel::EventSessionStart sessionStart;
  ASSERT_TRUE(events.find("EventSessionStart")->second.details().UnpackTo(&sessionStart));
  EXPECT_FALSE(sessionStart.session_id().empty());
  // The sample's start names its format; its end the same scene.
  std::string sampleScene;
  for (auto [it, end] = events.equal_range("EventSceneStart"); it != end; ++it) {
    tirsel::EventSceneStart start;
    ASSERT_TRUE(it->second.details().UnpackTo(&start));
    EXPECT_EQ(start.session_id(), sessionStart.session_id());
    if (start.scene_format() != "klscene") continue;
    sampleScene = start.scene_id();
    // What the exporter wrote, and what the sample holds: a rectangle and a
    // spot light (its dome is the environment) over four meshes.
    EXPECT_EQ(start.exporter().hostapp(), "maya");
    EXPECT_EQ(start.exporter().hostver(), "2025.1");
    EXPECT_EQ(start.exporter().kelover(), "6.10.2");
    EXPECT_EQ(start.exporter().exporterver(), "1.4.7");
    EXPECT_EQ(start.exporter().engine(), tirsel::EventSceneStart::Exporter::CPU);
    EXPECT_EQ(start.scene_stats().num_lights(), 2u);
    EXPECT_GT(start.scene_stats().num_unique_triangles(), 100);
    EXPECT_GT(start.scene_stats().num_instanced_triangles(), 100);
    EXPECT_GT(start.scene_stats().file_size_mb(), 0.0f);
  }
  ASSERT_FALSE(sampleScene.empty());
  bool sampleEnded = false;
  for (auto [it, end] = events.equal_range("EventSceneEnd"); it != end; ++it) {
    tirsel::EventSceneEnd sceneEnd;
    ASSERT_TRUE(it->second.details().UnpackTo(&sceneEnd));
    sampleEnded = sampleEnded || sceneEnd.scene_id() == sampleScene;
  }
  EXPECT_TRUE(sampleEnded);
  tirsel::EventSessionEnd sessionEnd;
  ASSERT_TRUE(events.find("EventSessionEnd")->second.details().UnpackTo(&sessionEnd));
  EXPECT_EQ(sessionEnd.session_id(), sessionStart.session_id());
  EXPECT_GE(sessionEnd.loaded_scenes(), 1u);
  EXPECT_GE(sessionEnd.duration_sec(), 1u);

  // The local log holds the readable copy of what was sent.
  QFile log(home.filePath("local/Morvo/telemetry/pellorn.message.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains(QByteArray("scene_id: \"") + QByteArray::fromStdString(sampleScene)));
}

TEST_F(TelemetryProcess, WithoutConsentTheSinkHearsNothing) {
  ASSERT_NO_FATAL_FAILURE(startSink());
  renderSample();
  EXPECT_TRUE(sink.posts().empty());
  EXPECT_FALSE(QDir(home.filePath("local/Morvo/telemetry")).exists());
}

}  // namespace
