/*
 * Converts IPv4 addresses between text, octets and socket structures, and chooses where
 * announcements go. An address set by the program comes first, then the one in the environment,
 * then this machine's loopback broadcast. It also holds small helpers for the control port, error
 * texts and socket options.
 */
#include "kelo_dr1/net_address.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace KeloDR {

NetAddress NetAddress::fromSockAddr(const sockaddr_in& address) {
  const uint32_t host = ntohl(address.sin_addr.s_addr);
  NetAddress result;
  // Octet 0 is the highest byte in host order: 0x7F000001 gives 127, 0, 0, 1.
  for (int i = 0; i < 4; ++i) result.octets[i] = (host >> (24 - 8 * i)) & 0xFF;
  return result;
}

// Takes a full dotted quad only, so "127.1" fails. On failure, null included, address keeps its
// former octets.
bool parseDottedAddress(const char* text, NetAddress& address) {
  in_addr parsed;
  if (text == nullptr || inet_pton(AF_INET, text, &parsed) != 1) return false;
  sockaddr_in socketAddress{};
  socketAddress.sin_addr = parsed;
  const NetAddress result = NetAddress::fromSockAddr(socketAddress);
  std::memcpy(address.octets, result.octets, sizeof address.octets);
  return true;
}

void NetAddress::fromString(const char* text) { parseDottedAddress(text, *this); }

// The text lies in the object itself, so the pointer lasts only as long as the object and the next
// call overwrites it.
const char* NetAddress::toString() {
  std::snprintf(text_, sizeof text_, "%u.%u.%u.%u", octets[0] & 0xFF, octets[1] & 0xFF, octets[2] & 0xFF,
                octets[3] & 0xFF);
  return text_;
}

// Values are cut to their field: octet 256 becomes 0 and port 65537 becomes 1.
sockaddr_in makeSockAddr(uint32_t o1, uint32_t o2, uint32_t o3, uint32_t o4, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl((o1 & 0xFF) << 24 | (o2 & 0xFF) << 16 | (o3 & 0xFF) << 8 | (o4 & 0xFF));
  return address;
}

// Null text is not an error and uses the octets of a default NetAddress. Text that does not parse
// gives EINVAL and leaves address alone.
int makeSockAddrFromText(const char* text, int port, sockaddr_in& address) {
  NetAddress parsed;
  if (text != nullptr && !parseDottedAddress(text, parsed)) return EINVAL;
  address = makeSockAddr(parsed.octets[0], parsed.octets[1], parsed.octets[2], parsed.octets[3], port);
  return 0;
}

int GetControlPort() {
  const char* value = std::getenv("KELO_DR_CONTROLPORT");
  // The default applies only when the variable is unset; text without a leading number gives 0.
  return value != nullptr ? std::atoi(value) : kDefaultControlPort;
}

namespace {

// The program's own choice, set from its settings while announcing threads
// may run.
class AnnouncementAddress {
 public:
  void set(const char* address) {
    const std::lock_guard hold(mutex_);
    address_ = address != nullptr ? address : "";
  }
  // The text is parsed here and not in set(), so a bad address shows only as false, and
  // broadcastAddress() then turns to the environment.
  bool read(NetAddress& address) const {
    const std::lock_guard hold(mutex_);
    return parseDottedAddress(address_.c_str(), address);
  }

 private:
  mutable std::mutex mutex_;
  std::string address_;
};

AnnouncementAddress& announcementAddress() {
  // Built on first use, which C++ guarantees to happen once even with several threads.
  static AnnouncementAddress address;
  return address;
}

}  // namespace

void setAnnouncementAddress(const char* address) { announcementAddress().set(address); }

NetAddress broadcastAddress() {
  NetAddress address;
  if (announcementAddress().read(address)) return address;
  return broadcastAddressFrom(std::getenv("KELO_DR_SUBNET"));
}

NetAddress broadcastAddressFrom(const char* subnet) {
  NetAddress address;
  // Nothing leaves the machine unless the user names where it may go: the
  // default reaches the programs of this machine only.
  if (!parseDottedAddress(subnet, address)) {
    const uint32_t thisMachine[4] = {127, 255, 255, 255};
    std::memcpy(address.octets, thisMachine, sizeof address.octets);
  }
  return address;
}

// Returns 1 for the codes listed here and 0 for others, whose text comes from strerror(). Without
// a buffer it only tells whether the code is listed.
int GetNetErrorText(int code, char* buffer, int size) {
  const char* text = nullptr;
  switch (code) {
    case kNetOk: text = "No error"; break;
    case kNetConnectionTimeout: text = "Connection timeout"; break;
    case kNetConnectionOnTheWay: text = "Another connection on the way"; break;
    case kNetInvalidSocket: text = "Invalid socket"; break;
    case kNetNoThread: text = "Could not create thread"; break;
    default: break;
  }
  if (size <= 0 || buffer == nullptr) return text != nullptr ? 1 : 0;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", text != nullptr ? text : std::strerror(code));
  return text != nullptr ? 1 : 0;
}

// Zero leaves an option as the system set it. Timeouts are split into seconds and microseconds:
// 2500 ms becomes 2 and 500000.
void setSocketOptions(int socket, int sendTimeoutMs, int receiveTimeoutMs, int sendBufferSize,
                      int receiveBufferSize) {
  const auto toTimeval = [](int ms) { return timeval{ms / 1000, (ms % 1000) * 1000}; };
  if (sendTimeoutMs != 0) {
    const timeval timeout = toTimeval(sendTimeoutMs);
    if (setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) return;
  }
  if (receiveTimeoutMs != 0) {
    const timeval timeout = toTimeval(receiveTimeoutMs);
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  if (sendBufferSize != 0) setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBufferSize, sizeof sendBufferSize);
  if (receiveBufferSize != 0) {
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receiveBufferSize, sizeof receiveBufferSize);
  }
}

}  // namespace KeloDR
