#pragma once
// A pump endpoint for the server tests: it answers every pump request itself
// with a text that tells what the request looked like to a pump transport.

#include "morvo_networking/http_endpoint.h"

namespace Morvo::Networking::testing {

struct PumpDoubleSettings {
  // Whether downstream requests are taken (the connection callback is set).
  bool sessions = true;
  // False makes the endpoint refuse, so the server answers 500.
  bool served = true;
};

// Paths must end with a slash; the settings must outlive the endpoint.
Endpoint* makePumpEndpointDouble(const char* path, const PumpDoubleSettings* settings);

}  // namespace Morvo::Networking::testing
