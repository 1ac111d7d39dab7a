// The hair-segment intersection: the tapered capsule of one segment against
// rays, and the intersection export reading a strand's knots, telling
// segments from tip boxes and reporting its hits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gpu/hair_hit.h"
#include "gpu/kernels.h"
#include "trace.h"

namespace {

using gpu::shaders::float3;
using gpu::shaders::HairSegment;
using gpu::shaders::HairSegmentHit;

// An upright segment from z = 0 to z = 2, radius 0.2 at its root and
// `tip` at its top.
HairSegment uprightHairSegment(float tip) { return {{0, 0, 0}, 0.2f, {0, 0, 2}, tip}; }

struct HairRayCase {
  const char* name;
  HairSegment segment;
  float3 origin;
  float3 direction;
  float tMin;
  float tMax;
  std::optional<float> t;  // none: a miss
  float3 normal;
};

class HairSegmentRays : public testing::TestWithParam<HairRayCase> {};

TEST_P(HairSegmentRays, EnterTheTaperedCapsuleWhereItsSurfaceFacesThem) {
  const HairRayCase& c = GetParam();
  const std::optional<HairSegmentHit> hit =
      gpu::shaders::intersectHairSegment(c.segment, c.origin, c.direction, c.tMin, c.tMax);
  ASSERT_EQ(hit.has_value(), c.t.has_value());
  if (!hit) return;
  EXPECT_NEAR(hit->t, *c.t, 1e-4f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(hit->normal[k], c.normal[k], 1e-4f) << k;
}

// At height 0.4 a root radius of 0.2 tapering to 0.05 at 2 is 0.17: a ray
// 0.15 off the axis meets the tube 0.08 before the axis, where the tube's
// normal leans up by the slope 0.075.
const float kTaperSlope = 0.075f;
const float kTaperNormalScale = 1.0f / std::sqrt(1.0f + kTaperSlope * kTaperSlope);

INSTANTIATE_TEST_SUITE_P(
    Cases, HairSegmentRays,
    testing::Values(
        HairRayCase{"ThroughTheMiddle", uprightHairSegment(0.2f), {-5, 0, 1}, {1, 0, 0}, 0, 100, 4.8f, {-1, 0, 0}},
        HairRayCase{"BesideIt", uprightHairSegment(0.2f), {-5, 0.25f, 1}, {1, 0, 0}, 0, 100, std::nullopt, {}},
        HairRayCase{"NearTheWideRoot", uprightHairSegment(0.05f), {-5, 0.15f, 0.4f}, {1, 0, 0}, 0, 100, 4.92f,
                    float3{-0.08f / 0.17f, 0.15f / 0.17f, kTaperSlope} * kTaperNormalScale},
        HairRayCase{"BesideTheThinTip", uprightHairSegment(0.05f), {-5, 0.15f, 1.6f}, {1, 0, 0}, 0, 100, std::nullopt,
                    {}},
        HairRayCase{"AlongTheAxisIntoTheRootsSphere", uprightHairSegment(0.05f), {0, 0, -5}, {0, 0, 1}, 0, 100, 4.8f,
                    {0, 0, -1}},
        HairRayCase{"OverTheTopIntoTheTipsSphere", uprightHairSegment(0.1f), {-5, 0, 2.05f}, {1, 0, 0}, 0, 100,
                    5.0f - std::sqrt(0.0075f), float3{-std::sqrt(0.0075f), 0, 0.05f} * 10.0f},
        HairRayCase{"AnUnnormalisedDirectionInItsOwnUnits", uprightHairSegment(0.2f), {-5, 0, 1}, {2, 0, 0}, 0, 100,
                    2.4f, {-1, 0, 0}},
        HairRayCase{"FarAwayAndThin", {{0, 0, 0}, 0.001f, {0, 0, 2}, 0.001f}, {-1000, 0, 1}, {1, 0, 0}, 0, 2000,
                    999.999f, {-1, 0, 0}},
        HairRayCase{"EndingBeforeIt", uprightHairSegment(0.2f), {-5, 0, 1}, {1, 0, 0}, 0, 4.7f, std::nullopt, {}},
        HairRayCase{"StartingPastItsEntry", uprightHairSegment(0.2f), {-5, 0, 1}, {1, 0, 0}, 4.9f, 100, std::nullopt,
                    {}},
        HairRayCase{"LeavingItFromInside", uprightHairSegment(0.2f), {0, 0, 1}, {1, 0, 0}, 0, 100, std::nullopt, {}},
        HairRayCase{"ThroughAStrandWithoutRadius", {{0, 0, 0}, 0, {0, 0, 2}, 0}, {-5, 0, 1}, {1, 0, 0}, 0, 100,
                    std::nullopt, {}}),
    [](const testing::TestParamInfo<HairRayCase>& info) { return std::string(info.param.name); });

// What the intersection export reported.
class HairReportRecorder final : public gpu::TraceHooks::Reporter {
 public:
  explicit HairReportRecorder(float tMax) : tMax_(tMax) {}
  bool report(float t, UINT hitKind, const void* attributes, UINT size) override {
    reports.push_back({t, hitKind, {}});
    if (attributes && size >= sizeof(float) * 3) std::memcpy(&reports.back().normal, attributes, sizeof(float) * 3);
    return true;
  }
  float currentT() const override { return tMax_; }

  struct Report {
    float t;
    UINT kind;
    float3 normal;
  };
  std::vector<Report> reports;

 private:
  float tMax_;
};

gpu::Bindings::Entry hairBufferEntry(UINT reg, std::vector<BYTE>& bytes, UINT stride,
                                     D3D12_DESCRIPTOR_RANGE_TYPE kind = D3D12_DESCRIPTOR_RANGE_TYPE_SRV, UINT space = 1) {
  gpu::BoundView view;
  view.bytes = bytes.data();
  view.size = bytes.size();
  view.elementSize = stride;
  return {gpu::KernelBinding{kind, reg, space}, view, nullptr};
}

template <class T>
std::vector<BYTE> hairBytes(const std::vector<T>& values) {
  std::vector<BYTE> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Two upright strands of radius 0.1 as a hair geometry lays them out:
// strand 0 with knots at z = 0, 1, 2 (primitives 0 and 1 its segments, 2
// its tip box), strand 1 with knots at z = 3, 4 (primitive 3, tip 4).
class HairSegmentExport : public testing::Test {
 protected:
  HairSegmentExport() {
    std::vector<float3> knots;
    for (const float z : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}) knots.insert(knots.end(), {{0, 0, z}, {0, 0, 0.1f}});
    positions = hairBytes(knots);
    strands = hairBytes(std::vector<UINT>{0, 0, 0, 1, 1});
    firstSegments = hairBytes(std::vector<UINT>{0, 3, 5});
  }

  // The reports of primitive `p` for the ray along +x at height z.
  std::vector<HairReportRecorder::Report> intersect(UINT p, float z) {
    const gpu::Bindings bindings(hairEntries());
    HairReportRecorder recorder(100);
    gpu::ShaderCall call;
    call.bindings = &bindings;
    call.objectRayOrigin = {-5, 0, z};
    call.objectRayDirection = {1, 0, 0};
    call.rayTMin = 0;
    call.rayTCurrent = recorder.currentT();
    call.primitiveIndex = p;
    call.reporter = &recorder;
    const std::optional<gpu::ShaderExport> kernel = gpu::shaders::hairHitKernel("hairSegmentIntersection");
    EXPECT_TRUE(kernel);
    if (kernel) kernel->run(call);
    EXPECT_EQ(bindings.firstOutOfRange(), "");
    return recorder.reports;
  }

  std::vector<gpu::Bindings::Entry> hairEntries() {
    return {hairBufferEntry(12, positions, 12), hairBufferEntry(13, strands, 4),
            hairBufferEntry(14, firstSegments, 4)};
  }

  std::vector<BYTE> positions, strands, firstSegments;
};

TEST_F(HairSegmentExport, ASegmentReportsTheEntryAndItsNormalWithinItsOwnKnots) {
  const auto inside = intersect(0, 0.5f);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_NEAR(inside[0].t, 4.9f, 1e-5f);
  EXPECT_EQ(inside[0].kind, 0u);
  EXPECT_NEAR(inside[0].normal[0], -1.0f, 1e-5f);
  // The next segment starts at z = 1.
  EXPECT_TRUE(intersect(1, 0.5f).empty());
  EXPECT_EQ(intersect(1, 1.5f).size(), 1u);
  EXPECT_EQ(intersect(3, 3.5f).size(), 1u);
}

// A tip box would join its strand's last knot to the next strand's first.
TEST_F(HairSegmentExport, TipBoxesAreNeverHit) {
  EXPECT_TRUE(intersect(2, 2.5f).empty());
  EXPECT_TRUE(intersect(2, 2.0f).empty());
  EXPECT_TRUE(intersect(4, 4.0f).empty());
}

// The shadow rays' any-hit on a strand: an instance without material keeps
// the hit, one whose material resolves to none (no material tables are
// bound) lets the ray through, as on triangles.
TEST_F(HairSegmentExport, ShadowsStopAtStrandsUnlessTheirMaterialIsEmpty) {
  const struct {
    UINT32 flags;
    gpu::TraceHooks::Verdict verdict;
  } cases[] = {{0x1000000, gpu::TraceHooks::Verdict::Accept}, {0x4000000, gpu::TraceHooks::Verdict::Ignore}};
  const std::optional<gpu::ShaderExport> kernel = gpu::shaders::hairHitKernel("anyhit_HairSegment_Shadow");
  ASSERT_TRUE(kernel);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    std::vector<BYTE> instance(212), constants(256);
    std::memcpy(instance.data() + 136, &c.flags, sizeof c.flags);
    std::vector<gpu::Bindings::Entry> entries = hairEntries();
    entries.push_back(hairBufferEntry(18, instance, 212, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0));
    entries.push_back(hairBufferEntry(0, constants, 0, D3D12_DESCRIPTOR_RANGE_TYPE_CBV));
    const gpu::Bindings bindings(std::move(entries));
    gpu::ShaderCall call;
    call.bindings = &bindings;
    call.primitiveIndex = 1;
    call.verdict = static_cast<int>(gpu::TraceHooks::Verdict::Accept);
    kernel->run(call);
    EXPECT_EQ(static_cast<gpu::TraceHooks::Verdict>(call.verdict), c.verdict);
    EXPECT_EQ(bindings.firstOutOfRange(), "");
  }
}

}  // namespace
