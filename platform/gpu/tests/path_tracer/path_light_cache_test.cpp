// The path tracer with a light cache: a diffuse floor under a constant sky,
// whose bounce brings back half the sky by the power heuristic, lets every
// value be worked out by hand. Paths fill cells with the incident light
// their bounce found, a path that reads a cell ends with exactly what its
// bounce would have brought, glossy and mirror bounces never touch the
// cache, and hits near the previous one are traced on instead of read.

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "gpu/path/light_cache.h"
#include "gpu/path/path_tracer.h"

namespace path_light_cache_test {
namespace {

namespace s = gpu::shaders;
using s::float3;

constexpr float kAlbedo = 0.6f;

// A floor at y = 0 facing up; with `ceiling` > 0 also a ceiling at that
// height facing down, which glows with radiance 1. `mirror` makes the floor
// a perfect mirror.
class Room final : public s::PathScene {
 public:
  Room(float ceiling, bool mirror) : ceiling_(ceiling), mirror_(mirror) {}

  s::SurfaceHit closest(const float3& origin, const float3& direction, const s::RayCone&, UINT) override {
    s::SurfaceHit h;
    if (direction.y < 0 && origin.y > 0) {
      h.t = -origin.y / direction.y;
      h.normal = {0, 1, 0};
      h.albedo = float3{kAlbedo, kAlbedo, kAlbedo};
      if (mirror_) {
        h.albedo = {};
        h.surface.reflection = {1, 1, 1};
        h.surface.glossiness = 1;
      }
    } else if (ceiling_ > 0 && direction.y > 0 && origin.y < ceiling_) {
      h.t = (ceiling_ - origin.y) / direction.y;
      h.normal = {0, -1, 0};
      h.albedo = float3{kAlbedo, kAlbedo, kAlbedo};
      h.emission = {1, 1, 1};
    } else {
      return {};
    }
    h.hit = true;
    return h;
  }
  bool occluded(const float3&, const float3&, float) override { return false; }

 private:
  const float ceiling_;
  const bool mirror_;
};

// A cache that answers every read with `answer` (none: never ready) and
// keeps what it was asked and given.
class LoggedCache final : public s::PathLightCache {
 public:
  LoggedCache(const s::LightCacheOptions& options, std::optional<float3> answer)
      : PathLightCache(options), answer_(answer) {}
  std::optional<float3> read(UINT key, float) const override {
    reads.push_back(key);
    return answer_;
  }
  void add(UINT key, const float3& incident) override { added.emplace_back(key, incident); }

  mutable std::vector<UINT> reads;
  std::vector<std::pair<UINT, float3>> added;

