/*
 * Keeps IPv4 and IPv6 addresses in one array of eight 16-bit words, and builds on it text
 * conversion, address lists, name lookup, interface listing and host:port splitting. IPv6 words
 * hold values in host order; an IPv4 address is tagged by two marker words, with its four bytes
 * behind them in network order, so isV4() must be tested before v4Bytes() is used. Lookup, peer
 * query and interface listing all convert through setFromSA(). Lookup and listing give empty
 * results when the passed Err already holds an error.
 */
#include "morvo_networking/address_and_port.h"

#include <arpa/inet.h>
#include <event2/util.h>
#include <evhtp/evhtp.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "morvo_networking/err.h"
#include "morvo_networking/networking_context.h"
#include "morvo_networking_private/address_private.h"

namespace Morvo::Networking {

namespace {

constexpr uint16_t kV4Marker0 = 0x6FFF;
constexpr uint16_t kV4Marker1 = 0xBFDA;
constexpr uint16_t kUnparsedMarker = 0xFFFF;
constexpr int kMaxLookupResults = 32;

const char* skipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

}  // namespace

IP::IP() { makeV4({0, 0, 0, 0}); }

IP::IP(const char* text) : IP() {
  if (!text) return;
  text = skipBlanks(text);
  if (std::strchr(text, ':') && std::strncmp(text, "ipv4:", 5) != 0) {
    // A failed setV6() leaves zero words, which would read as the address ::, so the failure is
    // marked here.
    if (!setV6(text)) makeUnparsed();
  } else {
    setV4(text);
  }
}

void IP::makeV4(const uint8_t (&bytes)[4]) {
  // Comparison covers all eight words, so the ones IPv4 does not use must be zero; this also
  // clears an unparsed mark.
  std::memset(m_words, 0, sizeof m_words);
  m_words[0] = kV4Marker0;
  m_words[1] = kV4Marker1;
  std::memcpy(&m_words[2], bytes, 4);
}

void IP::makeUnparsed() {
  makeV4({0, 0, 0, 0});
  m_words[4] = kUnparsedMarker;
}

// Word 4 is a mark only behind the IPv4 tags; in an IPv6 address it may be 0xFFFF as ordinary
// data.
bool IP::isValid() const { return !(isV4() && m_words[4] == kUnparsedMarker); }

mgbool IP::set(const char* text) {
  if (!text) return setV4(nullptr);
  text = skipBlanks(text);
  return std::strchr(text, ':') && std::strncmp(text, "ipv4:", 5) != 0 ? setV6(text) : setV4(text);
}

mgbool IP::setV4(const char* text) {
  uint8_t bytes[4] = {};
  if (text && std::strncmp(text, "ipv4:", 5) == 0) text += 5;
  if (!text || inet_pton(AF_INET, text, bytes) != 1) {
    makeUnparsed();
    return false;
  }
  makeV4({bytes[0], bytes[1], bytes[2], bytes[3]});
  return true;
}

mgbool IP::setV6(const char* text) {
  std::memset(m_words, 0, sizeof m_words);
  if (!text) return false;
  if (std::strncmp(text, "ipv6:", 5) == 0) text += 5;
  std::string address(text, strnlen(text, kTextSize));
  if (!address.empty() && address.front() == '[') {
    // Brackets must come as a pair: "[::1]" is parsed as "::1", a lone "[" fails.
    if (address.size() < 2 || address.back() != ']') return false;
    address = address.substr(1, address.size() - 2);
  }
  in6_addr parsed;
  if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
  // Network-order byte pairs become host-order values: 0x20, 0x01 give 0x2001 on any machine.
  for (int i = 0; i < 8; ++i)
    m_words[i] = static_cast<uint16_t>((parsed.s6_addr[2 * i] << 8) | parsed.s6_addr[2 * i + 1]);
  return true;
}

void IP::setFromInAddrV4(const in_addr& address) {
  uint8_t bytes[4];
  std::memcpy(bytes, &address.s_addr, 4);
  makeV4(bytes);
}

// Another family returns false and leaves the address as it was.
mgbool IP::setFromSA(const sockaddr* address) {
  if (!address) return false;
  if (address->sa_family == AF_INET) {
    setFromInAddrV4(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    return true;
  }
  if (address->sa_family == AF_INET6) {
    const auto& bytes = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
    for (int i = 0; i < 8; ++i) m_words[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    return true;
  }
  return false;
}

bool IP::isV4() const { return m_words[0] == kV4Marker0 && m_words[1] == kV4Marker1; }

const uint8_t* IP::v4Bytes() const { return reinterpret_cast<const uint8_t*>(&m_words[2]); }

bool IP::operator==(const IP& other) const { return std::memcmp(m_words, other.m_words, sizeof m_words) == 0; }

// `buffer` needs kTextSize bytes. Use the returned pointer, since a failed conversion returns a
// static empty string instead of the buffer.
const char* IP::toString(char* buffer) const {
  if (isV4()) {
    const uint8_t* b = v4Bytes();
    std::snprintf(buffer, kTextSize, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return buffer;
  }
  // IPv4-mapped addresses are written in dotted form here: words 6 and 7 of 0xC0A8 and 0x0105 give
  // ::ffff:192.168.1.5.
  const bool mapped = m_words[0] == 0 && m_words[1] == 0 && m_words[2] == 0 && m_words[3] == 0 && m_words[4] == 0 &&
                      m_words[5] == 0xFFFF;
  if (mapped) {
    std::snprintf(buffer, kTextSize, "::ffff:%u.%u.%u.%u", m_words[6] >> 8, m_words[6] & 0xFF, m_words[7] >> 8,
                  m_words[7] & 0xFF);
    return buffer;
  }
  in6_addr address;
  for (int i = 0; i < 8; ++i) {
    address.s6_addr[2 * i] = static_cast<uint8_t>(m_words[i] >> 8);
    address.s6_addr[2 * i + 1] = static_cast<uint8_t>(m_words[i]);
  }
  static const char empty[] = "";
  return inet_ntop(AF_INET6, &address, buffer, kTextSize) ? buffer : empty;
}

// --- lists --------------------------------------------------------------------

IPs::IPs(const IPs& other) : m_table(other.count() ? new KUtils::Table<IP>(*other.m_table) : nullptr) {}
IPs::~IPs() { delete m_table; }
// The table is allocated by the first append, so a null pointer stands for an empty list; indexing
// needs an entry to exist.
int IPs::count() const { return m_table ? m_table->count() : 0; }
const IP& IPs::operator[](int index) const { return (*m_table)[index]; }
void IPs::append(const IP& ip) {
  if (!m_table) m_table = new KUtils::Table<IP>;
  m_table->append(ip);
}

IPPortPairs::IPPortPairs(const IPPortPairs& other)
    : m_table(other.count() ? new KUtils::Table<IPPort>(*other.m_table) : nullptr) {}
IPPortPairs::~IPPortPairs() { delete m_table; }
IPPort& IPPortPairs::operator[](int index) { return (*m_table)[index]; }
const IPPort& IPPortPairs::operator[](int index) const { return (*m_table)[index]; }
int IPPortPairs::count() const { return m_table ? m_table->count() : 0; }
void IPPortPairs::set(int index, const IPPort& entry) {
  if (index >= 0 && index < count()) (*m_table)[index] = entry;
}
void IPPortPairs::resize(int newCount) {
  if (!m_table && newCount <= 0) return;
  if (!m_table) m_table = new KUtils::Table<IPPort>;
  const int old = m_table->count();
  m_table->setCount(newCount);
  // The table keeps elements beyond its count; new entries start afresh.
  for (int i = old; i < newCount; ++i) (*m_table)[i] = IPPort{};
}
void IPPortPairs::remove(int index) {
  if (index < 0 || index >= count()) return;
  // Later entries move down one place and keep their order: with four entries, removing index 1
  // moves 2 and 3 to 1 and 2 and leaves three.
  std::move(m_table->begin() + index + 1, m_table->end(), m_table->begin() + index);
  m_table->setCount(m_table->count() - 1);
}

// --- name resolution ----------------------------------------------------------

void setResolverError(Err& err, int code) {
  const char* text = evutil_gai_strerror(code);
  switch (code) {
    case EVUTIL_EAI_SOCKTYPE:
    case EVUTIL_EAI_FAMILY:
      MORVO_ERR(err, ErrResolveFamily, "evutil_getaddrinfo error %d: %s", code, text);
      break;
    case EVUTIL_EAI_NONAME:
      MORVO_ERR(err, ErrUnknownHost, "evutil_getaddrinfo error %d: %s", code, text);
      break;
    case EVUTIL_EAI_NODATA:
    case EAI_ADDRFAMILY:
      MORVO_ERR(err, ErrNoAddress, "evutil_getaddrinfo error %d: %s", code, text);
      break;
    case EVUTIL_EAI_AGAIN:
      MORVO_ERR(err, ErrResolveAgain, "evutil_getaddrinfo error %d: %s", code, text);
      break;
    default:
      MORVO_ERR(err, ErrResolveOther, "evutil_getaddrinfo error %d: %s - underlying error %d", code, text, errno);
      break;
  }
}

IPs NetworkingContext::DNSLookup(Err& err, const char* host, uint32_t flags) {
  IPs result;
  // Flag 1 limits the lookup to IPv4, flag 2 to IPv6. Both together, like a null host, give an
  // empty list without an error.
  if (err.hasError() || !host || (flags & 3) == 3) return result;
  evutil_addrinfo hints{};
  hints.ai_family = (flags & 1) ? AF_INET : (flags & 2) ? AF_INET6 : AF_UNSPEC;
  // Without a fixed socket type and protocol, getaddrinfo may list each address several times.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = EVUTIL_AI_ADDRCONFIG;
  evutil_addrinfo* found = nullptr;
  const int code = evutil_getaddrinfo(host, nullptr, &hints, &found);
  if (code != 0) {
    setResolverError(err, code);
    return result;
  }
  if (!found) {
    MORVO_ERR(err, ErrNoAddress, "No addresses returned for %s", host);
    return result;
  }
  KUtils::Table<IP> kept;
  for (const evutil_addrinfo* entry = found; entry && kept.count() < kMaxLookupResults; entry = entry->ai_next) {
    IP ip;
    if (!ip.setFromSA(entry->ai_addr)) continue;
    if (((flags & 1) && !ip.isV4()) || ((flags & 2) && ip.isV4())) continue;
    if (std::find(kept.begin(), kept.end(), ip) == kept.end()) kept.append(ip);
  }
  evutil_freeaddrinfo(found);
  for (const IP& ip : kept) result.append(ip);
  return result;
}

// Returns 0, or -1 for no connection, -2 for no socket, -3 for a failed getpeername() and -4 for
// an unsupported family; `address` changes only on 0.
int getConnectionPeerAddress(const evhtp_connection_t* connection, IP& address) {
  if (!connection) return -1;
  if (connection->sock < 0) return -2;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(connection->sock, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return -3;
  return address.setFromSA(reinterpret_cast<const sockaddr*>(&peer)) ? 0 : -4;
}

// --- interfaces ---------------------------------------------------------------

int32_t NetworkInterfaceInfo::likelihoodOf(const IP& address, const char* description) {
  const uint8_t* b = address.v4Bytes();
  const std::string text = description ? description : "";
  if (!address.isV4() || (b[0] == 127 && b[1] == 0 && b[2] == 0 && b[3] == 1) ||
      (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0))
    return address.isV4() ? 0 : 100;
  if (b[0] == 169 && b[1] == 254) return 1;
  if (b[0] == 192 && b[1] == 168) {
    if (text.size() > 31 && text.starts_with("VMware Virtual Ethernet Adapter")) return 20;
    if (text.size() > 11 && text.starts_with("TAP-Windows")) return 10;
    return 50;
  }
  return 100;
}

mgbool NetworkInterfaceInfo::listLocalInterfaces(Err& err, Array& array) {
  array.entries.clear();
  if (err.hasError()) return false;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return MORVO_ERR(err, ErrSystem, nullptr);
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // Interfaces may have no address; one with several IPv4 addresses yields one entry for each.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    NetworkInterfaceInfo info;
    info.address.setFromSA(entry->ifa_addr);
    if (entry->ifa_netmask) info.mask.setFromSA(entry->ifa_netmask);
    // The broadcast field shares storage with the point-to-point peer address on Linux, so the
    // flag must be tested first.
    if ((entry->ifa_flags & IFF_BROADCAST) && entry->ifa_broadaddr) info.broadcast.setFromSA(entry->ifa_broadaddr);
    info.interfaceIndex = ::if_nametoindex(entry->ifa_name);
    info.flags = Primary | ((entry->ifa_flags & IFF_RUNNING) ? 0u : uint32_t{Disconnected});
    info.description = KUtils::CharString(entry->ifa_name);
    info.likelihood = likelihoodOf(info.address, entry->ifa_name);
    array.entries.push_back(std::move(info));
  }
  ::freeifaddrs(list);
  return true;
}

// Ties go to the entry listed first; an empty list gives null. The pointer refers into `entries`
// and is void once that is cleared.
const NetworkInterfaceInfo* NetworkInterfaceInfo::Array::findLikelyRealPublicInterface() const {
  const NetworkInterfaceInfo* best = nullptr;
  for (const NetworkInterfaceInfo& entry : entries)
    if (!best || entry.likelihood > best->likelihood) best = &entry;
  return best;
}

// --- host and port ------------------------------------------------------------

mgbool parseServerWithPort(const char* text, const char* end, KUtils::CharString& host, int32_t& port) {
  host.clear();
  port = -1;
  if (!text || !*text || end == text) return false;
  const std::string copy = end ? std::string(text, static_cast<size_t>(end - text)) : std::string(text);
  std::string hostPart = copy;
  for (size_t i = copy.size(); i-- > 0;) {
    // A closing bracket ends the search, so colons inside the brackets are never taken for the
    // port separator.
    if (copy[i] == ']') break;
    if (copy[i] != ':') continue;
    const std::string digits = copy.substr(i + 1);
    char* stop = nullptr;
    errno = 0;
    const long value = digits.empty() ? 0 : std::strtol(digits.c_str(), &stop, 10);
    // strtol skips leading blanks and stops at the first non-digit, so both are tested; empty
    // digits are caught before `stop`, still null, is read.
    if (digits.empty() || *stop != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX ||
        std::isspace(static_cast<unsigned char>(digits[0])))
      return false;
    port = static_cast<int32_t>(value);
    hostPart = copy.substr(0, i);
    break;
  }
  if (hostPart.empty()) return false;
  if (hostPart.front() == '[') {
    // Rejects "[]" and any bracket between the outer pair.
    if (hostPart.size() <= 2 || hostPart.back() != ']' ||
        hostPart.find_first_of("[]", 1) != hostPart.size() - 1)
      return false;
  } else if (hostPart.back() == ']') {
    return false;
  }
  host = KUtils::CharString(hostPart.c_str());
  return true;
}

}  // namespace Morvo::Networking
