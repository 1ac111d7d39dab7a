// The asset-library client against a scripted desktop service on loopback:
// the import requests it passes on, package imports, downloads, path
// resolution, the package's scene text and its lifetime around calls.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "kldx/render_log.h"
#include "services/ambrel_client_impl.h"
#include "services/tests/ambrel_fake_service.h"

namespace {

using namespace ambrel_test;

// The log's lines from every thread.
class SharedLogCapture {
 public:
  SharedLogCapture() : previous(kldx::globalLogSink) { kldx::globalLogSink = {&SharedLogCapture::keep, this}; }
  ~SharedLogCapture() { kldx::globalLogSink = previous; }
  SharedLogCapture(const SharedLogCapture&) = delete;
  SharedLogCapture& operator=(const SharedLogCapture&) = delete;
  int count(const std::string& start) const {
    const std::lock_guard lock(mutex);
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
  }
  std::vector<std::string> all() const {
    const std::lock_guard lock(mutex);
    return lines;
  }

 private:
  static void keep(void* self, const char* text, int, int) {
    auto* capture = static_cast<SharedLogCapture*>(self);
    const std::lock_guard lock(capture->mutex);
    capture->lines.emplace_back(text);
  }
  mutable std::mutex mutex;
  std::vector<std::string> lines;
  kldx::LogSink previous;
};

bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

const std::string kPackageA = "6f1c2b9e-2d4a-4c8e-9f1a-0b2c3d4e5f60";
const std::string kPackageB = "7a2d3c0f-3e5b-4d9f-8a2b-1c3d4e5f6071";

class AmbrelClientTest : public testing::Test {
 protected:
  // The client's sign-in check and its queued signals want an application.
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "pellorn_app_tests";
    static char* argv[] = {name, nullptr};
    ownApplication = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete ownApplication;
    ownApplication = nullptr;
  }
  static inline QCoreApplication* ownApplication = nullptr;

  AmbrelClientOptions serviceOptions() const {
    AmbrelClientOptions made;
    made.target = service.target();
    made.connectAttempt = std::chrono::milliseconds(100);
    made.queueWait = std::chrono::milliseconds(20);
    made.callDeadline = std::chrono::milliseconds(3000);
    return made;
  }
  // Options naming a port that was free a moment ago.
  static AmbrelClientOptions unservedOptions() {
    AmbrelClientOptions made;
    FakeAmbrelService gone;
    made.target = gone.target();
    return made;
  }
  // A client whose import requests are kept, connected and listening.
  void connect() {
    client = std::make_unique<AmbrelClientImpl>(serviceOptions());
    QObject::connect(client.get(), &AmbrelClientImpl::requestImport, client.get(),
                     [this](const QList<AmbrelImportUserParameters>& packages) {
                       const std::lock_guard lock(requestsMutex);
                       requests.push_back(packages);
                     },
                     Qt::DirectConnection);
    ASSERT_TRUE(service.imports.waitForCalls(1));
    ASSERT_TRUE(service.availability.waitForCalls(1));
  }
  std::vector<QList<AmbrelImportUserParameters>> receivedRequests() {
    const std::lock_guard lock(requestsMutex);
    return requests;
  }
  pb::WaitForImportResponse importOf(const std::string& id, uint32_t processId) const {
    pb::WaitForImportResponse response;
    response.set_package_id(id);
    response.mutable_importer()->set_process_id(processId);
    response.mutable_options()->set_triplanar_mapping(true);
    return response;
  }
  static uint32_t ownProcess() { return static_cast<uint32_t>(QCoreApplication::applicationPid()); }

  SharedLogCapture log;
  FakeAmbrelService service;
  std::unique_ptr<AmbrelClientImpl> client;
  std::mutex requestsMutex;
  std::vector<QList<AmbrelImportUserParameters>> requests;
};

