#pragma once
// The pump endpoint of the HTTP server: a GET of "<path>downstream" asks for
// a new session, which the application accepts or refuses in its connect
// callback; an accepted session answers with a chunked response that carries
// every server-to-client chunk, and POSTs of "<path>upstream" carry the
// client's chunks.

#include <cstdint>
#include <memory>

#include <kutils/strings/charstring.h>

#include "morvo_networking/export.h"
#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/pump.h"
#include "morvo_networking_private/http_server_private.h"

namespace Morvo::Networking {

struct PumpEndpointSessions;

struct PumpEndpointCallbacks {
  int32_t structSize = sizeof(PumpEndpointCallbacks);
  // Fills the session's callbacks and their argument; 0 accepts, any other
  // value refuses and is sent as the HTTP status of the refusal.
  int (*connect)(IncomingPumpConnectionRequest& request, void* endpointUserData, PumpCallbacks& callbacks,
                 void*& callbackArgument) = nullptr;
};

class MORVO_API ServerPumpEndpoint final : public PumpEndpointBase {
 public:

  // Set `callbacks.connect` before the endpoint is added to a server.
  ServerPumpEndpoint(const KUtils::CharString& path, void* userData);
  ~ServerPumpEndpoint() override;

  mgbool validatePath(Err& err) override;
  bool acceptsSessions() const override { return callbacks.connect != nullptr; }
  bool serveDownstream(PumpRequest& request) override;
  bool serveUpstream(PumpRequest& request) override;
  bool answeredAtHead(evhtp_request* request, std::string& reason) const override;

  // The sessions whose connections are open.
  int sessionCount() const;

  PumpEndpointCallbacks callbacks;

 private:
  std::unique_ptr<PumpEndpointSessions> m_sessions;
};

}  // namespace Morvo::Networking
