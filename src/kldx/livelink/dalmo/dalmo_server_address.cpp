/*
 * Takes session addresses apart, builds the connect query and picks the TLS mode, all by text
 * alone without resolving a host name. A join URL goes through two functions: "host:5000/dalmo/42"
 * gives "42" from dalmoSessionIdOf, and "host" with port 5000 from parseDalmoServerAddress, which
 * ignores the path.
 */
#include "dalmo_server_address.h"

#include <arpa/inet.h>

#include <cctype>
#include <charconv>
#include <cstring>

#include "morvo_networking/ssl.h"

namespace kldx {

namespace {

// A whole decimal integer with an optional sign, without overflow.
std::optional<int32_t> wholeDecimal(std::string_view text) {
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '+' ||
                        text.front() == '-'))
    return std::nullopt;
  // std::from_chars takes a minus sign but no plus sign, so the plus is removed first.
  if (text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Requiring the end of the text rejects trailing characters, as in "80x".
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> dalmoSessionIdOf(std::string_view joinUrl) {
  const size_t at = joinUrl.find(kDalmoEndpoint);
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(joinUrl.substr(at + std::strlen(kDalmoEndpoint)));
}

std::optional<DalmoServerAddress> parseDalmoServerAddress(std::string_view address) {
  if (address.empty()) return std::nullopt;
  DalmoServerAddress parsed;
  const size_t colon = address.find(':');
  if (colon == std::string_view::npos) {
    parsed.host = std::string(address.substr(0, address.find('/')));
    return parsed;
  }
  parsed.host = std::string(address.substr(0, colon));
  const std::string_view rest = address.substr(colon + 1);
  // A port that is empty, not a number or too large for int32_t falls back to the default instead
  // of failing the address.
  parsed.port = wholeDecimal(rest.substr(0, rest.find('/'))).value_or(kDalmoDefaultPort);
  return parsed;
}

std::string dalmoConnectQuery(const std::string& sessionId, bool join, const std::string& instance) {
  std::string query;
  // Joining "42" with instance "x" gives "s=42;inst=x;protover=10"; a create without an instance
  // gives just "protover=10".
  if (join) query = "s=" + sessionId + ";";
  if (!instance.empty()) query += "inst=" + instance + ";";
  return query + "protover=" + std::to_string(kDalmoProtocolVersion);
}

bool isLoopbackHost(std::string_view host) {
  // Brackets, as around an IPv6 address in a URL, are removed because inet_pton does not accept
  // them.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost") return true;
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

uint32_t dalmoTlsFlagsFor(std::string_view host) {
  using Morvo::Networking::ClientSSLConfiguration;
  return isLoopbackHost(host) ? ClientSSLConfiguration::RemoteEither : ClientSSLConfiguration::RemoteTLS;
}

}  // namespace kldx
