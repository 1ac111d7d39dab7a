// Listing the machine's wired adapters through getifaddrs and /sys/class/net.

#include "kelo_dr1/network_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace KeloDR {
namespace {

std::string readLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

bool keepAdapter(const AdapterRecord& record) {
  return record.manufacturer != "Microsoft" && (record.adapterType == "Ethernet 802.3" || record.adapterTypeId == "0");
}

void parseMacAddress(const char* text, uint8_t mac[6]) {
  std::memset(mac, 0, 6);
  char copy[64] = {};
  std::snprintf(copy, sizeof copy, "%s", text != nullptr ? text : "");
  uint8_t parsed[6];
  for (int i = 0; i < 6; ++i) {
    unsigned value = 0;
    const size_t position = static_cast<size_t>(3 * i);
    if (position >= std::strlen(copy) || std::sscanf(copy + position, "%2x", &value) != 1) return;
    parsed[i] = static_cast<uint8_t>(value);
  }
  std::memcpy(mac, parsed, 6);
}

uint32_t parseFirstIPv4(const char* text) {
  int a = 0, b = 0, c = 0, d = 0;
  if (text == nullptr || std::sscanf(text, "{%d.%d.%d.%d", &a, &b, &c, &d) != 4) return 0;
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
         static_cast<uint32_t>(d);
}

bool systemAdapterRecords(std::vector<AdapterRecord>& records) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  std::map<std::string, std::vector<std::string>> addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    addresses[entry->ifa_name].push_back(text);
  }
  freeifaddrs(list);
  for (const auto& [name, ips] : addresses) {
    const std::string base = "/sys/class/net/" + name;
    std::error_code error;
    if (!std::filesystem::exists(base + "/device", error)) continue;
    AdapterRecord record;
    record.caption = name;
    record.manufacturer = readLine(base + "/device/vendor");
    const std::string type = readLine(base + "/type");
    // Link type 1 is Ethernet.
    record.adapterType = type == "1" ? "Ethernet 802.3" : "";
    record.adapterTypeId = type == "1" ? "0" : type;
    record.macAddress = readLine(base + "/address");
    record.ipAddresses = "{";
    for (size_t i = 0; i < ips.size(); ++i) record.ipAddresses += (i != 0 ? ", " : "") + ips[i];
    record.ipAddresses += "}";
    records.push_back(std::move(record));
  }
  return true;
}

bool NetworkAdapterList::query() {
  std::vector<AdapterRecord> records;
  if (!source_ || !source_(records)) return false;
  for (const AdapterRecord& record : records) {
    if (!keepAdapter(record)) continue;
    NetworkAdapterInfo info;
    std::snprintf(info.caption, sizeof info.caption, "%s", record.caption.c_str());
    parseMacAddress(record.macAddress.c_str(), info.mac);
    info.ipv4 = parseFirstIPv4(record.ipAddresses.c_str());
    adapters_.append(info);
  }
  return true;
}

int NetworkAdapterList::indexOfIP(uint32_t address) {
  if (!queried_) {
    queried_ = true;
    query();
  }
  for (int i = 0; i < adapters_.count(); ++i) {
    if (adapters_[i].ipv4 == address) return i;
  }
  return -1;
}

}  // namespace KeloDR
