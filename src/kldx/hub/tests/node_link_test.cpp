#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gpu/testing.h"
#include "hub_fixture.h"
#include "kldx/hub/tirsel_hub.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/d3d/render_device.h"

namespace {

using kldx_test::HubTest;

// Bytes per second of a link the log reports as 1 GB/s.
constexpr double kGigabytePerSecond = 1.048576e9;

void setLink(ID3D12Device* device, UINT from, UINT to, double gigabytesPerSecond) {
  gpu::testing::setNodeLinkSpeed(device, from, to, gigabytesPerSecond * kGigabytePerSecond);
}

struct LinkLine {
  int from, to;
  double bandwidth;
};

// The two directions of every "Node link" line, in order.
std::vector<LinkLine> linkLines(const kldx_test::LogCapture& log) {
  std::vector<LinkLine> links;
  for (const auto& line : log.lines()) {
    LinkLine a{}, b{};
    char name[128] = {};
    if (std::sscanf(line.text.c_str(), "Node link for device '%127[^']' [%d->%d] %lf GB/s; [%d->%d] %lf GB/s", name,
                    &a.from, &a.to, &a.bandwidth, &b.from, &b.to, &b.bandwidth) == 7) {
      EXPECT_EQ(line.level, kldx::LogDev);
      links.push_back(a);
      links.push_back(b);
    }
  }
  return links;
}

// The process's peak resident memory in KiB.
uint64_t peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    uint64_t value = 0;
    if (key == "VmHWM:" && status >> value) return value;
    status.ignore(256, '\n');
  }
  return 0;
}

// Copies across a link move the timestamps on by the link's time only, so
// slow links cost the test nothing; a measured time is never below the
// link's, so a bandwidth never above it.
TEST_F(HubTest, NodeLinkBenchmarkMeasuresBothDirections) {
  makeDevices({adapter(0x10DE, L"Linked", 2)});
  setLink(d3dDevices[0].get(), 0, 1, 0.25);
  setLink(d3dDevices[0].get(), 1, 0, 0.5);
  makeHub({});
  log.take();
  const uint64_t peakBefore = peakResidentKiB();
  const float bandwidth = kldx::TirselHub::benchmarkNodeLink(*devices()[0], *devices()[1]);
  const std::vector<LinkLine> links = linkLines(log);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].from, 0);
  EXPECT_EQ(links[0].to, 1);
  EXPECT_EQ(links[1].from, 1);
  EXPECT_EQ(links[1].to, 0);
  EXPECT_LE(links[0].bandwidth, 0.25);
  EXPECT_GT(links[0].bandwidth, 0.2);
  EXPECT_LE(links[1].bandwidth, 0.5);
  EXPECT_GT(links[1].bandwidth, 0.4);
  EXPECT_NEAR(bandwidth, links[1].bandwidth, 0.005);
  // The 1 GiB textures were never written: the copies left their pages alone.
  EXPECT_LT(peakResidentKiB() - peakBefore, uint64_t{256} << 10);
}

TEST_F(HubTest, FourNodesKeepNodeZeroAndItsFastestLink) {
  const struct {
    double speeds[3];  // nodes 1-3 to and from node 0
    int selected;
  } cases[] = {
      {{0.1, 0.12, 0.3}, 3},
      {{0.2, 0.3, 0.1}, 2},
  };
  for (const auto& c : cases) {
    makeDevices({adapter(0x10DE, L"Quad", 4)});
    for (UINT n = 1; n < 4; ++n) {
      setLink(d3dDevices[0].get(), 0, n, c.speeds[n - 1]);
      setLink(d3dDevices[0].get(), n, 0, c.speeds[n - 1]);
    }
    makeHub({});
    ASSERT_EQ(devices().size(), 2u);
    EXPECT_EQ(devices()[0]->nodeMask, 1u);
    EXPECT_EQ(devices()[1]->nodeMask, 1u << c.selected);
    EXPECT_TRUE(log.contains("Selected node " + std::to_string(c.selected) + " with fastest link to node 0.\n"));
    const std::vector<LinkLine> links = linkLines(log);
    ASSERT_EQ(links.size(), 6u);
    for (int n = 1; n < 4; ++n) EXPECT_EQ(links[2 * (n - 1)].to, n);
    EXPECT_TRUE(hub->data().pipelines->entries[1].borrowed);
    TearDown();
    SetUp();
    log.take();
  }
}

TEST_F(HubTest, BenchmarkVariableMeasuresEveryPairOfOneAdapter) {
  const struct {
    const char* value;
    size_t lines;  // "Node link" lines beyond node selection
  } cases[] = {{"1", 1}, {"0", 0}, {"fast", 0}};
  for (const auto& c : cases) {
    setenv("KLDX_BENCH_NODE_LINKS", c.value, 1);
    makeDevices({adapter(0x10DE, L"Pair", 2), adapter(0x10DE, L"Other")});
    makeHub({});
    unsetenv("KLDX_BENCH_NODE_LINKS");
    EXPECT_EQ(linkLines(log).size(), 2 * c.lines) << c.value;
    TearDown();
    SetUp();
    log.take();
  }
}

}  // namespace
