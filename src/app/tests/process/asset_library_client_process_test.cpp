// A headless start reaches the asset library's desktop service without an
// address in the preferences: the client is made at start-up on the
// service's own loopback port, and a configuration naming a package asks
// the service there about it. Where another listener holds that port, the
// preference names the test's service instead.

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include <string>

#include "free_ports.h"
#include "pellorn_process.h"
#include "props/pellorn_ini.h"
#include "services/tests/ambrel_fake_service.h"

namespace {
namespace asset_library_client_process {

const std::string kChair = "0d3c9a7e-5b1f-4e2a-8c6d-9f0e1a2b3c4d";

class AssetLibraryClientProcess : public PellornProcess {};

TEST_F(AssetLibraryClientProcess, TheDefaultStartAsksTheServiceAtItsOwnPortAboutAConfigurationsPackage) {
  ambrel_test::FakeAmbrelService onItsPort("127.0.0.1:30305");
  ambrel_test::FakeAmbrelService onAGivenPort;
  ambrel_test::FakeAmbrelService& service = onItsPort.listening() ? onItsPort : onAGivenPort;
  ASSERT_TRUE(service.listening());
  service.addPackage(kChair, "Chair", 3, {"3D Models"});
  if (&service == &onAGivenPort) {
    QSettings ini(settingsFolder() + "/" + QFileInfo(pellornIniPath()).fileName(), QSettings::IniFormat);
    ini.setValue("Preferences/ambrelServiceAddress", QString::fromStdString(service.target()));
  }
  QFile config(home.filePath("chair.pellorn"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(QStringLiteral(R"({"version": 2, "root_filename": "%1", "changes": {"imports": [
  {"filename": "%2:3", "ambrel": true, "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}]}})")
                   .arg(QString(SAMPLE_SCENE), QString::fromStdString(kChair))
                   .toUtf8());
  config.close();

  QByteArray out;
  QByteArray err;
  ASSERT_EQ(run(console(),
                freePortOptions() + QStringList{"-headless", "-sceneFile", config.fileName(), "-outputFile",
                                                home.filePath("chair.png"), "-outputWidth=16", "-outputHeight=16",
                                                "-samples=1"},
                &out, &err, 4 * runLimitMs),
            0)
      << out.toStdString() << err.toStdString();
  const std::lock_guard lock(service.mutex);
  ASSERT_FALSE(service.findCalls.empty()) << (&service == &onItsPort ? "on its own port" : "on a given port");
  EXPECT_EQ(service.findCalls[0].id(), kChair);
  EXPECT_EQ(service.findCalls[0].revision_number(), 3u);
  // Reached at once, the client had nothing to warn of.
  EXPECT_FALSE(out.contains("can't establish connection")) << out.toStdString();
}

}  // namespace asset_library_client_process
}  // namespace
