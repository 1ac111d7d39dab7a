// The light tree: build times over 10^3, 10^4 and 10^5 local lights
// scattered in a box (points, boxes and a mix) and over 10^4 coincident
// ones, beside Embree's binary BVH builder on one thread over the same
// boxes; the tree's depth; and 10^6 light picks from random points.
//
//   light_tree_bench [rounds]   (default 5; the best round is reported)

#include <embree3/rtcore.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "gpu/lights/light_sampling.h"
#include "kldx/lights/light_tree.h"

namespace {

using Clock = std::chrono::steady_clock;
using Box = std::pair<KUtils::Vector, KUtils::Vector>;

// Points have no extent, Boxes are cubes with edges of up to 2, Mix alternates the two, and
// Coincident puts every light at the same spot, where no split can separate them by position.
enum class Layout { Points, Boxes, Mix, Coincident };

std::vector<Box> lights(size_t count, Layout layout) {
  // The fixed seed gives the same lights on every run, so times of different runs can be compared.
  std::mt19937 random(17);
  std::uniform_real_distribution<float> u(-100, 100), size(0, 2);
  std::vector<Box> boxes;
  boxes.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (layout == Layout::Coincident) {
      boxes.emplace_back(KUtils::Vector{1, 2, 3}, KUtils::Vector{1, 2, 3});
      continue;
    }
    const KUtils::Vector lo{u(random), u(random), u(random)};
    // In a mix, the lights with odd indices are boxes and the even ones points. An edge length is
    // drawn only for boxes, so the layouts also differ in the positions that follow.
    const bool box = layout == Layout::Boxes || (layout == Layout::Mix && i % 2);
    const float s = box ? size(random) : 0.0f;
    boxes.emplace_back(lo, lo + KUtils::Vector{s, s, s});
  }
  return boxes;
}

