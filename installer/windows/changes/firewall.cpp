#include "changes/firewall.h"

#include <cstdlib>
#include <cstring>

#include "console_log.h"

namespace Firewall {
namespace {

constexpr const char* kNotChanged = "recorded only, the system firewall is not changed";

void portLine(PConsole* log, const char* verb, const std::string& rule, int32_t port, int protocol) {
  if (log)
    log->print("Firewall: %s port rule \"%s\" (port %d, protocol %d): %s", verb, rule.c_str(), int(port), protocol,
               kNotChanged);
}

}  // namespace

int32_t addFirewallApplication(const char* path, const char* name, PConsole* log) {
  if (path == nullptr || name == nullptr) return 2;
  if (log) log->print("Firewall: add application rule \"%s\" for %s: %s", name, path, kNotChanged);
  return 0;
}

int32_t removeFirewallApplication(const char* path, PConsole* log) {
  if (path == nullptr) return 2;
  if (log) log->print("Firewall: remove application rule for %s: %s", path, kNotChanged);
  return 0;
}

int32_t addFirewallPorts(const FirewallPortRequest& request, PConsole* log) {
  const bool both = (request.protocols & FirewallPortRequest::kTcp) && (request.protocols & FirewallPortRequest::kUdp);
  int32_t result = 2;
  if (request.protocols & FirewallPortRequest::kTcp) {
    portLine(log, "add", both ? request.name + " TCP" : request.name, request.port, 6);
    result = 0;
  }
  if (request.protocols & FirewallPortRequest::kUdp) {
    portLine(log, "add", both ? request.name + " UDP" : request.name, request.port, 17);
    result = 0;
  }
  return result;
}

int32_t removeFirewallPort(const char* entry, PConsole* log) {
  if (entry == nullptr) return 2;
  const std::string text = entry;
  const size_t first = text.find('\t');
  const size_t second = first == std::string::npos ? std::string::npos : text.find('\t', first + 1);
  if (second == std::string::npos || second + 1 >= text.size()) {
    if (log) log->print("ERROR: (Firewall Port) Invalid firewall port action log entry: \"%s\"", entry);
    return 2;
  }
  const int32_t port = int32_t(std::atol(text.substr(0, first).c_str()));
  const std::string protocols = text.substr(first + 1, second - first - 1);
  const std::string name = text.substr(second + 1);
  bool tcp = false, udp = false;
  size_t start = 0;
  for (;;) {
    const size_t end = protocols.find(';', start);
    const std::string token = protocols.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (token == "TCP")
      tcp = true;
    else if (token == "UDP")
      udp = true;
    else if (!token.empty() && log)
      log->print("WARNING: Malformed action log entry for firewall port: \"%s\"", protocols.c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (tcp) portLine(log, "remove", name, port, 6);
  if (udp) portLine(log, "remove", name, port, 17);
  return tcp || udp ? 0 : 2;
}

}  // namespace Firewall
