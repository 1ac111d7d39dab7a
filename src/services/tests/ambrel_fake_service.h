#pragma once
// A scripted stand-in for the asset library's desktop service on a loopback
// port the system picks: unary answers from tables, the two server streams
// fed by the test, and a record of every request.

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "v1beta2/application_state_api.grpc.pb.h"
#include "v1beta2/import_api.grpc.pb.h"
#include "v1beta2/packages_api.grpc.pb.h"
#include "v1beta2/path_api.grpc.pb.h"

namespace ambrel_test {

namespace pb = content::v1beta2;

// Messages pushed to one server stream, or the status that ends it.
template <class Message>
class PushedStream {
 public:
  void push(const Message& message) {
    const std::lock_guard lock(mutex);
    queue.push_back(message);
    changed.notify_all();
  }
  void end(grpc::Status status) {
    const std::lock_guard lock(mutex);
    ending = std::move(status);
    changed.notify_all();
  }
  int calls() const {
    const std::lock_guard lock(mutex);
    return started;
  }

  // The handler of one call: writes what is pushed until the test ends the
  // stream or the client cancels.
  grpc::Status serve(grpc::ServerContext* context, grpc::ServerWriter<Message>* writer) {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    for (;;) {
      if (context->IsCancelled()) return grpc::Status::CANCELLED;
      if (ending) return *std::exchange(ending, std::nullopt);
      if (!queue.empty()) {
        const Message message = queue.front();
        queue.pop_front();
        lock.unlock();
        writer->Write(message);
        lock.lock();
        continue;
      }
      changed.wait_for(lock, std::chrono::milliseconds(20));
    }
  }
  // Waits until `count` calls have started.
  bool waitForCalls(int count, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return started >= count; });
  }

 private:
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<Message> queue;
  std::optional<grpc::Status> ending;
  int started = 0;
};

