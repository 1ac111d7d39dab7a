// The program with the asset library's desktop service named in its
// preferences: the service's import request puts the package into the
// scene, and missing packages show their rows in the download dialog.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QUrl>

#include <chrono>
#include <thread>

#include "app/tests/app_fixture.h"
#include "gui/dialogs/asset_download_dialog.h"
#include "services/tests/ambrel_fake_service.h"
#include "test_paths.h"

namespace {

using namespace ambrel_test;

const std::string kChair = "0d3c9a7e-5b1f-4e2a-8c6d-9f0e1a2b3c4d";

class AssetLibraryServiceAppTest : public AppTest {
 protected:
  // The program's client goes before the service it is connected to.
  void TearDown() override { app.reset(); }
  void nameService(const std::string& target) {
    QSettings ini(pellornIniPath(), QSettings::IniFormat);
    ini.setValue("Preferences/ambrelServiceAddress", QString::fromStdString(target));
  }
  bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
  }
  FakeAmbrelService service;
};

TEST_F(AssetLibraryServiceAppTest, WithoutAnAddressTheProgramWaitsForTheServiceAtItsOwnLoopbackPort) {
  makeApp();
  EXPECT_NE(app->assetImports().assetClient(), nullptr);
  ASSERT_NE(app->assetLibrary(), nullptr);
  const QUrl page(app->assetLibrary()->serviceHttpUrl());
  EXPECT_EQ(page.host(), QStringLiteral("localhost"));
  EXPECT_EQ(page.port(), 30305);
  // An address off this machine is refused: the channel is not encrypted.
  app.reset();
  nameService("192.0.2.1:30305");
  makeApp();
  EXPECT_EQ(app->assetImports().assetClient(), nullptr);
}

TEST_F(AssetLibraryServiceAppTest, TheServicesImportRequestPutsThePackageIntoTheScene) {
  service.addPackage(kChair, "Chair", 3, {"3D Models"});
  {
    pb::Representation high;
    high.set_id("r1");
    high.add_targets(pb::Representation::TARGET_3D_HIGH);
    high.mutable_geometry()->mutable_file()->set_path("chair.klmesh");
    const std::lock_guard lock(service.mutex);
    service.representations[{kChair, 3}] = {high};
    service.paths = {{"chair.klmesh", "/assets/chair.klmesh"}};
  }
  nameService(service.target());
  makeApp();
  ASSERT_NE(app->assetImports().assetClient(), nullptr);
  ASSERT_NE(app->assetLibrary(), nullptr);
  ASSERT_TRUE(service.imports.waitForCalls(1));
  pb::WaitForImportResponse request;
  request.set_package_id(kChair);
  request.mutable_importer()->set_process_id(static_cast<uint32_t>(QCoreApplication::applicationPid()));
  service.imports.push(request);
  ASSERT_TRUE(waitFor([&] { return !calls->assetAppends.empty(); }));
  EXPECT_EQ(calls->assetAppends, (std::vector<QString>{QString::fromStdString(kChair + ":3")}));
  ASSERT_EQ(app->sceneAppends().appendedScenes().size(), 1u);
  EXPECT_TRUE(app->sceneAppends().appendedScenes().front().isAmbrelAsset);
  {
    // The service was asked for the files of the revision it names.
    const std::lock_guard lock(service.mutex);
    ASSERT_EQ(service.resolveCalls.size(), 1u);
    EXPECT_EQ(service.resolveCalls[0].revision_number(), 3u);
  }
  // A loaded scene names the importer the service shows.
  ASSERT_TRUE(app->loadScene(SAMPLE_SCENE));
  const std::lock_guard lock(service.mutex);
  EXPECT_EQ(service.importerNames, (std::vector<std::string>{QFileInfo(SAMPLE_SCENE).completeBaseName().toStdString()}));
}

