// The asset-library client's channel, connection thread and streams, and
// its small calls (importer name, sign-in state, connection state).

#include "services/ambrel_stubs.h"

#include <grpc/grpc.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QUuid>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "app/version.h"
#include "kldx/render_log.h"

namespace pb = content::v1beta2;

bool logAmbrelRpcError(const grpc::Status& status, const char* rpc) {
  if (status.ok()) return true;
  kldx::logError("Ambrel RPC %s error #%d: %s", rpc, static_cast<int>(status.error_code()),
                 status.error_message().c_str());
  return false;
}

namespace {

// Read once per process.
bool customAssetsSupported() {
  static const bool supported = [] {
    const char* value = std::getenv("KLDX_AMBREL_CUSTOM_ASSET");
    return value && std::atoi(value) != 0;
  }();
  return supported;
}

// gRPC's library shutdown, when its last user goes, waits for its own
// threads; in a process whose memory ran out they may never answer, and the
// program would not end. One reference held for the process's life leaves
// that cleanup to the process's end.
void holdGrpcForTheProcess() {
  static const bool held = [] {
    grpc_init();
    return true;
  }();
  (void)held;
}

QByteArray programVersion() {
  return QStringLiteral("%1.%2.%3").arg(versionMajor).arg(versionMinor).arg(versionPatch).toLatin1();
}

}  // namespace

// One server stream: its call, the one operation outstanding on it (start,
// read or final status, one after the other, so no read follows the final
// status) and that status.
template <class Response>
struct AmbrelClientImpl::Stream {
  enum Step : intptr_t { Started = 1, Read = 2, Finished = 3 };

  explicit Stream(intptr_t base, const char* rpc) : base(base), rpc(rpc) {}

  void* tag(Step step) const { return reinterpret_cast<void*>(base + step); }
  bool owns(void* event) const {
    const intptr_t value = reinterpret_cast<intptr_t>(event);
    return value > base && value <= base + Finished;
  }
  bool idle() const { return !outstanding; }

  void start(std::unique_ptr<grpc::ClientAsyncReader<Response>> call, std::unique_ptr<grpc::ClientContext> ctx) {
    context = std::move(ctx);
    reader = std::move(call);
    reader->StartCall(tag(Started));
    outstanding = true;
  }
  void finish() {
    finishing = true;
    reader->Finish(&status, tag(Finished));
    outstanding = true;
  }
  void cancel() {
    if (context) context->TryCancel();
  }
  void discard() {
    reader.reset();
    context.reset();
    outstanding = finishing = ended = false;
  }

  const intptr_t base;
  const char* const rpc;
  std::unique_ptr<grpc::ClientContext> context;
  std::unique_ptr<grpc::ClientAsyncReader<Response>> reader;
  Response response;
  grpc::Status status;
  bool outstanding = false;
  bool finishing = false;
  // The service ended the stream without an error: not started again
  // before the next reconnection.
  bool ended = false;
};

QByteArray ambrelPackageKey(const QByteArray& id, uint32_t revision) {
  return id + ':' + QByteArray::number(revision);
}

void splitPackageKey(const QByteArray& key, QByteArray& id, uint32_t& revision) {
  id = key;
  revision = 0;
  const QList<QByteArray> parts = key.split(':');
  if (parts.size() != 2) return;
  id = parts[0];
  revision = parts[1].toUInt();
}

AmbrelClientImpl::AmbrelClientImpl(AmbrelClientOptions clientOptions)
    : options(std::move(clientOptions)),
      processId(options.processId ? options.processId : static_cast<uint32_t>(QCoreApplication::applicationPid())),
      importerId(QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1()),
      debugKlmat(!qEnvironmentVariableIsEmpty("KLDX_DEBUG_AMBREL_KLMAT")) {
  if (!options.awaitServiceProcess) stubs();
  // A standard thread: its join orders its last writes before the
  // client's members go, which a QThread's wait does not show the thread
  // checker.
  connectionThread = std::thread([this] { connectionLoop(); });
}

