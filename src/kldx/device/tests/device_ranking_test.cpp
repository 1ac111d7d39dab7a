// The ranking of GPU candidates and the sort that decides equal ranks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kldx/device/device_ranking.h"

namespace {

// One candidate as the sort sees it. A listed value of -1 marks an adapter that is not listed, and
// values from 0 up are positions in the list.
struct RankedDevice {
  std::string name;
  int listed = -1;
  uint64_t memory = 0;

  // The large-table test below compares through this operator too, so it checks the order against
  // deviceRanksBefore itself.
  bool operator<(const RankedDevice& other) const {
    return kldx::deviceRanksBefore(listed, memory, other.listed, other.memory);
  }
};

std::vector<std::string> rankedNames(std::vector<RankedDevice> devices) {
  // Both bounds are inclusive, so one candidate gives the range 0 to 0. The vector came in by
  // value and the case tables stay unsorted.
  kldx::sortDeviceCandidates(devices, 0, static_cast<int>(devices.size()) - 1);
  std::vector<std::string> names;
  for (const RankedDevice& d : devices) names.push_back(d.name);
  return names;
}

constexpr uint64_t kRankGiB = 1ull << 30;

}  // namespace

TEST(DeviceRanking, RanksListedFirstThenByMemory) {
  struct RankingCase {
    const char* what;
    std::vector<RankedDevice> devices;
    std::vector<std::string> order;
  };
  // The sort is not stable: in the first case A and B tie and B comes out first. In the unsigned
  // case a signed comparison would read B as -1 and C as the lowest value, and give A, B, C.
  const std::vector<RankingCase> cases = {
      {"unlisted by memory; equal memory in the sort's order",
       {{"A", -1, 8 * kRankGiB}, {"B", -1, 8 * kRankGiB}, {"C", -1, 24 * kRankGiB}},
       {"C", "B", "A"}},
      {"the listed order, whatever the memory",
       {{"A", 1, 8 * kRankGiB}, {"B", 0, 4 * kRankGiB}, {"C", -1, 24 * kRankGiB}},
       {"B", "A", "C"}},
      {"a listed adapter before an unlisted one with more memory",
       {{"A", -1, 48 * kRankGiB}, {"B", 2, kRankGiB}},
       {"B", "A"}},
      {"memory compares unsigned over 64 bits",
       {{"A", -1, 1}, {"B", -1, ~uint64_t{0}}, {"C", -1, uint64_t{1} << 63}},
       {"B", "C", "A"}},
      {"one candidate", {{"A", -1, 0}}, {"A"}},
  };
  for (const RankingCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rankedNames(c.devices), c.order);
  }
}

TEST(DeviceRanking, SortsOnlyTheGivenRange) {
  std::vector<RankedDevice> devices = {{"A", -1, 1}, {"B", -1, 2}, {"C", -1, 3}, {"D", -1, 4}};
  // D has the most memory but lies outside the range 1 to 2, so only B and C change places.
  kldx::sortDeviceCandidates(devices, 1, 2);
  std::vector<std::string> names;
  for (const RankedDevice& d : devices) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "B", "D"}));
}

// Past ten candidates the sort partitions; every candidate must stay and the
// ranks must come out in order, with ties of memory and listed positions.
TEST(DeviceRanking, LargeTablesComeOutRanked) {
  for (int count : {11, 12, 25, 64}) {
    SCOPED_TRACE(count);
    std::vector<RankedDevice> devices;
    for (int i = 0; i < count; ++i) {
      // Every third candidate is listed, and positions may repeat: with 25 candidates, numbers 0
      // and 21 both get position 4.
      const int listed = i % 3 == 0 ? (count - i) % 7 : -1;
      devices.push_back({std::to_string(i), listed, static_cast<uint64_t>((i * 37) % 5) * kRankGiB});
    }
    std::vector<RankedDevice> sorted = devices;
    kldx::sortDeviceCandidates(sorted, 0, count - 1);
    // Equal neighbours pass, since neither ranks before the other.
    for (size_t i = 1; i < sorted.size(); ++i) EXPECT_FALSE(sorted[i] < sorted[i - 1]) << i;
    auto byName = [](const RankedDevice& a, const RankedDevice& b) { return a.name < b.name; };
    // Names are unique, so equal name lists after sorting show that no candidate was lost or
    // doubled.
    std::sort(devices.begin(), devices.end(), byName);
    std::sort(sorted.begin(), sorted.end(), byName);
    for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i].name, devices[i].name);
  }
}
