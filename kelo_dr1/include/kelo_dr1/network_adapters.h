#pragma once
// The machine's wired network adapters with their IPv4 and MAC addresses,
// so that the render client recognises announcements of its own machine
// whichever of its addresses they come from.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kutils/storage/table.h"

namespace KeloDR {

struct NetworkAdapterInfo {
  char caption[128] = {};
  uint32_t ipv4 = 0;  // first octet in the highest byte
  uint8_t mac[6] = {};
};

// One adapter as the system describes it, in the texts the filters and
// parsers read.
struct AdapterRecord {
  std::string caption;
  std::string manufacturer;
  std::string adapterType;
  std::string adapterTypeId;
  std::string macAddress;
  std::string ipAddresses;  // braced list, first address first: "{10.0.0.7, fe80::1}"
};

// Fills the records; false when the system cannot be asked.
using AdapterSource = std::function<bool(std::vector<AdapterRecord>&)>;

// Kept: not made by "Microsoft", and of type "Ethernet 802.3" or type id "0".
bool keepAdapter(const AdapterRecord& record);
// Six hexadecimal numbers at positions 0, 3, ..., 15; all zero when any is missing.
void parseMacAddress(const char* text, uint8_t mac[6]);
// The first address of a braced list, or 0.
uint32_t parseFirstIPv4(const char* text);
// The wired adapters of this machine: interfaces with a device behind them
// (/sys/class/net/<name>/device), their link type and MAC address from
// /sys/class/net, their IPv4 addresses from getifaddrs.
bool systemAdapterRecords(std::vector<AdapterRecord>& records);

class NetworkAdapterList {
 public:
  explicit NetworkAdapterList(AdapterSource source = systemAdapterRecords) : source_(std::move(source)) {}

  // The first adapter with this address (first octet highest), or -1. The
  // first call queries the system.
  int indexOfIP(uint32_t address);
  bool query();
  const KUtils::Table<NetworkAdapterInfo, 100>& adapters() const { return adapters_; }
  void setSource(AdapterSource source) {
    source_ = std::move(source);
    queried_ = false;
    adapters_.setCount(0);
  }

 private:
  AdapterSource source_;
  KUtils::Table<NetworkAdapterInfo, 100> adapters_;
  bool queried_ = false;
};

}  // namespace KeloDR
