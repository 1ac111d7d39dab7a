// Review sessions through the program's own renderer and its live-link host
// against a fake session server on loopback: the command line's join
// reaches the server, the render core sends the user's camera once the
// session's scene is active, and the session's thumbnail request has every
// camera slot's thumbnail uploaded before rendering is said to start.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "../../kldx/livelink/tests/dalmo_fake_server.h"
#include "app/startup/command_line.h"
#include "dalmo_pin_file.h"
#include "kldx/livelink/host/live_link_host.h"
#include "props/app_props.h"
#include "sample_scene_app_fixture.h"

namespace {

namespace VS = Morvo::Dalmo;

// Not a thread-sanitizer suite: it renders frames on the software GPU, whose
// task library the sanitizer does not see into; the session client's threads
// have their own suites in the live-link tests.
class ReviewSessionAppTest : public SampleSceneAppTest {
 protected:
  void SetUp() override {
    KUtils::CharString error;
    ASSERT_TRUE(networking.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error)) << error.ptr();
    server.emplace();
    SampleSceneAppTest::SetUp();
    // Small frames: the camera follows frames, and each thumbnail waits for
    // a few samples.
    if (renderer) renderer->setResolution(QSize(32, 16));
  }
  // The program, then the server, go before the networking library.
  void TearDown() override {
    app.reset();
    server.reset();
  }
  // Idle ticks until `done`, for at most 30 s (a sanitizer's build renders
  // slowly).
  bool tickUntil(const std::function<bool()>& done) {
    // Generous: under the sanitizers on a loaded machine every thumbnail's
    // samples take many seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      frameTick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  int sessionState() const {
    QString text;
    return app->dalmoSessionState(text);
  }
  // Joins through the command line's option, the server answering with
  // `response`.
  void joinFromCommandLine(Morvo::ProtoMessages::Ptr<VS::SessionResponse> response) {
    const QString address = QStringLiteral("127.0.0.1:%1/dalmo/abc").arg(server->port);
    // The session options are there for users whose switches allow them.
    app->appProps().setDalmoEnabled(true);
    ASSERT_EQ(parseCommandLine({QStringLiteral("pellorn"), QStringLiteral("--joinDalmoSession"), address,
                                QStringLiteral("--dalmoNickName"), QStringLiteral("Bo")},
                               *app),
              CommandLineGoOn);
    frameTick();
    auto joined = server->next<VS::JoinSession>();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->payload.session_info().nick_name(), "Bo");
    ASSERT_TRUE(server->send(response.release()));
    ASSERT_TRUE(tickUntil([&] { return sessionState() == kldx::DalmoJoined; }));
  }
  static Morvo::ProtoMessages::Ptr<VS::SessionResponse> welcome() {
    auto response = VS::SessionResponse::make();
    response->payload.set_result(1);
    response->payload.set_response("welcome");
    return response;
  }

  // The program's entry starts the networking library; here the test does,
  // before the server and the program start.
  Morvo::Networking::NetworkingContextInitializerRAII networking{0};
  std::optional<kldx::testing::FakeSessionServer> server;
};

}  // namespace

// Joined, the camera goes to the session only while the session's scene is
// active; the next move of the camera follows the acknowledgement.
TEST_F(ReviewSessionAppTest, TheCommandLinesJoinReachesTheServerAndTheCameraFollows) {
  joinFromCommandLine(welcome());
  QString text;
  app->dalmoSessionState(text);
  EXPECT_TRUE(text.endsWith(QStringLiteral("/dalmo/abc"))) << text.toStdString();
  for (int i = 0; i < 5; ++i) frameTick();
  EXPECT_TRUE(server->quietFor(std::chrono::milliseconds(100))) << "no camera without the session's scene";

  // The session's scene arrives over live link 2, which activates it.
  renderer->liveLinkHost()->liveLink2Manager().activateScene();
  ASSERT_TRUE(renderer->liveLinkHost()->liveLink2Manager().isSceneActive());
  frameTick();
  auto sent = server->next<VS::UserMainCameraRepositioned>();
  ASSERT_TRUE(sent);
  const KUtils::Vector eye = scene().renderCam->transform.offset;
  EXPECT_FLOAT_EQ(sent->payload.transform().offset().x(), eye.x);
  EXPECT_FLOAT_EQ(sent->payload.transform().offset().y(), eye.y);
  EXPECT_FLOAT_EQ(sent->payload.transform().offset().z(), eye.z);

  renderer->setCameraPosition(KUtils::Vector{eye.x + 1.0f, eye.y, eye.z});
  ASSERT_TRUE(server->send(VS::UserMainCameraRepositionedAck::make().release()));
  ASSERT_TRUE(tickUntil([&] { return !server->quietFor(std::chrono::milliseconds(1)); }));
  sent = server->next<VS::UserMainCameraRepositioned>();
  ASSERT_TRUE(sent);
  EXPECT_FLOAT_EQ(sent->payload.transform().offset().x(), eye.x + 1.0f);
}

