/*
 * Checks how CPU lists and NUMA node directories are read and turned into topology entries, each
 * with a group, a mask and a running CPU total. The lists, nodes and masks are made up by the
 * tests, so the results do not depend on the machine.
 */
#include "kutils/system/thread_topology.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace KUtils;

TEST(ThreadTopology, ParsesSysfsCpuLists) {
  struct Case {
    const char* text;
    std::vector<int> cpus;
  } cases[] = {
      {"0-3,8,10-11\n", {0, 1, 2, 3, 8, 10, 11}},
      {"5", {5}},
      {"", {}},
      {"x,2,4-3,6-", {2}},
  };
  // Bad items are skipped one by one: in "x,2,4-3,6-" the x is no number, 4-3 runs backwards and
  // 6- has no end, which leaves 2.
  for (const auto& c : cases) EXPECT_EQ(parseCpuList(c.text), c.cpus) << c.text;
}

TEST(ThreadTopology, ReadsNumaNodesInNodeOrder) {
  const auto root = std::filesystem::temp_directory_path() / ("kutils_numa_" + std::to_string(::getpid()));
  // node1 is made before node0 to test the sorting, and "possible" has a cpulist too but must be
  // left out for its name.
  for (const auto& [dir, list] : {std::pair{"node1", "4-7\n"}, {"node0", "0-3\n"}, {"possible", "0-1\n"}}) {
    std::filesystem::create_directories(root / dir);
    std::ofstream(root / dir / "cpulist") << list;
  }
  const auto nodes = readNumaNodes(root.string());
  // Removed before the assertions, as a failing ASSERT returns at once and would leave the
  // directory behind.
  std::filesystem::remove_all(root);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].node, 0);
  EXPECT_EQ(nodes[0].cpus, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(nodes[1].node, 1);
  EXPECT_EQ(nodes[1].cpus, (std::vector<int>{4, 5, 6, 7}));
  EXPECT_TRUE(readNumaNodes((root / "missing").string()).empty());
}

TEST(ThreadTopology, PerGroupEntriesHaveNoMask) {
  std::vector<int> cpus;
  for (int i = 0; i < 70; ++i) cpus.push_back(i);
  // A group takes 64 CPUs, so 70 of them split into 64 and 6, with running totals of 64 and 70.
  const auto t = topologyPerGroup(cpus);
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.entries[0].group, 0);
  EXPECT_EQ(t.entries[0].mask, 0u);
  EXPECT_EQ(t.entries[0].cumulative, 64);
  EXPECT_EQ(t.entries[1].group, 1);
  EXPECT_EQ(t.entries[1].cumulative, 70);
  EXPECT_EQ(t.total, 70u);
  EXPECT_EQ(t.groupsInUse, 2u);
}

TEST(ThreadTopology, NodeSpanningTwoGroupsGivesTwoEntries) {
  std::vector<int> wide;
  // CPUs 60 to 63 are the top four bits of group 0, and 64 to 67 are bits 0 to 3 of group 1. The
  // totals run 2, 2 + 4 = 6, 6 + 4 = 10, and node 2 without CPUs adds no entry.
  for (int i = 60; i < 68; ++i) wide.push_back(i);
  const auto t = topologyPerNumaNode({{0, {0, 1}}, {1, wide}, {2, {}}});
  ASSERT_EQ(t.entries.size(), 3u);
  EXPECT_EQ(t.entries[0].mask, 0x3u);
  EXPECT_EQ(t.entries[0].cumulative, 2);
  EXPECT_EQ(t.entries[1].group, 0);
  EXPECT_EQ(t.entries[1].mask, 0xF000000000000000u);
  EXPECT_EQ(t.entries[1].cumulative, 6);
  EXPECT_EQ(t.entries[2].group, 1);
  EXPECT_EQ(t.entries[2].mask, 0xFu);
  EXPECT_EQ(t.entries[2].cumulative, 10);
  EXPECT_EQ(t.total, 10u);
  // Counts the entries, not distinct groups: the entries' groups are 0, 0 and 1.
  EXPECT_EQ(t.groupsInUse, 3u);
}

TEST(ThreadTopology, NodeMasksAreCutToTheProcessMask) {
  const std::vector<NumaNode> nodes{{0, {0, 1, 2, 3}}, {1, {4, 5, 6, 7}}};
  // Node 0 keeps CPUs 2 and 3 (0xC), node 1 keeps 4 and 5 (0x30).
  const auto t = topologyPerNodeMask(nodes, 0x3C);  // CPUs 2..5
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.entries[0].mask, 0xCu);
  EXPECT_EQ(t.entries[0].cumulative, 2);
  EXPECT_EQ(t.entries[1].mask, 0x30u);
  EXPECT_EQ(t.entries[1].cumulative, 4);
  EXPECT_EQ(t.total, 4u);
  EXPECT_EQ(t.groupsInUse, 2u);

  EXPECT_TRUE(topologyPerNodeMask({{0, {0, 1}}}, 0x3).entries.empty());          // highest node 0
  EXPECT_TRUE(topologyPerNodeMask({{0, {0}}, {2, {1}}}, 0x3).entries.empty());  // node 1 unreadable
}

TEST(ThreadTopology, SlotsGoRoundRobinOverEntries) {
  ProcessorTopology t = topologyPerNumaNode({{0, {0, 1}}, {1, {2}}});
  ProcessorSlotWalker walker(t);
  std::vector<uint64_t> masks;
  for (int i = 0; i < 7; ++i) masks.push_back(walker.next().mask);
  // An entry is given out once per CPU before the next one: 0x3 twice, 0x4 once, then from the
  // start again.
  EXPECT_EQ(masks, (std::vector<uint64_t>{0x3, 0x3, 0x4, 0x3, 0x3, 0x4, 0x3}));
}
