// Kept apart from the test sources because libevhtp's regex header clashes
// with the test framework's.
#include "pump_endpoint_double.h"

#include <evhtp/evhtp.h>

#include <string>

#include "morvo_networking/err.h"
#include "morvo_networking_private/http_server_private.h"

namespace Morvo::Networking::testing {

namespace {

class PumpEndpointDouble final : public PumpEndpointBase {
 public:
  PumpEndpointDouble(const char* path, const PumpDoubleSettings* settings)
      : PumpEndpointBase(path, nullptr), m_settings(settings) {}

  // The length is tested first, so an empty path is refused without reading a character before its
  // start.
  mgbool validatePath(Err& err) override {
    const KUtils::CharString& path = getPath();
    if (path.length() > 0 && path.ptr()[path.length() - 1] == '/') return true;
    return MORVO_ERR(err, ErrInvalidArgument, "pump path must end with a slash");
  }
  bool acceptsSessions() const override { return m_settings->sessions; }
  bool serveDownstream(PumpRequest& request) override { return answer(request, "down"); }
  bool serveUpstream(PumpRequest& request) override { return answer(request, "up"); }
  bool answeredAtHead(evhtp_request*, std::string&) const override { return false; }

 private:
  // Answers with one line of text. False is returned before anything is written, which leaves the
  // reply to the server.
  bool answer(PumpRequest& request, const char* kind) const {
    if (!m_settings->served) return false;
    IncomingPumpConnectionRequest incoming(request);
    const char* s = incoming.getUrlParam("s");
    const char* flag = incoming.getUrlParam("flag");
    std::string reply = std::string(kind) + " " + incoming.getUrlExtensions().ptr();
    // Looks up "S" as well as "s", so the reply shows whether parameter names are matched by case.
    reply += std::string(" s=") + (s ? s : "null") + " S=" + (incoming.getUrlParam("S") ? "found" : "null");
    reply += std::string(" flag=") + (flag ? flag : "null");
    reply += std::string(" agent=") + incoming.requestHeaders().find("user-agent", -1).value;
    reply += " ssl=" + std::to_string(static_cast<bool>(incoming.isSsl()));
    reply += " load=" + std::to_string(request.worker->load());
    // The header passes through the Headers collection and is then copied to libevhtp by
    // enumeration, so a test sees both at work. The two ones passed to evhtp_header_new make it
    // copy key and value, which must outlast `incoming`.
    incoming.responseHeaders().setAndInspect("X-Pump", -1, kind, -1, false);
    for (Headers::const_iterator it = incoming.responseHeaders().enumerate(); it.index >= 0; it.next())
      evhtp_headers_add_header(request.request->headers_out, evhtp_header_new(it.keyName(), it.value, 1, 1));
    // The body has to be in buffer_out before evhtp_send_reply, which builds the response from it.
    evbuffer_add(request.request->buffer_out, reply.data(), reply.size());
    evhtp_send_reply(request.request, EVHTP_RES_OK);
    return true;
  }

  // Kept by pointer and read at each request, so a test can change the settings while the server
  // runs.
  const PumpDoubleSettings* m_settings;
};

}  // namespace

Endpoint* makePumpEndpointDouble(const char* path, const PumpDoubleSettings* settings) {
  return new PumpEndpointDouble(path, settings);
}

}  // namespace Morvo::Networking::testing
