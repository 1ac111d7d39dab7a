#include "morvo_networking/address_and_port.h"

#include <arpa/inet.h>
#include <event2/util.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "morvo_networking/err.h"
#include "morvo_networking/networking_context.h"
#include "morvo_networking_private/address_private.h"

namespace Morvo::Networking {
namespace testing {
// Kept outside the unnamed namespace, which would give it internal linkage and stop it from
// linking to the real function.
int peerAddressOfSocket(int socket, IP& address);
}
namespace {

std::string text(const IP& ip) {
  char buffer[IP::kTextSize];
  return ip.toString(buffer);
}

TEST(IP, ParsesAndPrintsBothFamilies) {
  struct Case {
    const char* in;
    const char* out;
    bool v4;
  } cases[] = {
      {"ipv4:10.0.0.1", "10.0.0.1", true},   {"  192.168.1.20", "192.168.1.20", true},
      {"10.0.0", "0.0.0.0", true},           {"[::1]", "::1", false},
      {"ipv6:::1", "::1", false},            {"[::1", "0.0.0.0", true},
      {"::ffff:1.2.3.4", "::ffff:1.2.3.4", false}, {"fe80::1:2", "fe80::1:2", false},
  };
  for (const Case& c : cases) {
    const IP ip(c.in);
    EXPECT_EQ(text(ip), c.out) << c.in;
    EXPECT_EQ(ip.isV4(), c.v4) << c.in;
  }
  EXPECT_FALSE(IP("::ffff:1.2.3.4") == IP("1.2.3.4"));
  IP v6;
  EXPECT_FALSE(v6.setV6("[::1"));
  EXPECT_FALSE(v6.isV4());
  EXPECT_EQ(text(v6), "::");
  EXPECT_FALSE(IP("10.0.0").isValid());
  EXPECT_TRUE(IP("0.0.0.0").isValid());
  IP v4;
  EXPECT_FALSE(v4.setV4("1.2.3.4 "));
  EXPECT_TRUE(v4.set("1.2.3.4"));
}

// A port of -1 with success means that none was given, while a colon without a complete number
// after it is an error. Brackets stay part of the host: "[::1]:443" gives "[::1]" and 443.
TEST(ParseServerWithPort, SplitsHostAndPort) {
  struct Case {
    const char* in;
    bool ok;
    const char* host;
    int32_t port;
  } cases[] = {
      {"example.org:8080", true, "example.org", 8080}, {"[::1]:443", true, "[::1]", 443},
      {"[::1]", true, "[::1]", -1},                    {"host:", false, nullptr, -1},
      {"host:80x", false, nullptr, -1},                {"host:-5", true, "host", -5},
      {"host", true, "host", -1},                      {"[]:1", false, nullptr, 1},
      {"h]:1", false, nullptr, 1},                     {"", false, nullptr, -1},
  };
  for (const Case& c : cases) {
    // No successful row expects these starting values, so an output left unwritten is noticed.
    KUtils::CharString host("stale");
    int32_t port = 99;
    EXPECT_EQ(static_cast<bool>(parseServerWithPort(c.in, nullptr, host, port)), c.ok) << c.in;
    // For failing rows only the return value is checked; their host and port columns are not
    // compared.
    if (c.ok) {
      EXPECT_STREQ(host.ptr(), c.host) << c.in;
      EXPECT_EQ(port, c.port) << c.in;
    }
  }
  const char* text = "server:81/rest";
  KUtils::CharString host;
  int32_t port = 0;
  // The second argument ends the input early: text + 9 lies just past "server:81", so "/rest" does
  // not spoil the port.
  EXPECT_TRUE(parseServerWithPort(text, text + 9, host, port));
  EXPECT_STREQ(host.ptr(), "server");
  EXPECT_EQ(port, 81);
}

TEST(IPPortPairs, ResizesRemovesAndCopies) {
  IPPortPairs pairs;
  EXPECT_EQ(pairs.count(), 0);
  pairs.resize(3);
  EXPECT_EQ(pairs[2].port, -1);
  EXPECT_EQ(text(pairs[2].address), "0.0.0.0");
  pairs.set(1, IPPort{IP("1.2.3.4"), 80});
  // An index of -1 removes nothing, so the count goes from 3 to 2 and the pair at index 1 keeps
  // its place.
  pairs.remove(-1);
  pairs.remove(2);
  EXPECT_EQ(pairs.count(), 2);
  IPPortPairs copy(pairs);
  EXPECT_EQ(copy[1].port, 80);
  EXPECT_EQ(IPPortPairs(IPPortPairs()).count(), 0);
}

TEST(NetworkInterfaceInfo, LikelihoodPrefersPublicAddresses) {
  NetworkInterfaceInfo::Array array;
  const std::pair<const char*, const char*> entries[] = {
      {"192.168.5.5", "VMware Virtual Ethernet Adapter for VMnet8"},
      {"127.0.0.1", "lo"},
      {"192.168.1.4", "eth1"},
      {"10.1.2.3", "eth0"},
      {"169.254.1.1", "eth2"},
      {"192.168.9.9", "TAP-Windows Adapter V9"},
  };
  const int32_t expected[] = {20, 0, 50, 100, 1, 10};
  for (size_t i = 0; i < std::size(entries); ++i) {
    NetworkInterfaceInfo info;
    info.address = IP(entries[i].first);
    info.likelihood = NetworkInterfaceInfo::likelihoodOf(info.address, entries[i].second);
    EXPECT_EQ(info.likelihood, expected[i]) << entries[i].first;
    array.entries.push_back(info);
  }
  ASSERT_NE(array.findLikelyRealPublicInterface(), nullptr);
  EXPECT_EQ(text(array.findLikelyRealPublicInterface()->address), "10.1.2.3");
  EXPECT_EQ(NetworkInterfaceInfo::Array().findLikelyRealPublicInterface(), nullptr);
}

TEST(NetworkInterfaceInfo, ListsTheLoopbackInterface) {
  NetworkInterfaceInfo::Array array;
  Err err;
  ASSERT_TRUE(NetworkInterfaceInfo::listLocalInterfaces(err, array));
  bool loopback = false;
  for (const auto& entry : array.entries)
    if (text(entry.address) == "127.0.0.1") loopback = entry.likelihood == 0 && entry.description.ptr();
  EXPECT_TRUE(loopback);
}

TEST(DNSLookup, FiltersByFamily) {
  Err err;
  const IPs v4 = NetworkingContext::DNSLookup(err, "localhost", 1);
  ASSERT_FALSE(err.hasError()) << err.getErrMsg();
  ASSERT_GE(v4.count(), 1);
  for (int i = 0; i < v4.count(); ++i) EXPECT_TRUE(v4[i].isV4());
  EXPECT_EQ(text(v4[0]), "127.0.0.1");
  // A family value of 3 and a null host both give an empty list without an error; the shared err
  // is still clear at the end.
  EXPECT_EQ(NetworkingContext::DNSLookup(err, "localhost", 3).count(), 0);
  EXPECT_EQ(NetworkingContext::DNSLookup(err, nullptr, 0).count(), 0);
  const IPs literal = NetworkingContext::DNSLookup(err, "127.0.0.2", 0);
  ASSERT_EQ(literal.count(), 1);
  EXPECT_EQ(text(literal[0]), "127.0.0.2");
  EXPECT_FALSE(err.hasError());
}

TEST(DNSLookup, ResolverErrorsMapToCodes) {
  struct Case {
    int code;
    int32_t expected;
  } cases[] = {{EVUTIL_EAI_SOCKTYPE, ErrResolveFamily}, {EVUTIL_EAI_FAMILY, ErrResolveFamily},
               {EVUTIL_EAI_NONAME, ErrUnknownHost},     {EVUTIL_EAI_NODATA, ErrNoAddress},
               {EVUTIL_EAI_AGAIN, ErrResolveAgain},     {EVUTIL_EAI_FAIL, ErrResolveOther}};
  for (const Case& c : cases) {
    Err err;
    setResolverError(err, c.code);
    EXPECT_EQ(err.getCode(), c.expected) << c.code;
    const std::string prefix = "evutil_getaddrinfo error " + std::to_string(c.code) + ": ";
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with the prefix.
    EXPECT_EQ(std::string(err.getErrMsg()).rfind(prefix, 0), 0u) << err.getErrMsg();
  }
  Err other;
  setResolverError(other, EVUTIL_EAI_FAIL);
  EXPECT_NE(std::string(other.getErrMsg()).find(" - underlying error "), std::string::npos);
}

TEST(PeerAddress, ReadsTheConnectionsPeer) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind picks a free one; getsockname then writes it back into address for
  // the connect.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  // This succeeds without an accept, because the kernel completes connections for a listening
  // socket by itself.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  IP peer;
  EXPECT_EQ(testing::peerAddressOfSocket(client, peer), 0);
  EXPECT_EQ(text(peer), "127.0.0.1");
  // Each failure has its own code: -2 for a bad descriptor, -3 for a valid socket without a peer,
  // -1 for a null connection.
  EXPECT_EQ(testing::peerAddressOfSocket(-1, peer), -2);
  EXPECT_EQ(testing::peerAddressOfSocket(listener, peer), -3);
  EXPECT_EQ(getConnectionPeerAddress(nullptr, peer), -1);
  ::close(client);
  ::close(listener);
}

}  // namespace
}  // namespace Morvo::Networking