template <class F>
double bestMs(int rounds, F&& f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

// reset sets the number of entries, each entry is then filled, and build comes last because it
// works on the filled entries. Starting with reset lets the same tree be rebuilt in every round. A
// light's number is its index in boxes.
void buildTree(kldx::LightTree& tree, const std::vector<Box>& boxes) {
  tree.reset(static_cast<int>(boxes.size()));
  for (size_t i = 0; i < boxes.size(); ++i) {
    kldx::LightTreeEntry& e = tree.entry(static_cast<int>(i));
    e.light = static_cast<int32_t>(i);
    e.boundsMin = boxes[i].first;
    e.boundsMax = boxes[i].second;
  }
  tree.build();
}

// Climbs from each light's leaf through the parent links and keeps the longest path. The climb
// ends at node 0 and does not count it: a leaf 5 under node 2 under node 0 has depth 2, and a leaf
// that is node 0 itself has depth 0.
int depthOf(const kldx::LightTree& tree) {
  int deepest = 0;
  for (const kldx::LightTreeEntry& e : tree.entries()) {
    int depth = 0;
    for (int32_t k = e.leaf; k > 0; k = tree.nodes()[static_cast<size_t>(k)].parent) ++depth;
    deepest = std::max(deepest, depth);
  }
  return deepest;
}

// Embree's builder with nodes of two children and leaves of one light.
struct EmbreeNode {
  // Only the links are stored, which is why setBounds has nothing to do.
  void* children[2];
};
// The memory comes from the allocator Embree passes in and belongs to the BVH, so releasing the
// BVH frees it and no node is deleted by hand.
void* createNode(RTCThreadLocalAllocator alloc, unsigned int, void*) {
  return rtcThreadLocalAlloc(alloc, sizeof(EmbreeNode), 16);
}
void setChildren(void* node, void** children, unsigned int count, void*) {
  for (unsigned int i = 0; i < count && i < 2; ++i) static_cast<EmbreeNode*>(node)->children[i] = children[i];
}
void setBounds(void*, const RTCBounds**, unsigned int, void*) {}
// The leaf is only a block of memory that nothing fills or reads; Embree needs a pointer to hand
// to setChildren.
void* createLeaf(RTCThreadLocalAllocator alloc, const RTCBuildPrimitive*, size_t, void*) {
  return rtcThreadLocalAlloc(alloc, 16, 16);
}

double embreeMs(RTCDevice device, const std::vector<Box>& boxes, int rounds) {
  std::vector<RTCBuildPrimitive> primitives(boxes.size());
  return bestMs(rounds, [&] {
    // Embree may rearrange the primitive array while it builds, so it is filled again each round.
    // That also matches buildTree, whose time includes filling the entries.
    for (size_t i = 0; i < boxes.size(); ++i) {
      const auto& [lo, hi] = boxes[i];
      primitives[i] = {lo.x, lo.y, lo.z, 0, hi.x, hi.y, hi.z, static_cast<unsigned>(i)};
    }
    RTCBVH bvh = rtcNewBVH(device);
    RTCBuildArguments a = rtcDefaultBuildArguments();
    a.byteSize = sizeof(a);
    a.buildQuality = RTC_BUILD_QUALITY_MEDIUM;
    // Two children per node and one light per leaf give a binary tree down to single lights. The
    // branching factor must not exceed the size of EmbreeNode's array.
    a.maxBranchingFactor = 2;
    a.maxDepth = 1024;
    a.sahBlockSize = 1;
    a.minLeafSize = 1;
    a.maxLeafSize = 1;
    a.traversalCost = 1;
    a.intersectionCost = 1;
    a.bvh = bvh;
    a.primitives = primitives.data();
    a.primitiveCount = primitives.size();
    a.primitiveArrayCapacity = primitives.size();
    a.createNode = createNode;
    a.setNodeChildren = setChildren;
    a.setNodeBounds = setBounds;
    a.createLeaf = createLeaf;
    if (!rtcBuildBVH(&a)) std::fprintf(stderr, "Embree's build failed\n");
    rtcReleaseBVH(bvh);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  RTCDevice device = rtcNewDevice("threads=1");
  struct Case {
    const char* name;
    size_t count;
    Layout layout;
  };
  const Case cases[] = {{"points", 1000, Layout::Points},      {"points", 10000, Layout::Points},
                        {"points", 100000, Layout::Points},    {"boxes", 1000, Layout::Boxes},
                        {"boxes", 10000, Layout::Boxes},       {"boxes", 100000, Layout::Boxes},
                        {"mix", 1000, Layout::Mix},            {"mix", 10000, Layout::Mix},
                        {"mix", 100000, Layout::Mix},          {"coincident", 10000, Layout::Coincident}};
  std::printf("%-11s %7s %10s %10s %7s %6s %10s %12s %12s\n", "lights", "count", "build ms", "embree ms", "ratio",
              "depth", "ns/light", "picks ms", "ns/pick");
  double previousBuild = 0, previousPick = 0;
  for (const Case& c : cases) {
    const std::vector<Box> boxes = lights(c.count, c.layout);
    kldx::LightTree tree;
    const double build = bestMs(rounds, [&] { buildTree(tree, boxes); });
    const double embree = embreeMs(device, boxes, rounds);
    // The records below are a view of this vector, so it must outlive the picks. The cast relies
    // on LightTreeNode and LightTreeRecord having the same layout.
    const std::vector<kldx::LightTreeNode> nodes = tree.gpuNodes(0);
    const std::span<const gpu::shaders::LightTreeRecord> records(
        reinterpret_cast<const gpu::shaders::LightTreeRecord*>(nodes.data()), nodes.size());
    constexpr int kPicks = 1000000;
    std::mt19937 random(3);
    // Points are drawn from a range wider than the lights' box of 100 each way, so some picks are
    // made from outside it. The seed is the same for each case.
    std::uniform_real_distribution<float> u(0, 1), where(-120, 120);
    // Adding up the picked lights keeps the compiler from dropping the picks; the end of the loop
    // makes the output depend on the sum. Unsigned overflow simply wraps.
    unsigned sink = 0;
    const double picks = bestMs(1, [&] {
      for (int s = 0; s < kPicks; ++s) {
        const gpu::shaders::float3 p{where(random), where(random), where(random)};
        sink += gpu::shaders::sampleLightTree(records, p, u(random))->light;
      }
    });
    std::printf("%-11s %7zu %10.3f %10.3f %7.2f %6d %10.1f %12.1f %12.1f", c.name, c.count, build, embree,
                build / embree, depthOf(tree), build * 1e6 / static_cast<double>(c.count), picks,
                picks * 1e6 / kPicks);
    // Compares with the case before, so the table must list each layout by rising count in steps
    // of ten. The first count of a layout and the coincident case have no such predecessor.
    if (c.count > 1000 && c.layout != Layout::Coincident && previousBuild > 0) {
      std::printf("   x%.1f build, x%.2f pick per decade", build / previousBuild, picks / previousPick);
    }
    std::printf("%s\n", sink == 0xFFFFFFFF ? " " : "");
    previousBuild = build;
    previousPick = picks;
  }
  rtcReleaseDevice(device);
  return 0;
}
