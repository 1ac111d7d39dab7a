// Review-session addresses: server addresses, join URLs, the connection
// query and the remote type chosen for a server.

#include <gtest/gtest.h>

#include "kldx/livelink/dalmo/dalmo_server_address.h"
#include "morvo_networking/ssl.h"

namespace kldx {
namespace {

struct DalmoAddressCase {
  const char* address;
  // True in the rows whose address has a "/dalmo/" part. The query then carries "s=" even for an
  // empty id, as "h:1/dalmo/" shows.
  bool join;
  const char* instance;
  bool parses;
  const char* host;
  int32_t port;
  const char* sessionId;  // null: no "/dalmo/" part
  const char* query;
};

// A port counts when the whole text up to the slash or the end is a number that fits: "+7" gives
// 7, while "80x" and 99999999999 fall back to 20720. A path other than "/dalmo/" is ignored.
TEST(DalmoServerAddress, AddressesJoinUrlsAndQueries) {
  const DalmoAddressCase cases[] = {
      {"h:8080/dalmo/abc", true, "", true, "h", 8080, "abc", "s=abc;protover=10"},
      {"h", false, "", true, "h", 20720, nullptr, "protover=10"},
      {"h:xyz", false, "", true, "h", 20720, nullptr, "protover=10"},
      {"h:80x/dalmo/", true, "", true, "h", 20720, "", "s=;protover=10"},
      {"h:1/dalmo/", true, "", true, "h", 1, "", "s=;protover=10"},
      {"h/dalmo/id", true, "X", true, "h", 20720, "id", "s=id;inst=X;protover=10"},
      {"h:+7", false, "X", true, "h", 7, nullptr, "inst=X;protover=10"},
      {"h:99999999999", false, "", true, "h", 20720, nullptr, "protover=10"},
      {"host.example:443/some/path", false, "", true, "host.example", 443, nullptr, "protover=10"},
      {"", false, "", false, "", 0, nullptr, "protover=10"},
  };
  for (const DalmoAddressCase& c : cases) {
    SCOPED_TRACE(c.address);
    const std::optional<DalmoServerAddress> server = parseDalmoServerAddress(c.address);
    ASSERT_EQ(server.has_value(), c.parses);
    if (server) {
      EXPECT_EQ(server->host, c.host);
      EXPECT_EQ(server->port, c.port);
    }
    const std::optional<std::string> id = dalmoSessionIdOf(c.address);
    // Must be an ASSERT: going on with a null sessionId would compare a string with a null
    // pointer.
    ASSERT_EQ(id.has_value(), c.sessionId != nullptr);
    if (id) {
      EXPECT_EQ(*id, c.sessionId);
    }
    EXPECT_EQ(dalmoConnectQuery(id.value_or(""), c.join, c.instance), c.query);
  }
}

// The whole 127.x.x.x range counts as this machine, with or without brackets for "::1". The name
// has to match in full, so "localhost.evil" is remote, and so is an empty host. Remote hosts get
// the flag that demands TLS.
TEST(DalmoServerAddress, OnlyAServerOnThisMachineMayAnswerWithoutTls) {
  using Morvo::Networking::ClientSSLConfiguration;
  const std::pair<const char*, bool> hosts[] = {
      {"localhost", true},   {"127.0.0.1", true},   {"127.3.2.1", true},     {"::1", true},
      {"[::1]", true},       {"128.0.0.1", false},  {"10.0.0.1", false},     {"sessions.example", false},
      {"localhost.evil", false}, {"::2", false},    {"", false},
  };
  for (const auto& [host, loopback] : hosts) {
    SCOPED_TRACE(host);
    EXPECT_EQ(isLoopbackHost(host), loopback);
    EXPECT_EQ(dalmoTlsFlagsFor(host),
              loopback ? ClientSSLConfiguration::RemoteEither : ClientSSLConfiguration::RemoteTLS);
  }
}

}  // namespace
}  // namespace kldx
