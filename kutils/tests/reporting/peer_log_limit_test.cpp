// Lines a peer can cause: one a second per peer and kind, the rest counted
// in one line naming the peer.
#include <gtest/gtest.h>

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
      {4, "status from 10.0.0.1"}, {4, "... and 1000 more from 10.0.0.1"}, {4, "status from 10.0.0.1"}};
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
  EXPECT_EQ(written[1].line, "... and 4 more from a");
  for (int i = 0; i < 3; ++i) limit.log("a", "refused", 2, "a refused");
  now += 1s;
  limit.log("b", "refused", 2, "b refused");
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(written[3].line, "... and 2 more from a");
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
                                      {3, "... and 2 more from a"},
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
  EXPECT_EQ(written[3], (Written{4, "... and 97 more from other peers"}));
}

}  // namespace