TEST_F(AmbrelClientTest, TheImporterRegistersWithTheProgramsProcessVersionAndFeatures) {
  service.state.mutable_current_state()->mutable_version_info()->set_current_version("1.8.0");
  service.state.mutable_current_state()->mutable_running_state_info()->set_running_state(
      pb::RunningStateInfo::RUNNING_STATE_RUNNING);
  connect();
  EXPECT_EQ(log.count("Connected to local Ambrel service:"), 1);
  EXPECT_EQ(log.count("  state:     running"), 1);
  EXPECT_EQ(log.count("  version:   1.8.0 build  (latest is )"), 1);
  const std::lock_guard lock(service.mutex);
  const pb::WaitForImportRequest& listener = service.importListeners.at(0);
  EXPECT_EQ(listener.importer().name(), "empty");
  EXPECT_EQ(listener.importer().process_id(), ownProcess());
  EXPECT_FALSE(QUuid::fromString(QString::fromStdString(listener.importer().importer_id())).isNull());
  EXPECT_EQ(listener.plugin().name(), "Pellorn");
  EXPECT_EQ(listener.host().version(), "2.6.1");
  EXPECT_TRUE(listener.supported_features().materials());
  EXPECT_TRUE(listener.supported_features().decals());
  EXPECT_TRUE(listener.supported_features().ies_lights());
  EXPECT_FALSE(listener.supported_features().klscene());
  EXPECT_TRUE(listener.supported_features().multiple_import().models());
  EXPECT_FALSE(listener.supported_features().multiple_import().hdris());
  EXPECT_TRUE(listener.supported_import_options().triplanar_mapping());
}

TEST_F(AmbrelClientTest, OnlyImportRequestsForThisProcessAndAPackageUuidArePassedOn) {
  connect();
  // Requests that must be dropped, each followed by one that passes, so the
  // passed one shows the dropped one was handled.
  struct Case {
    const char* what;
    pb::WaitForImportResponse dropped;
  };
  pb::WaitForImportResponse notUuid = importOf("chair", ownProcess());
  const std::vector<Case> cases{{"another process", importOf(kPackageA, ownProcess() + 1)},
                                {"no uuid", notUuid},
                                {"no process", importOf(kPackageA, 0)}};
  size_t expected = 0;
  for (const Case& item : cases) {
    service.imports.push(item.dropped);
    service.imports.push(importOf(kPackageB, ownProcess()));
    ++expected;
    ASSERT_TRUE(waitFor([&] { return receivedRequests().size() >= expected; })) << item.what;
    ASSERT_EQ(receivedRequests().size(), expected) << item.what;
    ASSERT_EQ(receivedRequests().back().size(), 1);
    EXPECT_EQ(receivedRequests().back().front().id.toStdString(), kPackageB) << item.what;
    EXPECT_TRUE(receivedRequests().back().front().triplanarMapping);
  }
  // A request naming A at the top and B and C in its list imports A alone;
  // one with no top id imports its list.
  pb::WaitForImportResponse both = importOf(kPackageA, ownProcess());
  both.add_packages()->set_package_id(kPackageB);
  both.add_packages()->set_package_id("c");
  both.mutable_packages(0)->set_revision_number(4);
  pb::WaitForImportResponse listed = both;
  listed.clear_package_id();
  service.imports.push(both);
  service.imports.push(listed);
  ASSERT_TRUE(waitFor([&] { return receivedRequests().size() == expected + 2; }));
  const std::vector<QList<AmbrelImportUserParameters>> got = receivedRequests();
  EXPECT_EQ(got[expected], (QList<AmbrelImportUserParameters>{{QString::fromStdString(kPackageA), 0, true, false}}));
  EXPECT_EQ(got[expected + 1], (QList<AmbrelImportUserParameters>{{QString::fromStdString(kPackageB), 0, true, false},
                                                                   {QStringLiteral("c"), 0, true, false}}));
}

TEST_F(AmbrelClientTest, TheEchoOfTheProgramsOwnImportIsNotARequest) {
  connect();
  service.addPackage(kPackageA, "Oak", 3);
  AmbrelPackageImport result;
  client->importPackage(true, QString::fromStdString(kPackageA), 0, result);
  {
    const std::lock_guard lock(service.mutex);
    ASSERT_EQ(service.importCalls.size(), 1u);
    EXPECT_EQ(service.importCalls[0].package_id(), kPackageA);
    EXPECT_EQ(service.importCalls[0].importer().process_id(), ownProcess());
  }
  // The echo came (or comes later) and is dropped; a request of the
  // service's own after it still passes.
  service.imports.push(importOf(kPackageB, ownProcess()));
  ASSERT_TRUE(waitFor([&] { return !receivedRequests().empty(); }));
  ASSERT_EQ(receivedRequests().size(), 1u);
  EXPECT_EQ(receivedRequests()[0].front().id.toStdString(), kPackageB);
  EXPECT_EQ(log.count("Ambrel 'Import' request taking too long"), 0);
}