class FakeAmbrelService final : public pb::ApplicationStateAPI::Service,
                                public pb::ImportAPI::Service,
                                public pb::PackagesAPI::Service,
                                public pb::PathAPI::Service {
 public:
  // On `address`; the default takes a port the system gives. A port that
  // another listener holds is not shared: the service then does not listen.
  explicit FakeAmbrelService(const std::string& address = "127.0.0.1:0") {
    grpc::ServerBuilder builder;
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(static_cast<pb::ApplicationStateAPI::Service*>(this));
    builder.RegisterService(static_cast<pb::ImportAPI::Service*>(this));
    builder.RegisterService(static_cast<pb::PackagesAPI::Service*>(this));
    builder.RegisterService(static_cast<pb::PathAPI::Service*>(this));
    server = builder.BuildAndStart();
  }
  ~FakeAmbrelService() override {
    if (server) server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  }

  bool listening() const { return server != nullptr && port > 0; }
  std::string target() const { return "127.0.0.1:" + std::to_string(port); }

  grpc::Status GetApplicationState(grpc::ServerContext* context, const pb::GetApplicationStateRequest*,
                                   pb::GetApplicationStateResponse* response) override {
    std::chrono::milliseconds delay;
    {
      const std::lock_guard lock(mutex);
      ++stateCalls;
      delay = stateDelay;
      *response = state;
    }
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until && !context->IsCancelled())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return grpc::Status::OK;
  }

  grpc::Status Import(grpc::ServerContext*, const pb::ImportRequest* request, pb::ImportResponse*) override {
    const std::lock_guard lock(mutex);
    importCalls.push_back(*request);
    if (echoImports) {
      pb::WaitForImportResponse echo;
      *echo.mutable_importer() = request->importer();
      echo.set_package_id(request->package_id());
      imports.push(echo);
    }
    return grpc::Status::OK;
  }
  grpc::Status WaitForImport(grpc::ServerContext* context, const pb::WaitForImportRequest* request,
                             grpc::ServerWriter<pb::WaitForImportResponse>* writer) override {
    {
      const std::lock_guard lock(mutex);
      importListeners.push_back(*request);
    }
    return imports.serve(context, writer);
  }
  grpc::Status UpdateImporter(grpc::ServerContext*, const pb::UpdateImporterRequest* request,
                              pb::UpdateImporterResponse*) override {
    const std::lock_guard lock(mutex);
    importerNames.push_back(request->name());
    return grpc::Status::OK;
  }

  grpc::Status FindPackageById(grpc::ServerContext* context, const pb::FindPackageByIdRequest* request,
                               pb::FindPackageByIdResponse* response) override {
    const std::lock_guard lock(mutex);
    findCalls.push_back(*request);
    const auto cache = context->client_metadata().find("x-cache");
    cachedCalls += cache != context->client_metadata().end() && cache->second == "true";
    const auto found = packages.find(request->id());
    if (found == packages.end()) return {grpc::StatusCode::NOT_FOUND, "no such package"};
    *response->mutable_package() = found->second;
    return grpc::Status::OK;
  }
  grpc::Status FindPackageInfo(grpc::ServerContext*, const pb::FindPackageInfoRequest* request,
                               pb::FindPackageInfoResponse* response) override {
    const std::lock_guard lock(mutex);
    const auto found = infos.find({request->id(), request->type()});
    if (found != infos.end()) *response = found->second;
    return grpc::Status::OK;
  }
  grpc::Status FindAllRepresentations(grpc::ServerContext*, const pb::FindAllRepresentationsRequest* request,
                                      pb::FindAllRepresentationsResponse* response) override {
    const std::lock_guard lock(mutex);
    representationCalls.push_back(*request);
    const auto found = representations.find({request->package_id(), request->revision_number()});
    if (found != representations.end())
      for (const pb::Representation& representation : found->second) *response->add_representations() = representation;
    return grpc::Status::OK;
  }
  grpc::Status DownloadPackage(grpc::ServerContext*, const pb::DownloadPackageRequest* request,
                               pb::DownloadPackageResponse*) override {
    const std::lock_guard lock(mutex);
    downloadCalls.push_back(*request);
    if (failingDownloads.count(request->id())) return {grpc::StatusCode::UNAVAILABLE, "disk full"};
    return grpc::Status::OK;
  }
  grpc::Status WaitForAvailabilityStatusChange(
      grpc::ServerContext* context, const pb::WaitForAvailabilityStatusChangeRequest*,
      grpc::ServerWriter<pb::WaitForAvailabilityStatusChangeResponse>* writer) override {
    return availability.serve(context, writer);
  }
  grpc::Status ResolveFilePaths(grpc::ServerContext*, const pb::ResolveFilePathsRequest* request,
                                pb::ResolveFilePathsResponse* response) override {
    const std::lock_guard lock(mutex);
    resolveCalls.push_back(*request);
    for (const std::string& token : request->tokens()) {
      pb::FilePath& path = *response->add_paths();
      path.set_token(token);
      const auto found = paths.find(token);
      path.set_resolved(found != paths.end());
      if (found != paths.end()) path.set_absolute(found->second);
    }
    return grpc::Status::OK;
  }

  // A package with a name, tags and availability at `revision`.
  pb::Package& addPackage(const std::string& id, const std::string& name, uint32_t revision,
                          const std::vector<std::string>& tags = {},
                          pb::Package::PackageAvailabilityStatus availability =
                              pb::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT) {
    const std::lock_guard lock(mutex);
    pb::Package& package = packages[id];
    package.set_availability(availability);
    package.mutable_details()->set_name(name);
    package.mutable_details()->mutable_current_revision()->set_number(revision);
    for (const std::string& label : tags) package.mutable_details()->add_tags()->mutable_presentation()->set_label(label);
    return package;
  }

  PushedStream<pb::WaitForImportResponse> imports;
  PushedStream<pb::WaitForAvailabilityStatusChangeResponse> availability;

  mutable std::mutex mutex;
  pb::GetApplicationStateResponse state;
  std::chrono::milliseconds stateDelay{0};
  bool echoImports = true;
  std::map<std::string, pb::Package> packages;
  std::map<std::pair<std::string, int>, pb::FindPackageInfoResponse> infos;
  std::map<std::pair<std::string, uint32_t>, std::vector<pb::Representation>> representations;
  std::map<std::string, std::string> paths;
  std::set<std::string> failingDownloads;

  int stateCalls = 0;
  int cachedCalls = 0;
  std::vector<pb::ImportRequest> importCalls;
  std::vector<pb::WaitForImportRequest> importListeners;
  std::vector<std::string> importerNames;
  std::vector<pb::FindPackageByIdRequest> findCalls;
  std::vector<pb::FindAllRepresentationsRequest> representationCalls;
  std::vector<pb::DownloadPackageRequest> downloadCalls;
  std::vector<pb::ResolveFilePathsRequest> resolveCalls;

 private:
  int port = 0;
  std::unique_ptr<grpc::Server> server;
};

}  // namespace ambrel_test
