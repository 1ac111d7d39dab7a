// A headless render that joins a review session on a fake session server on
// loopback: the session's point of interest shows as its pin's icon in the
// image the render writes, the icon's tip on the point.

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>

#include "../../kldx/livelink/tests/dalmo_fake_server.h"
#include "free_ports.h"
#include "pellorn_process.h"

namespace {
namespace review_session_pins_process {

namespace VS = Morvo::Dalmo;

// Seen from 20 above, looking down on a grey ground under a white sky.
constexpr char kGroundScene[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 20]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.3, 0.3, 0.3]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "GeomStaticMesh", "name": "ground_mesh", "params": {"vertices": {"vectors": [[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "ground_mesh"}, "material": {"plugin": "grey"}}}
]}
)";

// 1920 × 1080 is the size the icons are drawn for: at a tenth of it a
// 400 × 400 icon is 40 × 40.
constexpr int kWidth = 192;
constexpr int kHeight = 108;
constexpr int kSide = 40;

bool magenta(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) > 200; }

class ReviewSessionPinsRender : public PellornProcess {
 protected:
  // The networking library, then the server; both outlive the program's run.
  void SetUp() override {
    PellornProcess::SetUp();
    KUtils::CharString error;
    ASSERT_TRUE(networking.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error)) << error.ptr();
    server.emplace();
    ASSERT_GT(server->port, 0);
    // Review sessions are offered to users whose switch asks for them.
    added.insert("KLDX_MORVO_PELLORN_DALMO", "1");
  }
  void TearDown() override { server.reset(); }

  void write(const QString& name, const QByteArray& text) const {
    QFile file(home.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  Morvo::Networking::NetworkingContextInitializerRAII networking{0};
  std::optional<kldx::testing::FakeSessionServer> server;
};

TEST_F(ReviewSessionPinsRender, TheSessionsPointOfInterestShowsAsItsPinInTheWrittenImage) {
  write("ground.klscene", kGroundScene);
  QImage square(400, 400, QImage::Format_RGBA8888);
  square.fill(QColor(255, 0, 255));
  ASSERT_TRUE(square.save(home.filePath("pin.png")));
  write("pins.json", QStringLiteral(R"({"pins": [{"type_id": 4, "image_path": "%1"}]})")
                         .arg(home.filePath("pin.png"))
                         .toUtf8());

  QProcess program;
  start(program, console(),
        freePortOptions() + QStringList{"-headless", "-sceneFile", home.filePath("ground.klscene"),
         "--dalmoConfig", home.filePath("pins.json"), "--joinDalmoSession",
         QStringLiteral("127.0.0.1:%1/dalmo/pins").arg(server->port), "-outputFile", home.filePath("pins.png"),
         QStringLiteral("-outputWidth=%1").arg(kWidth), QStringLiteral("-outputHeight=%1").arg(kHeight),
         "-samples=4"});
  ASSERT_TRUE(server->next<VS::JoinSession>());
  // Welcomed, with one point of interest of type 4 on the ground right under
  // the camera, at the image's centre.
  auto response = VS::SessionResponse::make();
  response->payload.set_result(1);
  response->payload.set_response("welcome");
  auto* point = response->payload.mutable_settings()->add_points_of_interest();
  point->set_screen_x(7);  // the id
  point->set_screen_y(4);  // the type
  point->mutable_position()->set_x(0.0f);
  point->mutable_position()->set_y(0.0f);
  point->mutable_position()->set_z(0.0f);
  ASSERT_TRUE(server->send(response.release()));
  ASSERT_TRUE(program.waitForFinished(4 * runLimitMs));
  const QByteArray out = program.readAllStandardOutput();
  ASSERT_EQ(program.exitCode(), 0) << out.toStdString();

  const QImage image(home.filePath("pins.png"));
  ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << out.toStdString();
  const QPoint tip(kWidth / 2, kHeight / 2);
  const int half = kSide / 2;
  // Inside the icon, which stands on the point; beside and below it the
  // ground.
  for (const QPoint inside : {QPoint(0, -half), QPoint(3 - half, -3), QPoint(half - 3, 3 - kSide)})
    EXPECT_TRUE(magenta(image.pixel(tip + inside))) << inside.x() << "," << inside.y() << "\n" << out.toStdString();
  for (const QPoint outside : {QPoint(0, 4), QPoint(-half - 4, -half), QPoint(half + 4, -half)})
    EXPECT_FALSE(magenta(image.pixel(tip + outside))) << outside.x() << "," << outside.y();
}

}  // namespace review_session_pins_process
}  // namespace