AmbrelClientImpl::~AmbrelClientImpl() {
  {
    const std::lock_guard lock(stopMutex);
    stopping = true;
  }
  stopSignal.notify_all();
  {
    // A description call in progress ends now rather than at its deadline.
    const std::lock_guard lock(loopCallMutex);
    if (loopCall) loopCall->TryCancel();
  }
  connectionThread.join();
  if (!completionQueue) return;
  // The loop drained its own calls; what is left in the queue goes with it.
  completionQueue->Shutdown();
  void* tag = nullptr;
  bool ok = false;
  while (completionQueue->Next(&tag, &ok)) {
  }
}

std::shared_ptr<const AmbrelClientImpl::Stubs> AmbrelClientImpl::stubs() {
  std::call_once(channelStart, [this] {
    holdGrpcForTheProcess();
    completionQueue = std::make_unique<grpc::CompletionQueue>();
    resetChannel();
  });
  return startedStubs();
}

std::shared_ptr<const AmbrelClientImpl::Stubs> AmbrelClientImpl::startedStubs() const {
  const std::lock_guard lock(stubsMutex);
  return currentStubs;
}

void AmbrelClientImpl::resetChannel() {
  auto made = std::make_shared<Stubs>();
  made->channel = grpc::CreateChannel(options.target, grpc::InsecureChannelCredentials());
  made->state = pb::ApplicationStateAPI::NewStub(made->channel);
  made->imports = pb::ImportAPI::NewStub(made->channel);
  made->packages = pb::PackagesAPI::NewStub(made->channel);
  made->paths = pb::PathAPI::NewStub(made->channel);
  // Starts connecting.
  made->channel->GetState(true);
  // Calls in flight on other threads keep the old set.
  const std::lock_guard lock(stubsMutex);
  currentStubs = std::move(made);
}

bool AmbrelClientImpl::stopRequested() const { return stopping; }

bool AmbrelClientImpl::waitForStop(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(stopMutex);
  return stopSignal.wait_until(lock, deadline, [this] { return stopping.load(); });
}

void AmbrelClientImpl::setDeadline(grpc::ClientContext& context) const {
  context.set_deadline(std::chrono::system_clock::now() + options.callDeadline);
}

void AmbrelClientImpl::makeCachedCallContext(grpc::ClientContext& context) const {
  setDeadline(context);
  context.AddMetadata("x-cache", "true");
}

QByteArray AmbrelClientImpl::currentImporterName() const {
  const std::lock_guard lock(importerMutex);
  return importerName.toUtf8();
}

void AmbrelClientImpl::connectionLoop() {
  // Waiting for the service's process, unless a call of the program's own
  // has started the channel. The service seldom starts after the program,
  // so each look through the process list waits twice as long as the one
  // before, up to half a minute.
  auto processWait = options.connectAttempt;
  while (!startedStubs() && !isAmbrelServiceRunning()) {
    if (waitForStop(std::chrono::steady_clock::now() + processWait) || stopRequested()) return;
    processWait = std::min(processWait * 2, std::chrono::milliseconds(30000));
  }
  while (!stopRequested()) {
    // Waiting for the channel.
    int attempts = 0;
    int warnings = 0;
    for (;;) {
      const std::shared_ptr<const Stubs> set = stubs();
      const auto attemptEnd = std::chrono::steady_clock::now() + options.connectAttempt;
      const auto deadline = std::chrono::system_clock::now() + options.connectAttempt;
      // A loopback connection is made or refused within moments; only that
      // is waited for on the channel. The channel's own backoff spaces its
      // reconnections; the rest of the attempt waits on the stop request,
      // so that the program's exit does not wait out the attempt.
      grpc_connectivity_state state = set->channel->GetState(true);
      while ((state == GRPC_CHANNEL_IDLE || state == GRPC_CHANNEL_CONNECTING) &&
             set->channel->WaitForStateChange(state, deadline))
        state = set->channel->GetState(true);
      if (state == GRPC_CHANNEL_READY) break;
      if (waitForStop(attemptEnd) || stopRequested()) return;
      if (++attempts % 10 == 0) {
        // Without the service's process there is nothing to report: a
        // machine without the asset library stays quiet.
        if (warnings < 10 && isAmbrelServiceRunning())
          kldx::logWarning("warning: Ambrel thread can't establish connection to service. Retrying...");
        ++warnings;
      }
    }
    if (stopRequested()) return;
    if (!describeService()) return;
    streamEvents();
    if (stopRequested()) return;
    kldx::logWarning("warning: Ambrel RPC channel closed. Retrying connection...");
    resetChannel();
  }
}

