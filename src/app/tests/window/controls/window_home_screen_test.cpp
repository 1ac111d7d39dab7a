// The home screen on a private X display: the top bar's home button shows
// it with a recent file and a sample scene of the sample-scene server (on
// the loopback network, its scene already on disk); a double click on the
// sample opens it in the main window and closes the home screen. The
// program started through its command line without a scene opens on the
// home screen. The home screen is photographed for a person to look at.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "free_ports.h"
#include "gui/browsers/home_screen_tile.h"
#include "gui/browsers/home_window.h"
#include "gui/browsers/sample_scene_manager.h"
#include "gui/panels/main_window_panels.h"
#include "props/scene_props.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

// The sample-scene list with one scene, "Boxes".
class SampleListServer {
 public:
  SampleListServer() {
    server.Get("/pellorn/sample_scenes.json", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"scenes": [{"name": "Boxes", "creator": "Pellorn", "size": "2 KB", "thumbnail": "",
                               "downloadURL": "http://127.0.0.1:)" +
                               std::to_string(port) + R"(/files/scatter_boxes.7z"}]})",
                           "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    serving = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    qputenv(TirselSampleSceneManager::kServerVariable, QByteArray("http://127.0.0.1:") + QByteArray::number(port));
  }
  ~SampleListServer() {
    qunsetenv(TirselSampleSceneManager::kServerVariable);
    server.stop();
    serving.join();
  }

  httplib::Server server;
  int port = 0;
  std::thread serving;
};

class WindowHomeScreenTest : public WindowAppTest {
 protected:
  // The sample's scene and configuration where a finished download puts
  // them; the configuration's path.
  static QString placeDownloadedSample() {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/SampleScenes/Boxes");
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString scene = folder + QStringLiteral("/scatter_boxes.klscene");
    QFile::remove(scene);
    EXPECT_TRUE(QFile::copy(QString(SCATTER_SAMPLE), scene));
    const QString config = folder + QStringLiteral("/scatter_boxes.pellorn");
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral(R"({"version": 2, "root_filename": "%1", "changes": {}})").arg(scene).toUtf8());
    return config;
  }
};

TEST_F(WindowHomeScreenTest, TheHomeButtonShowsRecentFilesAndSamplesAndASampleOpensInTheMainWindow) {
  SampleListServer server;
  const QString config = placeDownloadedSample();
  window->recentFileLists()[0].add(QString(SCATTER_SAMPLE));

  window->panelWidgets().homeButton->click();
  TirselHomeWindow* home = app->homeWindow();
  ASSERT_NE(home, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(home));
  ASSERT_EQ(home->recentTiles().size(), 1);
  ASSERT_EQ(home->sampleTiles().size(), 1);
  TirselHomeScreenThumbnail* sample = home->sampleTiles().front();
  EXPECT_EQ(sample->title().text(), QStringLiteral("Boxes"));
  EXPECT_EQ(home->recentTiles().front()->title().text(), QStringLiteral("scatter_boxes"));
  // Its files are on disk: the badge shows it downloaded.
  EXPECT_EQ(TirselSampleSceneManager::instance()->scene(0).state, Downloaded);
  EXPECT_FALSE(sample->status().pixmap().isNull());
  runFor(100);
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  const QString shot = QString(PELLORN_SHOTS_DIR) + "/home_screen.png";
  EXPECT_TRUE(home->grab().save(shot)) << shot.toStdString();

  QTest::mouseDClick(sample, Qt::LeftButton, Qt::NoModifier, sample->rect().center());
  const QDeadlineTimer opened(10000);
  while ((app->homeWindow() != nullptr || app->sceneProps().filenameScene() != config) && !opened.hasExpired())
    runFor(50);
  EXPECT_EQ(app->homeWindow(), nullptr);
  EXPECT_EQ(app->sceneProps().filenameScene(), config);
  EXPECT_TRUE(window->isVisible());
}

// The program as its command line starts it, without a scene.
using HomeScreenStartTest = AppTest;

TEST_F(HomeScreenStartTest, WithoutASceneOnTheCommandLineTheProgramOpensOnTheHomeScreen) {
  acceptAgreements();
  auto app = std::make_unique<TirselApp>([](AppRenderer& presenter) { return makeSystemRenderer(presenter); }, false,
                                         false);
  app->appProps().setStartLiveLinkServerWithApp(false);
  bool homeShown = false;
  bool mainHidden = false;
  // Start-up runs events of its own before the program's loop: the check
  // repeats until the program's loop is the one it ends.
  QTimer check;
  const QDeadlineTimer deadline(20000);
  QObject::connect(&check, &QTimer::timeout, app.get(), [&] {
    homeShown = app->homeWindow() != nullptr && app->homeWindow()->isVisible();
    if (!homeShown && !deadline.hasExpired()) return;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* main = qobject_cast<TirselMainWindow*>(widget)) mainHidden = !main->isVisible();
    QCoreApplication::exit(0);
  });
  check.start(20);
  EXPECT_EQ(app->run(QStringList{QStringLiteral("pellorn")} + freePortOptions()), 0);
  EXPECT_TRUE(homeShown);
  EXPECT_TRUE(mainHidden);
}

}  // namespace
