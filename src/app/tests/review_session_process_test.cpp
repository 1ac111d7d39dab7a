// A headless render that joins a review session on the command line: the
// session's point of interest, of a type the pin file names, is drawn as
// that type's icon with its tip where the point projects.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

#include <optional>

#include "../../kldx/livelink/tests/dalmo_fake_server.h"
#include "pellorn_process.h"

namespace {

namespace VS = Morvo::Dalmo;

// A grey floor under a camera 10 above it, looking straight down at the
// origin, which so projects to the image's centre.
constexpr char kFloorScene[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-20, -20, 0], [20, -20, 0], [20, 20, 0], [-20, 20, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "grey"}}}
]}
)";

constexpr int kWidth = 192;
constexpr int kHeight = 108;
constexpr int kFirstPort = 32100;

class ReviewSessionProcess : public PellornProcess {
 protected:
  void SetUp() override {
    PellornProcess::SetUp();
    KUtils::CharString error;
    ASSERT_TRUE(networking.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error)) << error.ptr();
    server.emplace();
    ASSERT_GT(server->port, 0);
    // The review-session options are there for users whose switches allow
    // them.
    added.insert("KLDX_MORVO_PELLORN_DALMO", "1");
  }
  void TearDown() override { server.reset(); }

  QString write(const QString& name, const QByteArray& text) const {
    const QString path = home.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  }

  Morvo::Networking::NetworkingContextInitializerRAII networking{0};
  std::optional<kldx::testing::FakeSessionServer> server;
};

bool magenta(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) > 200; }

TEST_F(ReviewSessionProcess, AJoinedSessionsPointOfInterestShowsItsPinInTheHeadlessRender) {
  // A 400-pixel square icon, drawn for 1920 × 1080: 40 pixels at 192 × 108.
  QImage square(400, 400, QImage::Format_RGBA8888);
  square.fill(QColor(255, 0, 255));
  const QString icon = home.filePath(QStringLiteral("pin.png"));
  ASSERT_TRUE(square.save(icon));
  const QString pins =
      write(QStringLiteral("pins.json"),
            QStringLiteral(R"({"pins": [{"type_id": 4, "image_path": "%1"}]})").arg(icon).toUtf8());
  const QString scene = write(QStringLiteral("floor.klscene"), kFloorScene);
  const QString image = home.filePath(QStringLiteral("pinned.png"));

  QProcess program;
  start(program, console(),
        {"-headless", QStringLiteral("-lp=%1").arg(kFirstPort), QStringLiteral("-lp2=%1").arg(kFirstPort + 1),
         QStringLiteral("-cp=%1").arg(kFirstPort + 2), "--dalmoConfig", pins, "--joinDalmoSession",
         QStringLiteral("127.0.0.1:%1/dalmo/abc").arg(server->port), "--dalmoNickName", "Bo", "-sceneFile", scene,
         "-outputFile", image, QStringLiteral("-outputWidth=%1").arg(kWidth),
         QStringLiteral("-outputHeight=%1").arg(kHeight), "-samples=4"});
  auto joined = server->next<VS::JoinSession>();
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->payload.session_info().nick_name(), "Bo");
  // Welcome, with a point of interest of type 4 at the floor's centre.
  auto response = VS::SessionResponse::make();
  response->payload.set_result(1);
  response->payload.set_response("welcome");
  auto* poi = response->payload.mutable_settings()->add_points_of_interest();
  poi->set_screen_x(7);  // the id
  poi->set_screen_y(4);  // the type
  poi->mutable_position()->set_x(0.0f);
  poi->mutable_position()->set_y(0.0f);
  poi->mutable_position()->set_z(0.0f);
  ASSERT_TRUE(server->send(response.release()));
  ASSERT_TRUE(program.waitForFinished(4 * runLimitMs));
  const QByteArray out = program.readAllStandardOutput();
  ASSERT_EQ(program.exitCode(), 0) << out.toStdString();

  const QImage picture(image);
  ASSERT_EQ(picture.size(), QSize(kWidth, kHeight)) << out.toStdString();
  // The icon stands on its tip at the centre: inside it magenta, below and
  // beside it the grey floor.
  const QPoint tip(kWidth / 2, kHeight / 2);
  constexpr int kSide = 40;
  constexpr int kHalf = kSide / 2;
  for (const QPoint inside : {QPoint(0, -kHalf), QPoint(2 - kHalf, -3), QPoint(kHalf - 3, 3 - kSide)})
    EXPECT_TRUE(magenta(picture.pixel(tip + inside))) << inside.x() << "," << inside.y();
  for (const QPoint outside : {QPoint(0, 3), QPoint(-kHalf - 4, -kHalf), QPoint(kHalf + 4, -kHalf),
                               QPoint(0, -kSide - 4)})
    EXPECT_FALSE(magenta(picture.pixel(tip + outside))) << outside.x() << "," << outside.y();
}

}  // namespace