bool AmbrelClientImpl::describeService() {
  grpc::ClientContext context;
  setDeadline(context);
  {
    const std::lock_guard lock(loopCallMutex);
    if (stopping) return false;
    loopCall = &context;
  }
  pb::GetApplicationStateResponse response;
  const grpc::Status status = stubs()->state->GetApplicationState(&context, {}, &response);
  {
    const std::lock_guard lock(loopCallMutex);
    loopCall = nullptr;
  }
  if (stopRequested()) return false;
  // A failed description does not keep the streams from starting.
  if (!logAmbrelRpcError(status, "GetApplicationState")) return true;
  const pb::ApplicationState& state = response.current_state();
  const char* running = "unknown";
  switch (state.running_state_info().running_state()) {
    case pb::RunningStateInfo::RUNNING_STATE_INITIALIZING: running = "initializing"; break;
    case pb::RunningStateInfo::RUNNING_STATE_RUNNING: running = "running"; break;
    case pb::RunningStateInfo::RUNNING_STATE_STOPPING: running = "stopping"; break;
    default: break;
  }
  const pb::VersionInfo& version = state.version_info();
  const pb::ConfigurationInfo& configuration = state.configuration_info();
  kldx::logInfo("Connected to local Ambrel service:");
  kldx::logInfo("  state:     %s", running);
  kldx::logInfo("  services:  %s", state.connection_info().online() ? "online" : "offline");
  kldx::logInfo("  version:   %s build %s (latest is %s)", version.current_version().c_str(),
                version.build_number().c_str(), version.latest_version().c_str());
  kldx::logInfo("  frontend:  %s", configuration.frontend_url().c_str());
  kldx::logInfo("  backend:   %s", configuration.backend_url().c_str());
  kldx::logInfo("  workdir:   %s", configuration.working_directory().c_str());
  kldx::logInfo("  logdir:    %s", configuration.log_file_directory().c_str());
  if (version.current_version().rfind("2020", 0) == 0) {
    kldx::logWarning(
        "Warning: Disabling incompatible Ambrel Beta. Uninstall manually and install the latest version of Ambrel.");
    return false;
  }
  return true;
}

