#pragma once
// Review-session addresses: a server address is a host, optionally with
// ":port", optionally followed by a path; a join URL is such an address
// followed by "/dalmo/" and the session id.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kldx {

inline constexpr int32_t kDalmoDefaultPort = 20720;
inline constexpr int32_t kDalmoProtocolVersion = 10;
inline constexpr const char* kDalmoEndpoint = "/dalmo/";

struct DalmoServerAddress {
  std::string host;
  int32_t port = kDalmoDefaultPort;
};

// The session id after the first "/dalmo/"; none when there is no such part.
std::optional<std::string> dalmoSessionIdOf(std::string_view joinUrl);
// None for an empty address.
std::optional<DalmoServerAddress> parseDalmoServerAddress(std::string_view address);
// Items joined by ";": "s" for a join, "inst" when given, "protover" last.
std::string dalmoConnectQuery(const std::string& sessionId, bool join, const std::string& instance);
// Whether the host names this machine's loopback interface.
bool isLoopbackHost(std::string_view host);
// The TLS configuration's remote type for a session server: TLS when the
// server offers it, plain HTTP otherwise, only on this machine; TLS always
// for any other host, so that no downgrade sends a scene in the clear.
uint32_t dalmoTlsFlagsFor(std::string_view host);

}  // namespace kldx
