#include "morvo_networking/address_and_port.h"

#include <gtest/gtest.h>

#include "morvo_networking/err.h"
#include "morvo_networking/networking_context.h"

namespace Morvo::Networking {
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
    KUtils::CharString host("stale");
    int32_t port = 99;
    EXPECT_EQ(static_cast<bool>(parseServerWithPort(c.in, nullptr, host, port)), c.ok) << c.in;
    if (c.ok) {
      EXPECT_STREQ(host.ptr(), c.host) << c.in;
      EXPECT_EQ(port, c.port) << c.in;
    }
  }
  const char* text = "server:81/rest";
  KUtils::CharString host;
  int32_t port = 0;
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
  EXPECT_EQ(NetworkingContext::DNSLookup(err, "localhost", 3).count(), 0);
  EXPECT_EQ(NetworkingContext::DNSLookup(err, nullptr, 0).count(), 0);
  const IPs literal = NetworkingContext::DNSLookup(err, "127.0.0.2", 0);
  ASSERT_EQ(literal.count(), 1);
  EXPECT_EQ(text(literal[0]), "127.0.0.2");
  EXPECT_FALSE(err.hasError());
}

}  // namespace
}  // namespace Morvo::Networking