TEST_F(AssetLibraryServiceAppTest, MissingPackagesShowTheirRowsInTheDownloadDialog) {
  // Signed in: the service's user-info page answers.
  httplib::Server userInfo;
  userInfo.Get("/api/v1/userinfo", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{}", "application/json");
  });
  const int port = userInfo.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&userInfo] { userInfo.listen_after_bind(); });
  // A stop before the loop runs would be lost, and the join would wait for ever.
  while (!userInfo.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto stop = qScopeGuard([&] {
    app.reset();
    userInfo.stop();
    serving.join();
  });
  const auto missing = pb::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_DOWNLOAD;
  service.addPackage(kChair, "Chair", 3, {}, missing).mutable_details()->set_size(2000000);
  service.addPackage("lamp", "Lamp", 1, {}, missing).mutable_details()->set_size(1000000);
  service.failingDownloads.insert("lamp");
  makeApp(true);
  AmbrelClientOptions options;
  options.target = service.target();
  options.userInfoUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/userinfo").arg(port));
  options.connectAttempt = std::chrono::milliseconds(50);
  app->startAssetLibrary(options);
  AssetLibraryClient* client = app->assetImports().assetClient();
  ASSERT_NE(client, nullptr);
  std::vector<AmbrelMissingPackage> packages(2);
  ASSERT_TRUE(client->packageAvailability(QString::fromStdString(kChair), 0, packages[0]));
  ASSERT_TRUE(client->packageAvailability(QStringLiteral("lamp"), 0, packages[1]));
  // The service fetches the chair and reports it done on the second check.
  int checks = 0;
  std::vector<QString> rowNames;
  std::vector<QString> rowSizes;
  app->assetImports().setDownloadPause([&] {
    if (++checks == 2) {
      const std::lock_guard lock(service.mutex);
      pb::DownloadingPackageState& now =
          *service.state.mutable_current_state()->mutable_download_state()->add_downloading_packages();
      now.set_package_id(kChair);
      now.set_revision_number(3);
      now.set_total_size(2000000);
      now.set_downloaded_size(2000000);
    }
    for (QWidget* widget : QApplication::allWidgets()) {
      auto* dialog = qobject_cast<TirselAmbrelDownloadDialog*>(widget);
      if (!dialog) continue;
      rowNames.clear();
      rowSizes.clear();
      for (const TirselAmbrelDownloadDialog::Row& row : dialog->rows) {
        rowNames.push_back(row.name->text());
        rowSizes.push_back(row.size->text());
      }
      // The rows as the user last sees them, for a person to look at.
      ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
      EXPECT_TRUE(dialog->grab().save(QString(PELLORN_SHOTS_DIR) + "/asset_downloads.png"));
    }
  });
  app->assetImports().offerMissingAmbrelDownloads(packages, 3000000);
  EXPECT_EQ(rowNames, (std::vector<QString>{QStringLiteral("Chair"), QStringLiteral("Lamp")}));
  EXPECT_EQ(rowSizes.size(), 2u);
  EXPECT_EQ(packages[0].downloaded, 2000000u);
  EXPECT_EQ(packages[1].errorText, QStringLiteral("disk full"));
  EXPECT_LE(checks, 3);
  const std::lock_guard lock(service.mutex);
  ASSERT_EQ(service.downloadCalls.size(), 2u);
}

// A configuration naming asset-library packages: the scene-start report
// counts the distinct packages its replay checked with the service and
// says that some had to be downloaded; the next plain scene counts none.
TEST_F(AssetLibraryServiceAppTest, TheSceneStartCountsThePackagesItsConfigurationRestored) {
  service.addPackage(kChair, "Chair", 3, {"3D Models"});
  service.addPackage("lamp", "Lamp", 1, {}, pb::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_DOWNLOAD);
  nameService(service.target());
  const FeedbackConsent agreed("1");
  makeApp(true);
  ASSERT_NE(app->assetImports().assetClient(), nullptr);
  ASSERT_TRUE(service.imports.waitForCalls(1));
  QTemporaryDir folder;
  QFile config(folder.filePath(QStringLiteral("packages.pellorn")));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  const QString item = QStringLiteral(
      R"({"filename": "%1", "ambrel": true, "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]})");
  config.write(QStringLiteral(R"({"version": 2, "root_filename": "%1", "changes": {"imports": [%2, %3, %4]}})")
                   .arg(QString(SAMPLE_SCENE), item.arg(QString::fromStdString(kChair + ":3")),
                        item.arg(QString::fromStdString(kChair + ":3")), item.arg(QStringLiteral("lamp:1")))
                   .toUtf8());
  config.close();
  ASSERT_TRUE(app->onFileOpen(config.fileName()));
  EXPECT_EQ(app->lastSceneStartReport().num_ambrel_unique_restored(), 2u);
  EXPECT_TRUE(app->lastSceneStartReport().any_ambrel_downloads());
  ASSERT_TRUE(app->loadScene(SAMPLE_SCENE));
  EXPECT_EQ(app->lastSceneStartReport().num_ambrel_unique_restored(), 0u);
  EXPECT_FALSE(app->lastSceneStartReport().any_ambrel_downloads());
}

}  // namespace