void AmbrelClientImpl::streamEvents() {
  const std::shared_ptr<const Stubs> set = stubs();
  pb::WaitForImportRequest importRequest;
  pb::ImporterInfo& importer = *importRequest.mutable_importer();
  importer.set_name(currentImporterName().toStdString());
  importer.set_importer_id(importerId.toStdString());
  importer.set_process_id(processId);
  for (pb::SoftwareInfo* software : {importRequest.mutable_plugin(), importRequest.mutable_host()}) {
    software->set_name("Pellorn");
    software->set_version(programVersion().toStdString());
  }
  importRequest.mutable_supported_import_options()->set_triplanar_mapping(true);
  importRequest.mutable_supported_import_options()->set_real_world_scale(false);
  pb::SupportedFeatures& features = *importRequest.mutable_supported_features();
  features.set_materials(true);
  features.set_decals(true);
  features.set_ies_lights(true);
  features.set_custom_assets(customAssetsSupported());
  features.mutable_multiple_import()->set_models(true);
  features.mutable_multiple_import()->set_materials(true);
  features.mutable_animation();
  const pb::WaitForAvailabilityStatusChangeRequest availabilityRequest;

  Stream<pb::WaitForImportResponse> importStream(0x100, "AsyncWaitForImport response");
  Stream<pb::WaitForAvailabilityStatusChangeResponse> availabilityStream(0x200,
                                                                         "AsyncWaitForAvailabilityStatusChange response");
  bool failed = set->channel->GetState(true) == GRPC_CHANNEL_SHUTDOWN;

  // One event of a stream: the next step of its call. While `draining`,
  // every call goes straight to its final status.
  const auto advance = [&failed](auto& stream, void* tag, bool ok, bool draining, auto&& handle) {
    stream.outstanding = false;
    if (tag == stream.tag(stream.Finished)) {
      stream.reader.reset();
      stream.context.reset();
      stream.finishing = false;
      if (draining) return;
      if (!logAmbrelRpcError(stream.status, stream.rpc))
        failed = true;
      else
        stream.ended = true;
      return;
    }
    if (tag == stream.tag(stream.Read) && ok && !draining) handle(stream.response);
    if (ok && !draining) {
      stream.reader->Read(&stream.response, stream.tag(stream.Read));
      stream.outstanding = true;
    } else {
      // The stream has no more messages (or is being dropped): its status.
      stream.finish();
    }
  };
  const auto dispatch = [&](void* tag, bool ok, bool draining) {
    if (importStream.owns(tag)) {
      advance(importStream, tag, ok, draining, [this](const auto& message) { onImportRequested(message); });
    } else if (availabilityStream.owns(tag)) {
      advance(availabilityStream, tag, ok, draining, [this](const auto& message) { onAvailabilityChanged(message); });
    } else {
      kldx::logError("Ambrel RPC unexpected tag: %p", tag);
    }
  };

  while (!failed && !stopRequested()) {
    if (!importStream.reader && !importStream.ended) {
      auto context = std::make_unique<grpc::ClientContext>();
      auto call = set->imports->PrepareAsyncWaitForImport(context.get(), importRequest, completionQueue.get());
      importStream.start(std::move(call), std::move(context));
    }
    if (!availabilityStream.reader && !availabilityStream.ended) {
      auto context = std::make_unique<grpc::ClientContext>();
      auto call = set->packages->PrepareAsyncWaitForAvailabilityStatusChange(context.get(), availabilityRequest,
                                                                             completionQueue.get());
      availabilityStream.start(std::move(call), std::move(context));
    }
    void* tag = nullptr;
    bool ok = false;
    const auto next = completionQueue->AsyncNext(&tag, &ok, std::chrono::system_clock::now() + options.queueWait);
    if (next == grpc::CompletionQueue::SHUTDOWN) break;
    if (next == grpc::CompletionQueue::GOT_EVENT) dispatch(tag, ok, false);
    if (set->channel->GetState(true) == GRPC_CHANNEL_SHUTDOWN) failed = true;
  }

  // Reconnecting or stopping: both calls are cancelled and every operation
  // outstanding on them is waited for before the calls go.
  importStream.cancel();
  availabilityStream.cancel();
  while (!importStream.idle() || !availabilityStream.idle()) {
    void* tag = nullptr;
    bool ok = false;
    if (!completionQueue->Next(&tag, &ok)) break;
    dispatch(tag, ok, true);
  }
  importStream.discard();
  availabilityStream.discard();
}

void AmbrelClientImpl::onImportRequested(const pb::WaitForImportResponse& response) {
  const std::string& packageId =
      response.packages_size() > 0 ? response.packages(0).package_id() : response.package_id();
  if (response.importer().process_id() != processId) return;
  if (QUuid::fromString(QString::fromStdString(packageId)).isNull()) return;
  {
    // The echo of an import the program asked for.
    const std::lock_guard lock(echoMutex);
    if (!pendingPackageId.isEmpty() && pendingPackageId == QByteArray::fromStdString(packageId) &&
        std::chrono::steady_clock::now() - pendingSince <= options.echoWindow) {
      pendingPackageId.clear();
      importPending = false;
      return;
    }
  }
  QList<AmbrelImportUserParameters> packages;
  const bool triplanar = response.options().triplanar_mapping();
  const bool realWorld = response.options().real_world_scale();
  if (!response.package_id().empty()) {
    packages.push_back({QString::fromStdString(response.package_id()), 0, triplanar, realWorld});
  } else {
    for (const pb::PackageIdentity& identity : response.packages())
      packages.push_back({QString::fromStdString(identity.package_id()), 0, triplanar, realWorld});
  }
  Q_EMIT requestImport(packages);
}