// The server asks for 32 × 16 thumbnails in PNG: each camera slot is
// visited and uploaded at that size, named and numbered, and then
// rendering is said to start.
TEST_F(ReviewSessionAppTest, ASessionsThumbnailRequestUploadsEveryCameraSlot) {
  app->addCameraSlot(QStringLiteral("Second view"));
  ASSERT_GE(app->cameraSlots().size(), 2u);
  auto response = welcome();
  auto* settings = response->payload.mutable_settings();
  settings->set_settings_value_1(32);
  settings->set_settings_value_2(16);
  settings->set_thumb_format("PNG");
  joinFromCommandLine(std::move(response));
  app->takeSessionRequest();
  ASSERT_NE(app->sessionThumbnailJob(), nullptr);
  ASSERT_TRUE(tickUntil([&] { return app->sessionThumbnailJob()->done(); }));
  // The picture goes as the message's memory attachment of this number.
  constexpr Morvo::Networking::AttachmentID kPicture = 105;
  for (size_t slot = 0; slot < app->cameraSlots().size(); ++slot) {
    auto viewPoint = server->next<VS::NewViewPoint>();
    ASSERT_TRUE(viewPoint);
    EXPECT_EQ(viewPoint->payload.view_point_index(), slot);
    EXPECT_EQ(QString::fromStdString(viewPoint->payload.name()), app->cameraSlots()[slot]->objectName());
    Morvo::Err err;
    void* data = nullptr;
    uint64_t length = 0;
    ASSERT_TRUE(viewPoint->getMemAttachment(err, kPicture, &data, &length)) << err.getErrMsg();
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(static_cast<const uchar*>(data), static_cast<int>(length), "PNG"));
    EXPECT_EQ(picture.size(), QSize(32, 16));
  }
  EXPECT_TRUE(server->next<VS::RenderStarted>());
}

// A session's point of interest of a type the pin file names shows as that
// type's icon over the image, its tip at the point: a magenta square of
// 400 × 400 drawn for 1920 × 1080, scaled with the render size.
TEST_F(ReviewSessionAppTest, ASessionsPointOfInterestShowsItsPinOverTheImage) {
  const QString pins = app_test::writeMagentaPinFile(QDir(home->path()), 400);
  app->appProps().setDalmoEnabled(true);
  ASSERT_EQ(parseCommandLine({QStringLiteral("pellorn"), QStringLiteral("--dalmoConfig"), pins}, *app),
            CommandLineGoOn);
  app->onResolutionChange(192, 108);

  const auto magenta = [](QRgb c) { return qRed(c) > 240 && qGreen(c) < 15 && qBlue(c) > 240; };
  const auto frames = [&] {
    for (int i = 0; i < 4; ++i) frameTick();
    return renderer->finalImage(false);
  };
  // The camera takes its place with the first frames.
  QImage image = frames();
  // A point 5 units ahead of the camera, which projects to the centre.
  kldx::CameraEx& camera = *scene().renderCam;
  const KUtils::Vector eye = camera.transform.offset;
  const KUtils::Vector& direction = camera.members().cachedDir;
  const KUtils::Vector ahead = direction * (1.0f / KUtils::length(direction));
  const KUtils::Vector point = eye + ahead * 5.0f;
  float pixel[2];
  float depth = 0.0f;
  ASSERT_TRUE(camera.projectPoint(point, pixel, depth));
  const kldx::TirselCore& core = renderer->core();
  const QPoint tip(static_cast<int>(pixel[0] * static_cast<float>(core.outputWidth) / static_cast<float>(core.renderWidth)),
                   static_cast<int>(pixel[1] * static_cast<float>(core.outputHeight) / static_cast<float>(core.renderHeight)));
  const int side = std::min(static_cast<int>(static_cast<float>(core.outputWidth) / 1920.0f * 400.0f),
                            static_cast<int>(static_cast<float>(core.outputHeight) / 1080.0f * 400.0f));
  ASSERT_GE(side, 20);
  const int half = side / 2;
  ASSERT_EQ(image.size(), QSize(core.outputWidth, core.outputHeight));
  EXPECT_FALSE(magenta(image.pixel(tip.x(), tip.y() - half)));

  auto response = welcome();
  auto* poi = response->payload.mutable_settings()->add_points_of_interest();
  poi->set_screen_x(7);  // the id
  poi->set_screen_y(4);  // the type
  poi->mutable_position()->set_x(point.x);
  poi->mutable_position()->set_y(point.y);
  poi->mutable_position()->set_z(point.z);
  joinFromCommandLine(std::move(response));
  app->takeSessionRequest();
  ASSERT_TRUE(renderer->core().dalmoPointsOfInterest);
  ASSERT_EQ(renderer->core().dalmoPointsOfInterest->entries.size(), 1u);
  image = frames();
  // Inside the icon, which stands on the point; beside and below it the scene.
  for (const QPoint inside : {QPoint(0, -half), QPoint(2 - half, -2), QPoint(half - 2, 2 - side)})
    EXPECT_TRUE(magenta(image.pixel(tip + inside))) << inside.x() << "," << inside.y();
  for (const QPoint outside : {QPoint(0, 2), QPoint(-half - 3, -half), QPoint(half + 3, -half), QPoint(0, -side - 3)})
    EXPECT_FALSE(magenta(image.pixel(tip + outside))) << outside.x() << "," << outside.y();
}