// A package whose files the service resolves into `folder`.
void addFurniture(FakeAmbrelService& service, const QString& folder) {
  pb::Package& package = service.addPackage(kPackageA, "Oak Chair", 5, {"furniture", "3D Models", "Materials"});
  (void)package;
  pb::Representation low;
  low.set_id("low");
  low.set_name("Low");
  low.add_targets(pb::Representation::TARGET_3D_LOW);
  low.add_targets(pb::Representation::TARGET_3D_MEDIUM);
  pb::Representation high = low;
  high.set_id("high");
  high.set_name("High");
  high.clear_targets();
  high.add_targets(pb::Representation::TARGET_3D_HIGH);
  high.mutable_geometry()->mutable_file()->set_path("geo/chair.klmesh");
  high.mutable_material()->mutable_file()->set_path("mat/chair.klmat");
  high.add_textures()->mutable_file()->set_path("\\tex\\oak.png");
  high.add_textures()->mutable_file()->set_path("tex/oak.png.x");
  const std::string base = folder.toStdString();
  std::lock_guard lock(service.mutex);
  service.representations[{kPackageA, 5}] = {low, high};
  service.paths = {{"geo/chair.klmesh", base + "/chair.klmesh"},
                   {"mat/chair.klmat", base + "/chair.klmat"},
                   {"\\tex\\oak.png", base + "/t&x/oak.png"},
                   {"tex/oak.png.x", base + "/t&x/oak.png.x"}};
  pb::FindPackageInfoResponse placement;
  placement.mutable_placement_info()->mutable_origin()->set_x(1.5);
  placement.mutable_placement_info()->mutable_up_direction()->set_z(1);
  placement.mutable_placement_info()->mutable_bounding_box()->mutable_max()->set_y(2);
  service.infos[{kPackageA, pb::PACKAGE_INFO_PLACEMENT}] = placement;
}

TEST_F(AmbrelClientTest, AnImportChoosesTheHighRepresentationAndPutsEscapedLocalPathsIntoItsScene) {
  QTemporaryDir folder;
  QFile material(folder.filePath("chair.klmat"));
  ASSERT_TRUE(material.open(QIODevice::WriteOnly));
  material.write("<klmat><Asset url=\"/oak\"><value>tex/oak.png</value><value>tex/oak.png.x</value></Asset></klmat>");
  material.close();
  addFurniture(service, folder.path());
  connect();
  AmbrelPackageImport result;
  // Revision 7 is not there: the current one (5) is imported.
  ASSERT_TRUE(client->importPackage(false, QString::fromStdString(kPackageA), 7, result));
  EXPECT_EQ(log.count("Warning: Ambrel package \"Oak Chair\" revision not available"), 1);
  EXPECT_STREQ(result.key.ptr(), (kPackageA + ":5").c_str());
  EXPECT_EQ(result.category, AmbrelModel);
  EXPECT_EQ(result.origin, (std::array<float, 3>{1.5f, 0, 0}));
  EXPECT_EQ(result.boundsMax[1], 2.0f);
  const std::string scene = result.sceneXml.ptr();
  const std::string base = folder.path().toStdString();
  EXPECT_NE(scene.find("<value>" + base + "/chair.klmesh</value>"), std::string::npos) << scene;
  EXPECT_NE(scene.find("<value>" + base + "/t&amp;x/oak.png</value>"), std::string::npos) << scene;
  // The longer name is replaced whole, not by the shorter one's path.
  EXPECT_NE(scene.find("<value>" + base + "/t&amp;x/oak.png.x</value>"), std::string::npos) << scene;
  EXPECT_NE(scene.find("<x>0.000000</x><y>0.000000</y><z>1.000000</z>"), std::string::npos);
  EXPECT_STREQ(result.searchPaths.ptr(), (base + "/t&x").c_str());
  const std::lock_guard lock(service.mutex);
  ASSERT_EQ(service.resolveCalls.size(), 1u);
  // Light and extras are empty and not sent.
  EXPECT_EQ(service.resolveCalls[0].tokens_size(), 4);
  EXPECT_GE(service.cachedCalls, 1);
}