bool isAmbrelServiceRunning() {
  const QDir processes(QStringLiteral("/proc"));
  for (const QString& entry : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile name(processes.filePath(entry + QStringLiteral("/comm")));
    if (name.open(QIODevice::ReadOnly) &&
        QString::fromUtf8(name.readAll()).trimmed().compare(QLatin1String("ambrel_service"), Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

bool AmbrelClientImpl::connectionErrorText(int timeoutMs) {
  const std::shared_ptr<const Stubs> set = startedStubs();
  const bool readyNow = set && set->channel->GetState(false) == GRPC_CHANNEL_READY;
  if (readyNow || timeoutMs < 0) return readyNow;
  // Without the service's process only a connection already made counts.
  if (!isAmbrelServiceRunning()) {
    kldx::logError("Ambrel error: AmbrelService is not online");
    return false;
  }
  const bool ready =
      stubs()->channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::milliseconds(timeoutMs));
  if (!ready) kldx::logError("Ambrel error: AmbrelService is online but failed to connect");
  return ready;
}

bool AmbrelClientImpl::serviceRunning() const {
  const std::shared_ptr<const Stubs> set = startedStubs();
  return (set && set->channel->GetState(false) == GRPC_CHANNEL_READY) || isAmbrelServiceRunning();
}

void AmbrelClientImpl::updateImporter(const QString& name) {
  {
    const std::lock_guard lock(importerMutex);
    importerName = name;
  }
  // Unconnected, the name reaches the service with the import stream's
  // request once the service answers.
  const std::shared_ptr<const Stubs> set = startedStubs();
  if (!set || set->channel->GetState(false) != GRPC_CHANNEL_READY) return;
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + options.importerDeadline);
  pb::UpdateImporterRequest request;
  request.set_id(importerId.toStdString());
  request.set_name(name.toUtf8().toStdString());
  pb::UpdateImporterResponse response;
  logAmbrelRpcError(set->imports->UpdateImporter(&context, request, &response), "UpdateImporter");
}

namespace {

// "host:port" of a gRPC target (the port 0 when it has none).
std::pair<QString, int> targetHostPort(const std::string& target) {
  const QString text = QString::fromStdString(target);
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  if (colon < 0) return {text, 0};
  return {text.left(colon), text.mid(colon + 1).toInt()};
}

QUrl serviceUrl(const std::string& target, const QString& scheme, int portOffset, const QByteArray& importerId) {
  QUrl url;
  url.setScheme(scheme);
  url.setHost(QStringLiteral("localhost"));
  url.setPort(targetHostPort(target).second + portOffset);
  url.setPath(QStringLiteral("/"));
  url.setQuery(QStringLiteral("utm_campaign=ambrel&utm_source=Pellorn+%1.%2.%3&utm_medium=Pellorn+%1.%2.%3&importer_id=%4")
                   .arg(versionMajor)
                   .arg(versionMinor)
                   .arg(versionPatch)
                   .arg(QString::fromLatin1(importerId)));
  return url;
}

}  // namespace

QUrl AmbrelClientImpl::serviceHttpUrl() const { return serviceUrl(options.target, QStringLiteral("http"), 0, importerId); }

QUrl AmbrelClientImpl::serviceHttpsUrl() const {
  return serviceUrl(options.target, QStringLiteral("https"), 1, importerId);
}

bool AmbrelClientImpl::userInfo(QString& loginUrl) {
  QUrl address = options.userInfoUrl;
  if (address.isEmpty()) {
    const auto [host, port] = targetHostPort(options.target);
    address = QUrl(QStringLiteral("http://%1:%2/api/v1/userinfo").arg(host).arg(port));
  }
  QNetworkReply* reply = networkManager.get(QNetworkRequest(address));
  // The answer is a sign-in address at most: a larger body stops being
  // read and runs into the timeout instead of filling memory.
  constexpr qint64 kUserInfoBytes = 64 * 1024;
  reply->setReadBufferSize(kUserInfoBytes);
  QElapsedTimer waited;
  waited.start();
  while (!reply->isFinished() && waited.elapsed() < options.userInfoTimeout.count()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bool signedIn = false;
  if (reply->isFinished()) {
    signedIn = reply->error() == QNetworkReply::NoError;
    if (!signedIn && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 401) {
      // Only a page over https on one of the configured sign-in hosts is
      // offered to the user.
      const QString text = QString::fromUtf8(reply->readAll()).trimmed();
      const QUrl page(text, QUrl::StrictMode);
      if (page.isValid() && page.scheme() == QLatin1String("https") && page.userInfo().isEmpty() &&
          options.loginHosts.contains(page.host(), Qt::CaseInsensitive))
        loginUrl = page.toString();
    }
  } else {
    reply->abort();
  }
  reply->deleteLater();
  return signedIn;
}