 private:
  const std::optional<float3> answer_;
};

s::PathSettings settings(UINT giBounces) {
  s::PathSettings p{};
  p.sky = {1, 1, 1};
  p.width = 1;
  p.height = 1;
  p.maxBounces = 8;
  p.tracing.giBounces = giBounces;
  return p;
}

const s::PrimaryRay kDown{{0.3f, 1, 0.2f}, {0, -1, 0}, s::kPathNoClip, {}};
constexpr int kPaths = 32;

TEST(PathLightCache, CameraHitsFillTheirCellsWithTheSkysOtherHalfOnlyWhenTheyReadThem) {
  for (const bool filterPrimary : {false, true}) {
    SCOPED_TRACE(filterPrimary ? "filtering primary rays" : "not filtering");
    s::LightCacheOptions options;
    options.filterPrimary = filterPrimary;
    Room floor(0, false);
    LoggedCache cache(options, std::nullopt);
    for (int k = 0; k < kPaths; ++k) {
      const auto sample = static_cast<UINT>(k);
      const s::PathSample plain = s::tracePathFrom(settings(2), floor, kDown, 0, sample);
      const s::PathSample cached = s::tracePathFrom(settings(2), floor, kDown, 0, sample, nullptr, nullptr, &cache);
      // A cache that is never ready leaves every path as it was.
      EXPECT_EQ(cached.radiance.x, plain.radiance.x) << k;
      EXPECT_EQ(cached.radiance.z, plain.radiance.z) << k;
    }
    if (!filterPrimary) {
      EXPECT_TRUE(cache.reads.empty());
      EXPECT_TRUE(cache.added.empty());
      continue;
    }
    ASSERT_EQ(cache.reads.size(), static_cast<size_t>(kPaths));
    ASSERT_EQ(cache.added.size(), static_cast<size_t>(kPaths));
    // The camera's hit may bounce once more after its own diffuse bounce.
    const UINT key = s::lightCacheKey({0.3f, 0, 0.2f}, {0, 1, 0}, options.cellSize, 1);
    for (const auto& [cell, incident] : cache.added) {
      EXPECT_EQ(cell, key);
      // The bounce that leaves for the sky brings half of it by the power
      // heuristic against the sky's own sample (both draw by the cosine).
      EXPECT_NEAR(incident.x, 0.5f, 1e-5f);
      EXPECT_NEAR(incident.y, 0.5f, 1e-5f);
    }
  }
}

TEST(PathLightCache, AReadEndsThePathWithTheCellTimesItsBounceWeight) {
  s::LightCacheOptions options;
  options.filterPrimary = true;
  Room floor(0, false);
  const struct {
    float cell;
    float added;  // to the plain path's radiance
  } cases[] = {{0.5f, 0.0f}, {2.0f, kAlbedo * 1.5f}, {0.0f, -kAlbedo * 0.5f}};
  for (const auto& c : cases) {
    LoggedCache cache(options, float3{c.cell, c.cell, c.cell});
    for (int k = 0; k < kPaths; ++k) {
      const auto sample = static_cast<UINT>(k);
      const s::PathSample plain = s::tracePathFrom(settings(2), floor, kDown, 0, sample);
      const s::PathSample cached = s::tracePathFrom(settings(2), floor, kDown, 0, sample, nullptr, nullptr, &cache);
      EXPECT_NEAR(cached.radiance.y, plain.radiance.y + c.added, 1e-5f) << c.cell << " " << k;
    }
    // The path ended at the read: nothing went on to fill a cell.
    EXPECT_EQ(cache.reads.size(), static_cast<size_t>(kPaths));
    EXPECT_TRUE(cache.added.empty());
  }
}

TEST(PathLightCache, MirrorBouncesNeverTouchTheCache) {
  s::LightCacheOptions options;
  options.filterPrimary = true;
  Room mirror(0, true);
  LoggedCache cache(options, float3{5, 5, 5});
  for (int k = 0; k < kPaths; ++k) {
    const s::PathSample plain = s::tracePathFrom(settings(2), mirror, kDown, 0, static_cast<UINT>(k));
    const s::PathSample cached =
        s::tracePathFrom(settings(2), mirror, kDown, 0, static_cast<UINT>(k), nullptr, nullptr, &cache);
    EXPECT_EQ(cached.radiance.x, plain.radiance.x);
  }
  EXPECT_TRUE(cache.reads.empty());
  EXPECT_TRUE(cache.added.empty());
}

TEST(PathLightCache, HitsNearThePreviousOneAreTracedOnNotRead) {
  // Floor and ceiling 0.1 apart: every bounce from the floor meets the
  // ceiling at least 0.1 away, more at a slant.
  const auto reads = [](float retrace) {
    s::LightCacheOptions options;
    options.retraceThreshold = retrace;
    Room room(0.1f, false);
    LoggedCache cache(options, std::nullopt);
    const s::PrimaryRay down{{0.3f, 0.05f, 0.2f}, {0, -1, 0}, s::kPathNoClip, {}};
    for (int k = 0; k < 4 * kPaths; ++k) {
      s::tracePathFrom(settings(3), room, down, 0, static_cast<UINT>(k), nullptr, nullptr, &cache);
    }
    return cache.reads.size();
  };
  const size_t never = reads(0), within2 = reads(2), within3 = reads(3), within100 = reads(100);
  // The ceiling's hit is the path's first read: each path reads there
  // unless it retraces, and then again at the floor.
  EXPECT_GE(never, static_cast<size_t>(4 * kPaths));
  // 0.1 is above 2 cells of 0.04: no bounce retraces.
  EXPECT_EQ(within2, never);
  EXPECT_LT(within3, never);
  EXPECT_GT(within3, 0u);
  EXPECT_LT(within100, within3);
}

}  // namespace
}  // namespace path_light_cache_test
