#pragma once
// The asset-library client: a gRPC channel to the asset library's local
// desktop service. A connection thread registers the program as an
// importer and listens on the service's import and availability streams;
// the operations (package import, downloads, path resolution, sign-in
// state) are blocking calls on the caller's thread.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/imports/asset_library_client.h"
#include "gui/asset_browser.h"

namespace grpc {
class Channel;
class ClientContext;
class CompletionQueue;
class Status;
}  // namespace grpc

namespace content::v1beta2 {
class WaitForImportResponse;
class WaitForAvailabilityStatusChangeResponse;
}  // namespace content::v1beta2

// Where the service is and how long the client waits for it.
struct AmbrelClientOptions {
  std::string target = "127.0.0.1:30305";
  // The sign-in state; empty: "/api/v1/userinfo" on the target's host
  // and port over plain HTTP.
  QUrl userInfoUrl;
  // Hosts whose https pages the sign-in check passes on as login pages.
  QStringList loginHosts;
  std::chrono::milliseconds connectAttempt{1000};
  std::chrono::milliseconds queueWait{200};
  std::chrono::milliseconds callDeadline{30000};
  std::chrono::milliseconds importerDeadline{1000};
  std::chrono::milliseconds userInfoTimeout{5000};
  // How long an import the program asked for is told apart from a request
  // of the service's own.
  std::chrono::milliseconds echoWindow{5000};
  // The process id the service's import requests must name; 0: this one.
  uint32_t processId = 0;
  // Start the RPC library and its channel only once a process of the
  // desktop service runs: on the default address, where most machines have
  // no service, a start then costs no RPC threads or their memory.
  bool awaitServiceProcess = false;
};

// The key of one revision of a package: "<id>:<revision>".
QByteArray ambrelPackageKey(const QByteArray& id, uint32_t revision);
// `id` and `revision` of a key; a text without exactly one ":" is all id.
void splitPackageKey(const QByteArray& key, QByteArray& id, uint32_t& revision);
// `text` with "&", "<", ">" and the double quote as character entities.
QByteArray ambrelXmlEscaped(const QByteArray& text);
// The debug copy of a package's scene: a name safe as one file name.
QString ambrelDebugSceneName(const QString& packageName);
// A process of the desktop service's executable runs on this machine.
bool isAmbrelServiceRunning();

class AmbrelClientImpl final : public QObject, public AssetLibraryClient {
  Q_OBJECT

 public:
  explicit AmbrelClientImpl(AmbrelClientOptions options = {});
  ~AmbrelClientImpl() override;
  AmbrelClientImpl(const AmbrelClientImpl&) = delete;
  AmbrelClientImpl& operator=(const AmbrelClientImpl&) = delete;

  // What the asset browser asks of the service.
  AssetLibraryService& browserService() { return browser; }

  int findPackageById(const QString& id) override;
  bool importPackage(bool notifyService, const QString& id, uint32_t revision, AmbrelPackageImport& result) override;
  QUrl serviceHttpUrl() const override;
  QUrl serviceHttpsUrl() const override;
  bool serviceRunning() const override;
  bool packageAvailability(const QString& id, uint32_t revision, AmbrelMissingPackage& missing) override;
  bool userInfo(QString& loginUrl) override;
  void downloadPackages(const std::vector<AmbrelMissingPackage>& packages) override;
  void updateDownloads(std::vector<AmbrelMissingPackage>& packages) override;

  // Whether the channel is ready; a non-negative `timeoutMs` lets it try
  // to connect for that long while the service's process runs.
  bool connectionErrorText(int timeoutMs);
  // The importer's name the service shows (the scene's).
  void updateImporter(const QString& name);
  bool isVegetationPackage(const QByteArray& id);
  // Replaces each non-empty token by the local path the service resolves
  // it to; false (tokens untouched) without an answer for every token.
  bool resolveFilePaths(const QByteArray& id, uint32_t revision, std::vector<QByteArray>& tokens);
  // The klmat document of a package: units and up axis, the mesh node when
  // there is a mesh, and the assets of the material files and `extraFile`.
  static void writeMaterialScene(QByteArray& out, const QByteArray& meshFile,
                                 const std::vector<QByteArray>& materialFiles, const QByteArray& extraFile,
                                 bool zUp, const std::array<float, 3>& pivot, const QByteArray& userAttributes);

