#pragma once
// IPv4 addresses, socket addresses, peer ids and the texts of the network
// layer's result codes.

#include <netinet/in.h>

#include <cstdint>

namespace KeloDR {

// Peer ids: the UDP broadcast pseudo-peer, every peer, none.
inline constexpr uint64_t kBroadcastPeer = 0x0000000100000001ull;
inline constexpr uint64_t kAllPeers = ~0ull;
inline constexpr uint64_t kNoPeer = 0;

inline constexpr int kDefaultControlPort = 20204;
inline constexpr int kDefaultBroadcastPort = 20203;

// Result codes of the network layer; system errors are errno values.
enum NetResult : int {
  kNetOk = 0,
  kNetFailed = -1,
  kNetNoPeers = -2,
  kNetTimeout = -3,
  kNetConnectionTimeout = -65533,
  kNetConnectionOnTheWay = -65534,
  kNetInvalidSocket = -65535,
  kNetNoThread = -65536,
};

struct NetAddress {
  uint32_t octets[4] = {0, 0, 0, 0};

  static NetAddress fromSockAddr(const sockaddr_in& address);
  // Leaves the address unchanged when `text` is not a dotted IPv4 address.
  void fromString(const char* text);
  // "%u.%u.%u.%u" in the address's own buffer.
  const char* toString();
  // First octet in the highest byte.
  uint32_t toU32() const { return octets[0] << 24 | octets[1] << 16 | octets[2] << 8 | octets[3]; }
  bool isZero() const { return toU32() == 0; }

 private:
  char text_[20] = {};
};

sockaddr_in makeSockAddr(uint32_t o1, uint32_t o2, uint32_t o3, uint32_t o4, int port);
// 0, or EINVAL when `text` is not a dotted address; null means the any-address.
int makeSockAddrFromText(const char* text, int port, sockaddr_in& address);
// Strict dotted-quad parsing; false for anything else.
bool parseDottedAddress(const char* text, NetAddress& address);

// KELO_DR_CONTROLPORT, else 20204.
int GetControlPort();
// The broadcast target: the address the program set (its preference) when
// it is a dotted address, else KELO_DR_SUBNET when that is one, else
// 127.255.255.255, which reaches this machine only.
NetAddress broadcastAddress();
// Sets the program's announcement address (null or empty: none).
void setAnnouncementAddress(const char* address);
// The same for a given value of the variable (null: unset).
NetAddress broadcastAddressFrom(const char* subnet);

// Copies at most size - 1 characters of the code's text into `buffer`;
// returns 1 for the layer's own codes, else the system's text and 0.
int GetNetErrorText(int code, char* buffer, int size);

// Send and receive time-outs (the rest is skipped when the send time-out
// cannot be set), then the buffer sizes; zero values are not applied.
void setSocketOptions(int socket, int sendTimeoutMs, int receiveTimeoutMs, int sendBufferSize,
                      int receiveBufferSize);

}  // namespace KeloDR
