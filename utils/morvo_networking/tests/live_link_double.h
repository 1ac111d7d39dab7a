#pragma once
// A stand-in of the live-link subsystem's server manager, as far as the pump
// endpoint "/dr2/livelink/" sees it: the connect callback that accepts one
// live-link session at a time and refuses every other request with the
// live-link subsystem's texts, status codes and log lines.

#include <atomic>
#include <functional>
#include <string>

#include "morvo_networking/pump.h"
#include "morvo_networking/pump_server.h"

namespace Morvo::Networking::testing {

class LiveLinkEndpointDouble {
 public:
  static constexpr int kProtocol = 200;

  using LogSink = std::function<void(const std::string& line)>;

  // Accepted sessions get these callbacks and this argument.
  LiveLinkEndpointDouble(const Morvo::Networking::PumpCallbacks& sessionCallbacks, void* sessionArgument, LogSink log);

  // The endpoint's connect callback; the endpoint's user data is the manager.
  static int onServiceRequest(Morvo::Networking::IncomingPumpConnectionRequest& request, void* userData,
                              Morvo::Networking::PumpCallbacks& callbacks, void*& callbackArgument);

  // The live-link session ended: a new one may start.
  void sessionEnded() { m_running = false; }
  bool running() const { return m_running.load(); }

 private:
  Morvo::Networking::PumpCallbacks m_sessionCallbacks;
  void* m_sessionArgument;
  LogSink m_log;
  std::atomic<bool> m_running{false};
};

// "%s", "%s via %s" or "<no client ip data>": the client as the logs name it.
std::string clientAddressText(const Morvo::Networking::IncomingPumpConnectionRequest& request);

}  // namespace Morvo::Networking::testing