TEST_F(AmbrelClientTest, APackageThatIsNotDownloadedIsNotImported) {
  service.addPackage(kPackageA, "Fern", 2, {"anm-vegetation-vc"},
                     pb::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_DOWNLOAD);
  connect();
  AmbrelPackageImport result;
  EXPECT_FALSE(client->importPackage(false, QString::fromStdString(kPackageA), 0, result));
  EXPECT_EQ(log.count("Error: Importing Ambrel package \"Fern\" not possible"), 1);
  // The vegetation answer is asked once, also for a package the service
  // does not know.
  EXPECT_TRUE(client->isVegetationPackage(QByteArray::fromStdString(kPackageA)));
  EXPECT_FALSE(client->isVegetationPackage("unknown"));
  EXPECT_FALSE(client->isVegetationPackage("unknown"));
  const std::lock_guard lock(service.mutex);
  EXPECT_EQ(service.findCalls.size(), 3u);
}

TEST_F(AmbrelClientTest, AFailedDownloadEndsCompleteWithTheServicesReason) {
  service.addPackage(kPackageA, "Lamp", 4, {}, pb::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_DOWNLOAD)
      .mutable_details()
      ->set_size(1000);
  service.addPackage(kPackageB, "Rug", 2, {}, pb::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_DOWNLOAD);
  service.failingDownloads.insert(kPackageB);
  connect();
  std::vector<AmbrelMissingPackage> missing(2);
  ASSERT_TRUE(client->packageAvailability(QString::fromStdString(kPackageA), 0, missing[0]));
  ASSERT_TRUE(client->packageAvailability(QString::fromStdString(kPackageB), 2, missing[1]));
  EXPECT_EQ(missing[0].key.toStdString(), kPackageA + ":4");
  EXPECT_EQ(missing[0].size, 1000u);
  client->downloadPackages(missing);
  ASSERT_EQ(client->pendingDownloads().size(), 1u);
  ASSERT_EQ(client->failedDownloadList().size(), 1u);
  EXPECT_EQ(client->failedDownloadList()[0].errorText, QStringLiteral("disk full"));
  EXPECT_EQ(log.count("Ambrel package \"Rug\" (" + kPackageB + ":2) failed to download: disk full"), 1);
  {
    const std::lock_guard lock(service.mutex);
    pb::DownloadingPackageState& now = *service.state.mutable_current_state()->mutable_download_state()->add_downloading_packages();
    now.set_package_id(kPackageA);
    now.set_revision_number(4);
    now.set_total_size(1200);
    now.set_downloaded_size(300);
  }
  client->updateDownloads(missing);
  EXPECT_EQ(missing[0].size, 1200u);
  EXPECT_EQ(missing[0].downloaded, 300u);
  EXPECT_FALSE(ambrelDownloadComplete(missing[0]));
  // The failed one is complete with nothing downloaded.
  EXPECT_EQ(missing[1].errorText, QStringLiteral("disk full"));
  EXPECT_TRUE(ambrelDownloadComplete(missing[1]));
  EXPECT_TRUE(client->failedDownloadList().empty());
  // The service reports the first one ready: it leaves the pending list.
  pb::WaitForAvailabilityStatusChangeResponse ready;
  ready.set_package_id(kPackageA);
  ready.set_status(pb::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT);
  service.availability.push(ready);
  ASSERT_TRUE(waitFor([&] { return client->pendingDownloads().empty(); }));
  EXPECT_EQ(log.count("Ambrel package \"Lamp\" finished downloading"), 1);
}

