// A hair record's strand lengths: computed once, whichever loader thread
// asks first, and never from points a strand does not have.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kldx/accel/geometry_desc.h"
#include "kldx/accel/hair_upload.h"

namespace {

// Strand s is a straight run of `counts[s]` unit steps along x.
kldx::HairData strandsOf(std::vector<int32_t> counts) {
  kldx::HairData h;
  h.strandCount = static_cast<int32_t>(counts.size());
  h.verticesPerStrand = std::move(counts);
  return h;
}

std::vector<KUtils::Vector> stepsAlongX(int n) {
  std::vector<KUtils::Vector> points;
  for (int i = 0; i < n; ++i) points.push_back({static_cast<float>(i), 0, 0});
  return points;
}

TEST(StrandLengthsConcurrency, ManyLoadersComputeTheLengthsOnce) {
  kldx::HairData h = strandsOf({3, 1, 4});
  const std::vector<KUtils::Vector> points = stepsAlongX(8);
  std::vector<std::thread> loaders;
  for (int i = 0; i < 4; ++i) loaders.emplace_back([&h, &points] { h.ensureStrandLengths(points); });
  for (std::thread& t : loaders) t.join();
  // The second strand has one vertex; the third runs from x = 4 to x = 7.
  EXPECT_EQ(h.strandLengths, (std::vector<float>{2, 0, 3}));
  // Later calls keep what the first one computed.
  const std::vector<KUtils::Vector> moved = stepsAlongX(0);
  h.ensureStrandLengths(moved);
  EXPECT_EQ(h.strandLengths, (std::vector<float>{2, 0, 3}));
  // A copy keeps the lengths and that they were computed.
  kldx::HairData copy = h;
  copy.ensureStrandLengths(moved);
  EXPECT_EQ(copy.strandLengths, (std::vector<float>{2, 0, 3}));
}

TEST(StrandLengths, StrandsOutsideTheirPointsMeasureNothing) {
  struct Case {
    const char* what;
    std::vector<int32_t> counts;
    std::vector<int32_t> firsts;
    std::vector<float> lengths;
  };
  const Case cases[] = {
      {"past the end", {2, 6}, {}, {1, 0}},
      {"negative count", {-3, 2}, {}, {0, 1}},
      {"first vertex given", {2, 2}, {5, 1}, {1, 1}},
      {"first vertex past the end", {2}, {6}, {0}},
      {"negative first vertex", {2}, {-1}, {0}},
  };
  const std::vector<KUtils::Vector> points = stepsAlongX(7);
  for (const Case& c : cases) {
    kldx::HairData h = strandsOf(c.counts);
    h.firstVertex = c.firsts;
    h.ensureStrandLengths(points);
    EXPECT_EQ(h.strandLengths, c.lengths) << c.what;
  }
}

}  // namespace
