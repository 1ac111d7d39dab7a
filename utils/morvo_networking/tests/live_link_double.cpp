#include "live_link_double.h"

#include <cstdlib>
#include <cstring>

namespace Morvo::Networking::testing {

using Morvo::Networking::IncomingPumpConnectionRequest;
using Morvo::Networking::IP;
using Morvo::Networking::PumpCallbacks;

namespace {

constexpr int kRefused = 403;
constexpr int kBusy = 200;

std::string format(const char* pattern, const std::string& value) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, value.c_str());
  return text;
}

}  // namespace

LiveLinkEndpointDouble::LiveLinkEndpointDouble(const PumpCallbacks& sessionCallbacks, void* sessionArgument, LogSink log)
    : m_sessionCallbacks(sessionCallbacks), m_sessionArgument(sessionArgument), m_log(std::move(log)) {}

std::string clientAddressText(const IncomingPumpConnectionRequest& request) {
  IP client;
  IP proxy;
  char clientText[IP::kTextSize];
  char proxyText[IP::kTextSize];
  switch (request.getOriginatingClientIP(client, proxy)) {
    case IncomingPumpConnectionRequest::GCIP_Direct:
      return client.toString(clientText);
    case IncomingPumpConnectionRequest::GCIP_Forwarded:
      return std::string(client.toString(clientText)) + " via " + proxy.toString(proxyText);
    default:
      return "<no client ip data>";
  }
}

int LiveLinkEndpointDouble::onServiceRequest(IncomingPumpConnectionRequest& request, void* userData,
                                       PumpCallbacks& callbacks, void*& callbackArgument) {
  auto& self = *static_cast<LiveLinkEndpointDouble*>(userData);
  const char* service = request.getUrlParam("service");
  const char* proto = request.getUrlParam("proto");
  const std::string client = clientAddressText(request);
  if (!service || !proto) {
    self.m_log(format("Refusing service to %s, the service or protocol parameter is missing", client));
    return kRefused;
  }
  const int version = std::atoi(proto);
  if (version != kProtocol) {
    request.setRefuseMessage("client requested DR protocol v%d, we support v%d", version, kProtocol);
    self.m_log(format("Refusing service to %s, ", client) + request.getRefuseMessage().ptr());
    return kRefused;
  }
  if (std::strcmp(service, "livelink") != 0) {
    request.setRefuseMessage("you asked for a \"%s\", but we are running a different type a of service", service);
    self.m_log(format("Refusing service to %s, ", client) + request.getRefuseMessage().ptr());
    return kRefused;
  }
  bool idle = false;
  if (!self.m_running.compare_exchange_strong(idle, true)) {
    request.setRefuseMessage("MGR_REJECTED_BECAUSE_BUSY");
    self.m_log(format("[%s] denied service because we were busy", client));
    return kBusy;
  }
  callbacks = self.m_sessionCallbacks;
  callbackArgument = self.m_sessionArgument;
  return 0;
}

}  // namespace Morvo::Networking::testing