TEST_F(AmbrelClientTest, AResolutionWithAnEmptyTokenFillsTheOthersAndAShortAnswerChangesNothing) {
  {
    const std::lock_guard lock(service.mutex);
    service.paths = {{"a", "/local/a"}, {"c", "/local/c"}};
  }
  connect();
  std::vector<QByteArray> tokens{"a", "", "c", "missing"};
  ASSERT_TRUE(client->resolveFilePaths("p", 1, tokens));
  EXPECT_EQ(tokens, (std::vector<QByteArray>{"/local/a", "", "/local/c", ""}));
  EXPECT_EQ(log.count("Ambrel RPC ResolveFilePaths warning: failed to resolve token \"missing\""), 1);
  const std::lock_guard lock(service.mutex);
  EXPECT_EQ(service.resolveCalls.at(0).tokens_size(), 3);
}

TEST_F(AmbrelClientTest, AStreamEndedWithAnErrorReconnectsAndListensAgain) {
  connect();
  service.imports.end(grpc::Status(grpc::StatusCode::UNAVAILABLE, "restarting"));
  ASSERT_TRUE(service.imports.waitForCalls(2));
  EXPECT_EQ(log.count("Ambrel RPC AsyncWaitForImport response error #14: restarting"), 1);
  EXPECT_EQ(log.count("warning: Ambrel RPC channel closed. Retrying connection..."), 1);
  // Ended without an error: not listened to again, and nothing breaks.
  service.availability.end(grpc::Status::OK);
  service.imports.push(importOf(kPackageA, ownProcess()));
  ASSERT_TRUE(waitFor([&] { return receivedRequests().size() == 1; }));
}

