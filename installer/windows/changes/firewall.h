#pragma once
// Firewall exceptions of an installation. A user's installer cannot change
// the system firewall on Linux, so each operation records the rule it
// stands for in the installer log and succeeds; the installation log keeps
// its FIREWALL records and the uninstall replays them just the same.
// Results: 0 done, 1 firewall not reachable (a warning), 2 error.

#include <cstdint>
#include <string>

class PConsole;

struct FirewallPortRequest {
  static constexpr uint8_t kTcp = 1;
  static constexpr uint8_t kUdp = 2;
  int32_t port = 0;
  std::string name;  // the rule name
  uint8_t protocols = 0;
};

namespace Firewall {

int32_t addFirewallApplication(const char* path, const char* name, PConsole* log);
int32_t removeFirewallApplication(const char* path, PConsole* log);
// One rule per protocol: "<name> TCP" and "<name> UDP" for both, the name
// alone for one; 2 for no protocol.
int32_t addFirewallPorts(const FirewallPortRequest& request, PConsole* log);
// Replays a port undo entry: port, TAB, protocol list ("TCP;UDP"), TAB,
// rule name.
int32_t removeFirewallPort(const char* entry, PConsole* log);

}  // namespace Firewall
