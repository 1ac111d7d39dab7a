#pragma once
// Address values (IPv4 and IPv6 in one 16-byte form), address lists, the
// host's IPv4 interfaces and the splitting of "host:port" texts.

#include <cstdint>
#include <vector>

#include <kutils/strings/charstring.h>
#include <kutils/storage/table.h>

#include "morvo_networking/export.h"

struct in_addr;
struct sockaddr;

namespace Morvo {
class Err;
}

namespace Morvo::Networking {

class MORVO_API IP {
 public:
  static constexpr int kTextSize = 50;

  // 0.0.0.0 in IPv4 form.
  IP();
  // Text with ":" is read as IPv6, any other as IPv4; a text that does not
  // parse gives 0.0.0.0 in IPv4 form.
  explicit IP(const char* text);

  mgbool set(const char* text);
  mgbool setV4(const char* text);
  mgbool setV6(const char* text);
  void setFromInAddrV4(const in_addr& address);
  mgbool setFromSA(const sockaddr* address);
  // buffer of at least kTextSize bytes
  const char* toString(char* buffer) const;

  bool isV4() const;
  // False for the value left by a text that did not parse (it reads as
  // 0.0.0.0 but is never taken for the broadcast address).
  bool isValid() const;
  // The four bytes of an IPv4-form value, in network order.
  const uint8_t* v4Bytes() const;
  bool operator==(const IP& other) const;

 private:
  void makeV4(const uint8_t (&bytes)[4]);
  void makeUnparsed();
  uint16_t m_words[8];
};

struct IPPort {
  IP address;
  int32_t port = -1;
};

// A list of addresses; empty lists hold no table.
class MORVO_API IPs {
 public:
  IPs() = default;
  IPs(const IPs& other);
  IPs& operator=(const IPs&) = delete;
  ~IPs();
  int count() const;
  const IP& operator[](int index) const;
  void append(const IP& ip);

 private:
  KUtils::Table<IP>* m_table = nullptr;
};

class MORVO_API IPPortPairs {
 public:
  IPPortPairs() = default;
  IPPortPairs(const IPPortPairs& other);
  IPPortPairs& operator=(const IPPortPairs&) = delete;
  ~IPPortPairs();
  IPPort& operator[](int index);
  const IPPort& operator[](int index) const;
  int count() const;
  void set(int index, const IPPort& entry);
  void resize(int count);
  void remove(int index);

 private:
  KUtils::Table<IPPort>* m_table = nullptr;
};

struct MORVO_API NetworkInterfaceInfo {
  enum Flags : uint32_t { Primary = 1, Dynamic = 2, Disconnected = 4 };

  IP address;
  IP mask;
  int32_t likelihood = 0;
  IP broadcast;
  uint32_t interfaceIndex = 0;
  uint32_t flags = 0;
  KUtils::CharString description;

  class MORVO_API Array {
   public:
    Array() = default;
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    ~Array() = default;
    const NetworkInterfaceInfo* findLikelyRealPublicInterface() const;
    int count() const { return static_cast<int>(entries.size()); }
    std::vector<NetworkInterfaceInfo> entries;
  };

  static mgbool listLocalInterfaces(Err& err, Array& array);
  // How likely an address with this adapter description is the host's real one.
  static int32_t likelihoodOf(const IP& address, const char* description);
};

MORVO_API mgbool parseServerWithPort(const char* text, const char* end, KUtils::CharString& host, int32_t& port);

}  // namespace Morvo::Networking