  // Downloads the service accepted and has not finished, and failed ones.
  struct Download {
    QByteArray key;
    QString name;
    QString errorText;
  };
  std::vector<Download> pendingDownloads() const;
  std::vector<Download> failedDownloadList() const;

 Q_SIGNALS:
  // The service asks the program to import packages (queued to the GUI
  // thread).
  void requestImport(QList<AmbrelImportUserParameters> packages);

 private:
  struct Stubs;
  template <class Response>
  struct Stream;

  class BrowserService final : public AssetLibraryService {
   public:
    explicit BrowserService(AmbrelClientImpl& client) : client(client) {}
    bool waitForConnection(int milliseconds) override { return client.connectionErrorText(milliseconds); }
    QString serviceHttpUrl() const override { return client.serviceHttpUrl().toString(); }
    QString serviceHttpsUrl() const override { return client.serviceHttpsUrl().toString(); }

   private:
    AmbrelClientImpl& client;
  };

  // The current channel's stubs, starting the RPC library, the completion
  // queue and the first channel on first use.
  std::shared_ptr<const Stubs> stubs();
  // The current channel's stubs; none before the first channel.
  std::shared_ptr<const Stubs> startedStubs() const;
  void resetChannel();
  void connectionLoop();
  // False when the loop is to end for good.
  bool describeService();
  void streamEvents();
  void onImportRequested(const content::v1beta2::WaitForImportResponse& response);
  void onAvailabilityChanged(const content::v1beta2::WaitForAvailabilityStatusChangeResponse& response);
  // Under `downloadsMutex`.
  void failDownload(size_t index, const QString& text);
  void downloadPackage(const AmbrelMissingPackage& package);
  bool importPackageFiles(const QByteArray& id, uint32_t revision, AmbrelPackageImport& result);
  void setDeadline(grpc::ClientContext& context) const;
  void makeCachedCallContext(grpc::ClientContext& context) const;
  bool stopRequested() const;
  // Waits until `deadline` or the stop request; true when asked to stop.
  bool waitForStop(std::chrono::steady_clock::time_point deadline);
  QByteArray currentImporterName() const;

  const AmbrelClientOptions options;
  const uint32_t processId;
  mutable std::mutex stubsMutex;
  std::shared_ptr<const Stubs> currentStubs;
  std::once_flag channelStart;
  std::unique_ptr<grpc::CompletionQueue> completionQueue;
  // The connection thread's unary call, cancelled at destruction.
  std::mutex loopCallMutex;
  grpc::ClientContext* loopCall = nullptr;
  std::atomic<bool> stopping{false};
  // Wakes the connection thread's wait between attempts at destruction.
  std::mutex stopMutex;
  std::condition_variable stopSignal;

  mutable std::mutex importerMutex;
  QString importerName = QStringLiteral("empty");
  const QByteArray importerId;

  // The import the program asked the service for, until its echo came
  // back or the window passed.
  std::mutex echoMutex;
  QByteArray pendingPackageId;
  std::chrono::steady_clock::time_point pendingSince;
  std::atomic<bool> importPending{false};

  mutable QMutex downloadsMutex;
  std::vector<Download> downloads;
  std::vector<Download> failedDownloads;

  std::map<QString, bool> vegetationCache;
  QNetworkAccessManager networkManager;
  const bool debugKlmat;
  BrowserService browser{*this};
  // Last: it runs the loop over the members above.
  std::thread connectionThread;
};
