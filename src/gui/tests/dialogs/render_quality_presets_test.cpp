// The render quality presets over a render core's renderer options: the
// presets file fetched from a loopback server, the preset keys from "Low",
// choosing a preset, the user's own "Custom" preset and a hand edit that
// makes it current.
#include <gtest/gtest.h>

#include <httplib.h>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "gui/panels/render/render_quality_presets.h"
#include "options_gui_fixture.h"
#include "props/kldx_property_desc.h"
#include "test_paths.h"
#include "tests/render_log_capture.h"

namespace {

using kldx::options_test::option;

constexpr char kPresets[] = R"({"Low": {"noise_threshold": 0.05, "lc_enabled": false},
  "Medium": {"noise_threshold": 0.02},
  "High": {"noise_threshold": 0.004, "num_gi_bounces": 3, "env_image_path": "/etc/passwd", "enable_gi": "yes"},
  "Ultra": {"noise_threshold": 0.001}})";

class RenderQualityPresetsTest : public gui_test::OptionsGuiTest {
 protected:
  void SetUp() override {
    server.Get("/pellorn/render_quality_presets.json", [this](const httplib::Request&, httplib::Response& response) {
      ++requests;
      response.set_content(served, "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread = std::thread([this] { server.listen_after_bind(); });
    // A stop before the server runs would be lost, and the join hang.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    server.stop();
    if (thread.joinable()) thread.join();
  }
  QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
  RenderQualityPresets presets(const QString& server) { return RenderQualityPresets(renderer.properties(), dir.path(), server); }
  void writeFile(const QString& path, const QByteArray& text, qint64 ageSeconds = 0) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
  }
  static QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  float number(const char* key) { return option(renderer.properties(), key).value().asFloat(); }

  QTemporaryDir dir;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::atomic<int> requests{0};
  std::string served = kPresets;
};

// The kept file is fetched again only when missing or older than four
// hours; what the server answers replaces it only when it is a presets file.
TEST_F(RenderQualityPresetsTest, TheFileIsFetchedWhenMissingOrOldAndOnlyAGoodOneIsKept) {
  const QByteArray kept = R"({"Low": {"noise_threshold": 0.5}})";
  struct Case {
    const char* name;
    bool present;
    qint64 ageSeconds;
    std::string served;
    bool fetched;
    bool replaced;
  };
  for (const Case& c : {Case{"missing", false, 0, kPresets, true, true},
                        Case{"three hours old", true, 3 * 3600, kPresets, false, false},
                        Case{"five hours old", true, 5 * 3600, kPresets, true, true},
                        Case{"garbage answer", true, 5 * 3600, "<html>portal</html>", true, false},
                        Case{"answer without Low", true, 5 * 3600, R"({"High": {}})", true, false}}) {
    SCOPED_TRACE(c.name);
    RenderQualityPresets under = presets(address());
    QFile::remove(under.presetsFile());
    if (c.present) writeFile(under.presetsFile(), kept, c.ageSeconds);
    served = c.served;
    requests = 0;
    under.refresh();
    EXPECT_EQ(requests > 0, c.fetched);
    EXPECT_EQ(readFile(under.presetsFile()), c.replaced ? QByteArray(kPresets) : kept);
  }
}

// Without a fetched file the program's own presets serve, and every
// fixed preset of the program's file loads; a fetched file wins, and an
// answer far larger than a presets file is refused.
TEST_F(RenderQualityPresetsTest, TheProgramsOwnPresetsServeUntilAFileIsFetched) {
  const QString shipped = QString(PELLORN_SHIPPED_PRESETS);
  ASSERT_TRUE(QFile::exists(shipped));
  RenderQualityPresets offline(renderer.properties(), dir.path(), QString(), shipped);
  offline.refresh();
  EXPECT_EQ(readFile(offline.presetsFile()), readFile(shipped));
  for (int preset = 0; preset < RenderQualityPresets::kCustom; ++preset) {
    SCOPED_TRACE(RenderQualityPresets::name(preset).toStdString());
    const kldx_test::LogCapture log;
    ASSERT_TRUE(offline.apply(preset));
    EXPECT_TRUE(log.texts().empty());
  }
  EXPECT_TRUE(offline.isPresetOption(option(renderer.properties(), "noise_threshold")));
  EXPECT_FLOAT_EQ(number("noise_threshold"), 0.003f);
  EXPECT_EQ(option(renderer.properties(), "num_gi_bounces").value().asInt(), 4);
  EXPECT_EQ(option(renderer.properties(), "num_refl_bounces").value().asInt(), 15);

  QFile::remove(offline.presetsFile());
  served = std::string(static_cast<size_t>(RenderQualityPresets::kMaxFetchBytes) + 1, ' ') + kPresets;
  RenderQualityPresets tooLarge(renderer.properties(), dir.path(), address(), shipped);
  tooLarge.refresh();
  EXPECT_EQ(readFile(tooLarge.presetsFile()), readFile(shipped));
  served = kPresets;
  QFile::remove(offline.presetsFile());
  RenderQualityPresets online(renderer.properties(), dir.path(), address(), shipped);
  online.refresh();
  EXPECT_EQ(readFile(online.presetsFile()), QByteArray(kPresets));
}

// Choosing "High" loads its members, marks them set by the user and skips
// text members and values of the wrong kind; its keys outside "Low" are no
// preset options.
TEST_F(RenderQualityPresetsTest, ChoosingAPresetLoadsItsValues) {
  RenderQualityPresets under = presets(address());
  under.refresh();
  const QString pathBefore = QString::fromUtf8(option(renderer.properties(), "env_image_path").value().asString().ptr());
  const bool giBefore = option(renderer.properties(), "enable_gi").value().asBool();
  ASSERT_TRUE(under.apply(2));
  EXPECT_EQ(under.current(), 2);
  EXPECT_FLOAT_EQ(number("noise_threshold"), 0.004f);
  EXPECT_EQ(option(renderer.properties(), "num_gi_bounces").value().asInt(), 3);
  EXPECT_NE(option(renderer.properties(), "noise_threshold").flags() & kldx::Property::Modified, 0u);
  EXPECT_EQ(QString::fromUtf8(option(renderer.properties(), "env_image_path").value().asString().ptr()), pathBefore);
  EXPECT_EQ(option(renderer.properties(), "enable_gi").value().asBool(), giBefore);
  EXPECT_TRUE(under.isPresetOption(option(renderer.properties(), "noise_threshold")));
  EXPECT_FALSE(under.isPresetOption(option(renderer.properties(), "num_gi_bounces")));
  EXPECT_FALSE(under.apply(2)) << "the current preset again does nothing";
  EXPECT_FALSE(under.apply(5));
  EXPECT_FALSE(under.apply(-1));
}

// With no file and no server, a fixed preset logs one read error and loads
// nothing, yet becomes current.
TEST_F(RenderQualityPresetsTest, WithoutAFileAPresetStillBecomesCurrent) {
  kldx_test::LogCapture log;
  RenderQualityPresets under = presets(QString());
  const float before = number("noise_threshold");
  ASSERT_TRUE(under.apply(2));
  EXPECT_EQ(under.current(), 2);
  EXPECT_FLOAT_EQ(number("noise_threshold"), before);
  int errors = 0;
  for (const std::string& line : log.texts()) errors += line.find("Failed to open file") != std::string::npos;
  EXPECT_EQ(errors, 1);
}

// Leaving Custom writes the preset options the user set, under "Custom",
// keeping the file's other members; a hand edit of a preset option makes
// Custom current, of another option does not.
TEST_F(RenderQualityPresetsTest, CustomKeepsTheUsersValues) {
  RenderQualityPresets under = presets(address());
  under.refresh();
  writeFile(under.customFile(), R"({"note": "kept", "Custom": {"noise_threshold": 0.3}})");
  option(renderer.properties(), "noise_threshold").setValueFromUI(kldx::floatValue(0.07f));
  option(renderer.properties(), "num_gi_bounces").setValueFromUI(kldx::intValue(4));
  ASSERT_TRUE(under.apply(0));
  const QJsonObject root = QJsonDocument::fromJson(readFile(under.customFile())).object();
  EXPECT_EQ(root.value(QStringLiteral("note")).toString(), QStringLiteral("kept"));
  const QJsonObject custom = root.value(QStringLiteral("Custom")).toObject();
  EXPECT_NEAR(custom.value(QStringLiteral("noise_threshold")).toDouble(), 0.07, 1e-6);
  EXPECT_FALSE(custom.contains(QStringLiteral("num_gi_bounces"))) << "no preset option";
  EXPECT_TRUE(readFile(under.customFile()).contains("\n    \"")) << "four spaces per level";
  EXPECT_FLOAT_EQ(number("noise_threshold"), 0.05f) << "Low loaded";

  EXPECT_FALSE(under.noteEdit(option(renderer.properties(), "num_gi_bounces")));
  EXPECT_EQ(under.current(), 0);
  EXPECT_TRUE(under.noteEdit(option(renderer.properties(), "noise_threshold")));
  EXPECT_EQ(under.current(), RenderQualityPresets::kCustom);
  EXPECT_FLOAT_EQ(number("noise_threshold"), 0.05f) << "the switch loads nothing";
  ASSERT_TRUE(under.apply(1));
  ASSERT_TRUE(under.apply(RenderQualityPresets::kCustom));
  EXPECT_FLOAT_EQ(number("noise_threshold"), 0.05f) << "Custom as it was left";
}

// The first choice of Custom makes its file with "{}".
TEST_F(RenderQualityPresetsTest, TheFirstCustomMakesItsFile) {
  RenderQualityPresets under = presets(QString());
  ASSERT_TRUE(under.apply(0));
  QFile::remove(under.customFile());
  ASSERT_TRUE(under.apply(RenderQualityPresets::kCustom));
  EXPECT_EQ(readFile(under.customFile()), QByteArray("{}"));
}

// Plain HTTP goes only to this machine; other addresses need TLS.
TEST(RenderQualityPresetsAddress, OnlyTlsOrLoopbackIsFetched) {
  kldx::RendererOptions renderer{kldx::options_test::sharedManager()};
  const struct {
    const char* server;
    const char* url;
  } cases[] = {
      {"", ""},
      {"https://config.example.org", "https://config.example.org/pellorn/render_quality_presets.json"},
      {"http://config.example.org", ""},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/pellorn/render_quality_presets.json"},
      {"http://localhost:8080", "http://localhost:8080/pellorn/render_quality_presets.json"},
      {"ftp://127.0.0.1", ""},
      {"file:///etc", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RenderQualityPresets(renderer.properties(), QString(), QString::fromLatin1(c.server)).fetchUrl(),
              QString::fromLatin1(c.url))
        << c.server;
}

}  // namespace
