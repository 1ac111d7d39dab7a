// Lines peers can cause: one a second per peer and kind and a few a second
// per kind over all peers, the rest counted in lines naming peer and kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kutils/reporting/peer_log_limit.h"

namespace {

using namespace std::chrono_literals;

struct Written {
  int level;
  std::string line;
  bool operator==(const Written& other) const { return level == other.level && line == other.line; }
};

class PeerLogLimitTest : public ::testing::Test {
 protected:
  KUtils::PeerLogLimit::Settings settings() const {
    KUtils::PeerLogLimit::Settings given;
    given.maxKeys = 3;
    return given;
  }
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + 1h;
  std::vector<Written> written;
  KUtils::PeerLogLimit limit{[this](int level, const std::string& line) { written.push_back({level, line}); },
                             settings(), [this] { return now; }};
};

TEST_F(PeerLogLimitTest, AFloodLeavesOneLineASecondAndItsCount) {
  for (int i = 0; i < 1000; ++i) limit.log("10.0.0.1", "status", 4, "status from 10.0.0.1");
  now += 500ms;
  limit.log("10.0.0.1", "status", 4, "status from 10.0.0.1");
  now += 600ms;
  limit.log("10.0.0.1", "status", 4, "status from 10.0.0.1");
  const std::vector<Written> expected{
      {4, "status from 10.0.0.1"}, {4, "... and 1000 more \"status\" lines from 10.0.0.1"}, {4, "status from 10.0.0.1"}};
  EXPECT_EQ(written, expected);
}

TEST_F(PeerLogLimitTest, PeersAndKindsAreLimitedApart) {
  limit.log("a", "refused", 2, "a refused");
  limit.log("a", "refused", 2, "a refused");
  limit.log("a", "closed", 2, "a closed");
  limit.log("b", "refused", 2, "b refused");
  const std::vector<Written> expected{{2, "a refused"}, {2, "a closed"}, {2, "b refused"}};
  EXPECT_EQ(written, expected);
}

// A peer that goes quiet still has its count reported, by a flush or by
// the next line of anyone.
TEST_F(PeerLogLimitTest, TheCountOfAPeerThatWentQuietIsReported) {
  for (int i = 0; i < 5; ++i) limit.log("a", "refused", 2, "a refused");
  limit.flush();
  EXPECT_EQ(written.size(), 1u);
  now += 1s;
  limit.flush();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1].line, "... and 4 more \"refused\" lines from a");
  for (int i = 0; i < 3; ++i) limit.log("a", "refused", 2, "a refused");
  now += 1s;
  limit.log("b", "refused", 2, "b refused");
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(written[3].line, "... and 2 more \"refused\" lines from a");
  EXPECT_EQ(written[4].line, "b refused");
}

// A finish reports what it held back before its interval has passed and
// forgets the peers: their next lines are written at once.
TEST_F(PeerLogLimitTest, AFinishReportsTheCountsAtOnceAndTheNextLinesAreWritten) {
  for (int i = 0; i < 3; ++i) limit.log("a", "started", 3, "a started");
  limit.log("b", "started", 3, "b started");
  limit.finish();
  limit.log("a", "started", 3, "a started");
  limit.log("b", "started", 3, "b started");
  const std::vector<Written> expected{{3, "a started"},
                                      {3, "b started"},
                                      {3, "... and 2 more \"started\" lines from a"},
                                      {3, "a started"},
                                      {3, "b started"}};
  EXPECT_EQ(written, expected);
}

// Peers beyond the table's size share one count, so a peer of many
// addresses cannot grow the table.
TEST_F(PeerLogLimitTest, PeersBeyondTheTableShareOneCount) {
  for (int i = 0; i < 100; ++i) limit.log(std::to_string(i), "refused", 4, "refused " + std::to_string(i));
  ASSERT_EQ(written.size(), 3u);
  now += 1s;
  limit.flush();
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[3], (Written{4, "... and 97 more \"refused\" lines from other peers"}));
}

// Many addresses sending the same kind of line are held to the kind's
// total a second, however many there are; every line is either written or
// counted once, and the count lines name the kind.
TEST(PeerLogLimit, ManyAddressesAreHeldToTheTotalOfTheirKind) {
  auto now = std::chrono::steady_clock::time_point() + 1h;
  std::vector<std::string> written;
  KUtils::PeerLogLimit::Settings settings;
  settings.linesPerKind = 5;
  KUtils::PeerLogLimit limit([&](int, const std::string& line) { written.push_back(line); }, settings,
                             [&] { return now; });
  uint64_t sent = 0;
  std::vector<size_t> perSecond;
  for (int second = 0; second < 4; ++second) {
    const size_t before = written.size();
    for (int repeat = 0; repeat < 3; ++repeat) {
      for (int host = 1; host <= 200; ++host) {
        const std::string peer = "127.0." + std::to_string(host / 100) + "." + std::to_string(host % 100) + ":4000";
        limit.log(peer, "refused", 2, "refused " + peer);
        limit.log(peer, "busy", 2, "busy " + peer);
        sent += 2;
      }
      now += 300ms;
    }
    now += 100ms;
    perSecond.push_back(written.size() - before);
  }
  limit.finish();
  uint64_t accounted = 0;
  for (const std::string& line : written) {
    if (line.rfind("... and ", 0) != 0) {
      ++accounted;
      continue;
    }
    EXPECT_TRUE(line.find(" more \"refused\" lines from ") != std::string::npos ||
                line.find(" more \"busy\" lines from ") != std::string::npos)
        << line;
    accounted += std::stoull(line.substr(8));
  }
  EXPECT_EQ(accounted, sent);
  // Two kinds, each at most five lines (counts included) and the count of
  // its other peers in a second.
  for (const size_t lines : perSecond) EXPECT_LE(lines, 2u * (5 + 1));
}

// A peer is its address: the ports of one address, and the addresses of
// one IPv6 /64 prefix, are one peer.
TEST(PeerLogLimit, APeerIsItsAddressAndAnIPv6PeerItsPrefix) {
  const struct {
    const char* given;
    const char* peer;
  } cases[] = {
      {"127.0.0.1:4000", "127.0.0.1"},
      {"127.0.0.1", "127.0.0.1"},
      {"[2001:db8:1:2:aa:bb:cc:dd]:80", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::7", "2001:db8:1:2::/64"},
      {"fe80::1%eth0", "fe80::/64"},
      {"[::ffff:10.0.0.5]:99", "10.0.0.5"},
      {"an unknown peer", "an unknown peer"},
  };
  for (const auto& c : cases) EXPECT_EQ(KUtils::PeerLogLimit::peerOf(c.given), c.peer) << c.given;

  auto now = std::chrono::steady_clock::time_point() + 1h;
  std::vector<std::string> written;
  KUtils::PeerLogLimit limit([&](int, const std::string& line) { written.push_back(line); }, {}, [&] { return now; });
  for (int host = 1; host <= 50; ++host) {
    limit.log("[2001:db8::" + std::to_string(host) + "]:80", "refused", 2, "refused");
    limit.log("127.0.0.9:" + std::to_string(1000 + host), "refused", 2, "refused");
  }
  now += 1s;
  limit.flush();
  // The counts come in no set order.
  std::sort(written.begin(), written.end());
  const std::vector<std::string> expected{"... and 49 more \"refused\" lines from 127.0.0.9",
                                          "... and 49 more \"refused\" lines from 2001:db8::/64", "refused",
                                          "refused"};
  EXPECT_EQ(written, expected);
}

}  // namespace
