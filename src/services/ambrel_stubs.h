#pragma once
// The asset-library client's channel and its four service stubs, replaced
// together when the connection thread reconnects.

#include <grpcpp/grpcpp.h>

#include <memory>

#include "services/ambrel_client_impl.h"
#include "v1beta2/application_state_api.grpc.pb.h"
#include "v1beta2/import_api.grpc.pb.h"
#include "v1beta2/packages_api.grpc.pb.h"
#include "v1beta2/path_api.grpc.pb.h"

struct AmbrelClientImpl::Stubs {
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<content::v1beta2::ApplicationStateAPI::Stub> state;
  std::unique_ptr<content::v1beta2::ImportAPI::Stub> imports;
  std::unique_ptr<content::v1beta2::PackagesAPI::Stub> packages;
  std::unique_ptr<content::v1beta2::PathAPI::Stub> paths;
};

// True for an OK status; otherwise logs the failed call under `rpc`.
bool logAmbrelRpcError(const grpc::Status& status, const char* rpc);
// The package kind its first known tag names.
int packageCategory(const content::v1beta2::Package::PackageDetails& details);