TEST_F(AmbrelClientTest, AnIncompatibleServiceIsLeftAloneForTheRestOfTheProcess) {
  service.state.mutable_current_state()->mutable_version_info()->set_current_version("2020.3");
  client = std::make_unique<AmbrelClientImpl>(serviceOptions());
  ASSERT_TRUE(waitFor([&] { return log.count("Warning: Disabling incompatible Ambrel Beta.") == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(service.imports.calls(), 0);
}

TEST_F(AmbrelClientTest, DestroyingTheClientDuringItsStateCallReturnsAtOnce) {
  service.stateDelay = std::chrono::milliseconds(3000);
  client = std::make_unique<AmbrelClientImpl>(serviceOptions());
  ASSERT_TRUE(waitFor([&] {
    const std::lock_guard lock(service.mutex);
    return service.stateCalls == 1;
  }));
  QElapsedTimer timer;
  timer.start();
  client.reset();
  EXPECT_LT(timer.elapsed(), 1500);
}

TEST_F(AmbrelClientTest, WithoutTheServiceTheClientWaitsQuietlyAndEndsPromptly) {
  AmbrelClientOptions options = unservedOptions();
  options.connectAttempt = std::chrono::milliseconds(20);
  client = std::make_unique<AmbrelClientImpl>(options);
  // Well past ten failed attempts: without the service's process a machine
  // without the asset library is not warned about it.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(log.count("warning: Ambrel thread can't establish connection"), 0);
  EXPECT_FALSE(client->connectionErrorText(-1));
  EXPECT_FALSE(client->serviceRunning());
  // No service process: the browser's wait for the service does not wait.
  ASSERT_FALSE(isAmbrelServiceRunning());
  QElapsedTimer waited;
  waited.start();
  EXPECT_FALSE(client->connectionErrorText(5000));
  EXPECT_LT(waited.elapsed(), 1000);
  EXPECT_EQ(log.count("Ambrel error: AmbrelService is not online"), 1);
  QElapsedTimer timer;
  timer.start();
  client.reset();
  EXPECT_LT(timer.elapsed(), 1000);
  EXPECT_EQ(log.count("Connected to local Ambrel service:"), 0);
}

TEST_F(AmbrelClientTest, AClientWithoutItsServiceEndsWithoutWaitingOutItsConnectionAttempt) {
  AmbrelClientOptions options = unservedOptions();
  options.connectAttempt = std::chrono::milliseconds(5000);
  client = std::make_unique<AmbrelClientImpl>(options);
  // The name is kept for the service without a call that could only fail.
  client->updateImporter(QStringLiteral("Scene"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  QElapsedTimer timer;
  timer.start();
  client.reset();
  EXPECT_LT(timer.elapsed(), 500);
  EXPECT_EQ(log.count("UpdateImporter"), 0);
}

TEST_F(AmbrelClientTest, OnlyAnHttpsPageOnAConfiguredHostIsOfferedForLogIn) {
  httplib::Server server;
  std::string body;
  int status = 200;
  server.Get("/api/v1/userinfo", [&](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&server] { server.listen_after_bind(); });
  // A stop before the loop runs would be lost, and the join would wait for ever.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  AmbrelClientOptions options = serviceOptions();
  options.userInfoUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/userinfo").arg(port));
  options.loginHosts = {QStringLiteral("login.example.com")};
  {
    AmbrelClientImpl client(options);
    struct Case {
      int status;
      std::string body;
      bool signedIn;
      QString loginUrl;
    };
    for (const Case& item : std::vector<Case>{{200, "{}", true, {}},
                                              {401, "https://login.example.com/sso?x=1", false,
                                               QStringLiteral("https://login.example.com/sso?x=1")},
                                              {401, "http://login.example.com/sso", false, {}},
                                              {401, "https://evil.example.net/sso", false, {}},
                                              {401, "javascript:alert(1)", false, {}},
                                              {500, "https://login.example.com/sso", false, {}}}) {
      status = item.status;
      body = item.body;
      QString loginUrl;
      EXPECT_EQ(client.userInfo(loginUrl), item.signedIn) << item.body;
      EXPECT_EQ(loginUrl, item.loginUrl) << item.body;
    }
  }
  server.stop();
  serving.join();
}

TEST_F(AmbrelClientTest, TheBrowserPagesNameTheProgramAndTheImporter) {
  AmbrelClientOptions options = serviceOptions();
  options.target = "127.0.0.1:30305";
  AmbrelClientImpl unconnected(options);
  const QString http = unconnected.serviceHttpUrl().toString();
  EXPECT_TRUE(http.startsWith(QStringLiteral(
      "http://localhost:30305/?utm_campaign=ambrel&utm_source=Pellorn+2.6.1&utm_medium=Pellorn+2.6.1&importer_id=")))
      << http.toStdString();
  EXPECT_TRUE(unconnected.serviceHttpsUrl().toString().startsWith(QStringLiteral("https://localhost:30306/?utm_campaign")));
  EXPECT_EQ(unconnected.browserService().serviceHttpUrl(), http);
  // A connected service counts as running without its process.
  connect();
  EXPECT_TRUE(client->serviceRunning());
  EXPECT_TRUE(client->browserService().waitForConnection(5000));
}

TEST(AmbrelPackageKeys, AKeySplitsAtItsOneColon) {
  struct Case {
    const char* key;
    const char* id;
    uint32_t revision;
  };
  for (const Case& item : {Case{"p:3", "p", 3}, Case{"p", "p", 0}, Case{"a:b:3", "a:b:3", 0}, Case{"p:x", "p", 0}}) {
    QByteArray id;
    uint32_t revision = 99;
    splitPackageKey(item.key, id, revision);
    EXPECT_EQ(id, QByteArray(item.id)) << item.key;
    EXPECT_EQ(revision, item.revision) << item.key;
  }
  EXPECT_EQ(ambrelPackageKey("p", 12), QByteArray("p:12"));
}

TEST(AmbrelDebugScene, TheDebugFileNameKeepsToOneSafeName) {
  EXPECT_EQ(ambrelDebugSceneName(QStringLiteral("Oak Chair")), QStringLiteral("pellorn_Oak_Chair.klmat"));
  EXPECT_EQ(ambrelDebugSceneName(QStringLiteral("../../etc/x")), QStringLiteral("pellorn_.._.._etc_x.klmat"));
  EXPECT_EQ(ambrelDebugSceneName(QStringLiteral("a/b\\c")), QStringLiteral("pellorn_a_b_c.klmat"));
}

// The units asset every package scene starts with.
std::string unitsAsset(const char* up) {
  return std::string(
             "\n <Asset renderer=\"kelo\" url=\"/unitsInfo\" type=\"\" layout=\"\">\n  <plugin>\n"
             "   <keloplugin name=\"SettingsUnitsInfo\" type=\"\" version=\"15\">\n    <parameters>\n"
             "     <parameter handler=\"default\" label=\"meters_scale\" name=\"meters_scale\" listType=\"none\" "
             "type=\"float\">\n      <value>0.01</value>\n     </parameter>\n"
             "     <parameter handler=\"default\" label=\"scene_upDir\" name=\"scene_upDir\" listType=\"none\" "
             "type=\"vector\">\n      <value>") +
         up + "</value>\n     </parameter>\n    </parameters>\n   </keloplugin>\n  </plugin>\n </Asset>\n";
}

TEST(AmbrelMaterialScene, WithoutMeshOrMaterialsTheSceneHoldsTheUnitsAlone) {
  QByteArray out = "old";
  AmbrelClientImpl::writeMaterialScene(out, {}, {}, {}, false, {0, 0, 0}, {});
  EXPECT_EQ(out.toStdString(),
            "<klmat>" + unitsAsset("<x>0.000000</x><y>1.000000</y><z>0.000000</z>") + "</klmat>");
}

TEST(AmbrelMaterialScene, TheMeshNodeAndTheMaterialFilesAssetsFollowTheUnits) {
  QTemporaryDir folder;
  const auto write = [&](const char* name, const QByteArray& text) {
    QFile file(folder.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return folder.filePath(QString::fromLatin1(name)).toUtf8();
  };
  const QByteArray one = write("one.klmat", "<?xml?>\n<klmat>\n <Asset url=\"/a\"/>\n</klmat>\n");
  const QByteArray two = write("two.klmat", "<klmat><b/></klmat><klmat><c/></klmat>");
  const QByteArray light = write("light.klmat", "<klmat><l/>");
  QByteArray scene;
  AmbrelClientImpl::writeMaterialScene(scene, "/m/a&b<\"c\">.klmesh", {one, {}, two, "/nowhere.klmat"}, light, true,
                                       {1, 2, 3}, "tirsel_fast_morph_mesh=2");
  const std::string expected =
      "<klmat>" + unitsAsset("<x>0.000000</x><y>0.000000</y><z>1.000000</z>") +
      "\n <Asset renderer=\"kelo\" url=\"/geomFile\" type=\"\" layout=\"\">\n  <plugin>\n"
      "   <keloplugin name=\"GeomMeshFile\" type=\"\" version=\"15\">\n    <parameters>\n"
      "     <parameter handler=\"default\" label=\"file\" name=\"file\" listType=\"none\" type=\"string\">\n"
      "      <value>/m/a&amp;b&lt;&quot;c&quot;&gt;.klmesh</value>\n     </parameter>\n"
      "    </parameters>\n   </keloplugin>\n  </plugin>\n </Asset>\n"
      "\n <Asset renderer=\"kelo\" url=\"/geometry\" type=\"\" layout=\"\">\n  <plugin>\n"
      "   <keloplugin name=\"Node\" type=\"\" version=\"15\">\n    <parameters>\n"
      "     <parameter handler=\"default\" label=\"geometry\" name=\"geometry\" listType=\"none\" type=\"plugin\">\n"
      "      <value>/geomFile</value>\n     </parameter>\n"
      "     <parameter handler=\"default\" label=\"user_attributes\" name=\"user_attributes\" listType=\"none\" "
      "type=\"string\">\n      <value>tirsel_fast_morph_mesh=2</value>\n     </parameter>\n"
      "     <parameter handler=\"default\" label=\"pivot_offset\" name=\"pivot_offset\" listType=\"none\" "
      "type=\"vector\">\n      <value><x>1.000000</x><y>2.000000</y><z>3.000000</z></value>\n     </parameter>\n"
      "    </parameters>\n   </keloplugin>\n  </plugin>\n </Asset>\n"
      "\n <Asset url=\"/a\"/>\n"
      "<b/></klmat><klmat><c/>"
      "</klmat>";
  EXPECT_EQ(scene.toStdString(), expected);
}

}  // namespace
