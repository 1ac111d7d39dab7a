// The hair-segment intersection: the tapered capsule of one segment against
// rays, and the intersection export reading a strand's knots, telling
// segments from tip boxes and reporting its hits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/path/hair_hit.h"
#include "gpu/kernels.h"
#include "gpu/path/scene_kernels.h"
#include "raytracing/trace.h"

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
  if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// The lists a hair geometry may carry beside its strands, one float3 an
// entry, and the hair flags that say which it has.
struct HairStrandLists {
  UINT32 flags = 0;
  std::vector<float3> colours, incandescence, transparency;
};

// Two upright strands of radius 0.1 as a hair geometry lays them out:
// strand 0 with knots at z = 0, 1, 2 (primitives 0 and 1 its segments, 2
// its tip box), strand 1 with knots at z = 3, 4 (primitive 3, tip 4); its
// constants and, once set, its strand lists.
class HairSegmentExport : public testing::Test {
 protected:
  HairSegmentExport() {
    std::vector<float3> knots;
    for (const float z : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}) knots.insert(knots.end(), {{0, 0, z}, {0, 0, 0.1f}});
    positions = hairBytes(knots);
    strands = hairBytes(std::vector<UINT>{0, 0, 0, 1, 1});
    firstSegments = hairBytes(std::vector<UINT>{0, 3, 5});
  }

  void setLists(const HairStrandLists& lists) {
    std::memcpy(constants.data() + 92, &lists.flags, 4);
    colours = hairBytes(lists.colours);
    incandescence = hairBytes(lists.incandescence);
    transparency = hairBytes(lists.transparency);
  }

  // The reports of primitive `p` for the ray along +x at height z, `y` to
  // the side of the strands' axis.
  std::vector<HairReportRecorder::Report> intersect(UINT p, float z, float y = 0) {
    const gpu::Bindings bindings(hairEntries());
    HairReportRecorder recorder(100);
    gpu::ShaderCall call;
    call.bindings = &bindings;
    call.objectRayOrigin = call.worldRayOrigin = {-5, y, z};
    call.objectRayDirection = call.worldRayDirection = {1, 0, 0};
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
    return {hairBufferEntry(12, positions, 12),
            hairBufferEntry(13, strands, 4),
            hairBufferEntry(14, firstSegments, 4),
            hairBufferEntry(17, colours, 12),
            hairBufferEntry(18, incandescence, 12),
            hairBufferEntry(19, transparency, 12),
            hairBufferEntry(0, constants, 0, D3D12_DESCRIPTOR_RANGE_TYPE_CBV)};
  }

  std::vector<BYTE> positions, strands, firstSegments, colours, incandescence, transparency;
  std::vector<BYTE> constants = std::vector<BYTE>(256);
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
    std::vector<BYTE> instance(212);
    std::memcpy(instance.data() + 136, &c.flags, sizeof c.flags);
    std::vector<gpu::Bindings::Entry> entries = hairEntries();
    entries.push_back(hairBufferEntry(18, instance, 212, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0));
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

// A hit on primitive `primitive` at `along` of its segment, with the
// strand lists of `lists`, run through the hair export `name`. The
// instance has no material unless a test says otherwise: the forward
// hit's base albedo is 0.5.
class HairStrandHit : public HairSegmentExport {
 protected:
  static constexpr BYTE kScratchSentinel = 0xAB;
  UINT32 instanceFlags = 0x1000000;

  struct Outcome {
    gpu::TraceHooks::Verdict verdict;
    std::array<float, 10> record;  // distance, normal, albedo, emission
    std::array<UINT, 12> payload;
    std::string outOfRange;
  };

  // `scratchWords`: the thread's scratch view, whole unless a test cuts it.
  Outcome run(const char* name, const HairStrandLists& lists, UINT primitive, float along,
              size_t scratchWords = gpu::shaders::kScratchWordsPerThread) {
    const std::optional<gpu::ShaderExport> kernel = gpu::shaders::hairHitKernel(name);
    EXPECT_TRUE(kernel) << name;
    Outcome out{gpu::TraceHooks::Verdict::Accept, {}, {}, {}};
    if (!kernel) return out;
    // A cut view covers only the start of a scratch holding a sentinel, so
    // a store past the view would show in the words after it.
    const bool cut = scratchWords < gpu::shaders::kScratchWordsPerThread;
    std::vector<BYTE> instance(8 * 212), scratch(gpu::shaders::kScratchWordsPerThread * 4, cut ? kScratchSentinel : 0);
    std::memcpy(instance.data() + 7 * 212 + 136, &instanceFlags, 4);
    setLists(lists);
    std::vector<gpu::Bindings::Entry> entries = hairEntries();
    entries.push_back(hairBufferEntry(18, instance, 212, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0));
    entries.push_back(hairBufferEntry(54, scratch, 4, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 0));
    entries.back().view.size = scratchWords * 4;
    const gpu::Bindings bindings(std::move(entries));
    const std::array<float, 4> attributes{-1, 0, 0, along};
    const std::array<float, 12> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    gpu::ShaderCall call;
    call.bindings = &bindings;
    call.attributes = attributes.data();
    call.payload = out.payload.data();
    call.worldRayOrigin = call.objectRayOrigin = {-5, 0, 0.5f};
    call.worldRayDirection = call.objectRayDirection = {1, 0, 0};
    call.rayTCurrent = 4.9f;
    call.instanceId = 7;
    call.instanceIndex = 2;
    call.geometryIndex = 1;
    call.primitiveIndex = primitive;
    call.objectToWorld = call.worldToObject = &identity;
    call.verdict = static_cast<int>(gpu::TraceHooks::Verdict::Accept);
    kernel->run(call);
    out.outOfRange = bindings.firstOutOfRange();
    if (!cut) {
      EXPECT_EQ(out.outOfRange, "");
    }
    out.verdict = static_cast<gpu::TraceHooks::Verdict>(call.verdict);
    std::memcpy(out.record.data(), scratch.data(), sizeof out.record);
    return out;
  }
};

// A scratch view too short for the whole hit record keeps the words that
// fit and reports the register, as stores word by word do.
TEST_F(HairStrandHit, AScratchTooShortForTheRecordKeepsTheWordsThatFit) {
  constexpr const char* kForward = "sp_closestHit_HairSegment_traceForwardRay";
  const Outcome whole = run(kForward, {}, 0, 0.5f);
  const Outcome cut = run(kForward, {}, 0, 0.5f, 6);
  EXPECT_EQ(cut.outOfRange, "u54");
  EXPECT_EQ(cut.payload[0], 1u);
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(cut.record[k], whole.record[k]) << k;
  float sentinel;
  std::memset(&sentinel, kScratchSentinel, sizeof sentinel);
  for (size_t k = 6; k < cut.record.size(); ++k) EXPECT_EQ(std::bit_cast<uint32_t>(cut.record[k]), std::bit_cast<uint32_t>(sentinel)) << k;
  EXPECT_FLOAT_EQ(whole.record[4], 0.5f);
}

struct HairStrandShadeCase {
  const char* name;
  HairStrandLists lists;
  UINT primitive;
  float along;
  float3 albedo;
  float3 emission;
};

class HairStrandShade : public HairStrandHit, public testing::WithParamInterface<HairStrandShadeCase> {};

// Strand 0 has primitives 0 and 1 (knots 0, 1, 2), strand 1 primitive 3
// (knots 3, 4); per-knot lists have an entry a primitive.
TEST_P(HairStrandShade, TheForwardHitTakesTheStrandsColourAndIncandescence) {
  const HairStrandShadeCase& c = GetParam();
  const Outcome out = run("sp_closestHit_HairSegment_traceForwardRay", c.lists, c.primitive, c.along);
  EXPECT_EQ(out.payload[0], 1u);
  EXPECT_FLOAT_EQ(out.record[0], 4.9f);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(out.record[4 + static_cast<size_t>(k)], c.albedo[k], 1e-6f) << k;
    EXPECT_NEAR(out.record[7 + static_cast<size_t>(k)], c.emission[k], 1e-6f) << k;
  }
}

const std::vector<float3> kStrandColours{{1, 0, 0}, {0, 1, 0}};
const std::vector<float3> kKnotGreys{{0, 0, 0}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, {0.6f, 0.6f, 0.6f}};

INSTANTIATE_TEST_SUITE_P(
    Cases, HairStrandShade,
    testing::Values(
        HairStrandShadeCase{"WithoutListsTheMaterialAlone", {}, 3, 0.5f, {0.5f, 0.5f, 0.5f}, {}},
        HairStrandShadeCase{"ColoursPerStrand", {0x12, kStrandColours, {}, {}}, 3, 0.5f, {0, 0.5f, 0}, {}},
        HairStrandShadeCase{"ColoursPerKnotBlendedAlongTheSegment", {0x2, kKnotGreys, {}, {}}, 0, 0.25f,
                            {0.125f, 0.125f, 0.125f}, {}},
        HairStrandShadeCase{"TheSecondSegmentBlendsItsOwnKnots", {0x2, kKnotGreys, {}, {}}, 1, 0.5f,
                            {0.375f, 0.375f, 0.375f}, {}},
        HairStrandShadeCase{"ColoursClampedToReflectances", {0x12, {{2, -1, 0.5f}, {2, -1, 0.5f}}, {}, {}}, 0, 0,
                            {0.5f, 0, 0.25f}, {}},
        HairStrandShadeCase{"IncandescencePerStrandEmits", {0x24, {}, {{0, 0, 0}, {3, 2, 1}}, {}}, 3, 0.5f,
                            {0.5f, 0.5f, 0.5f}, {3, 2, 1}},
        HairStrandShadeCase{"IncandescencePerKnot", {0x4, {}, kKnotGreys, {}}, 3, 0.5f, {0.5f, 0.5f, 0.5f},
                            {0.4f, 0.4f, 0.4f}},
        HairStrandShadeCase{"AListTheFlagsDoNotNameIsNotRead", {0x20, kStrandColours, {}, {}}, 3, 0.5f,
                            {0.5f, 0.5f, 0.5f}, {}},
        HairStrandShadeCase{"AListTooShortForTheStrandIsNotRead", {0x12, {{1, 0, 0}}, {}, {}}, 3, 0.5f,
                            {0.5f, 0.5f, 0.5f}, {}}),
    [](const testing::TestParamInfo<HairStrandShadeCase>& info) { return std::string(info.param.name); });

// Transparency per strand: strand 0 clear, strand 1 as given.
HairStrandLists hairTransparency(float t) { return {0x48, {}, {}, {{0, 0, 0}, {t, t, t}}}; }

// Transparency is the geometry's: the intersection reports no hit where
// the ray passes the strand, whatever the ray type.
TEST_F(HairSegmentExport, ClearStrandsAreNotHitAndOpaqueOnesAre) {
  const struct {
    const char* name;
    HairStrandLists lists;
    UINT primitive;
    float z;
    bool hit;
  } cases[] = {
      {"an opaque strand", hairTransparency(0), 3, 3.5f, true},
      {"a clear strand", hairTransparency(1), 3, 3.5f, false},
      {"the opaque strand beside a clear one", hairTransparency(1), 0, 0.5f, true},
      {"clear knots", {0x8, {}, {}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}}, 1, 1.5f, false},
      {"a transparency list the flags do not name", {0x80, {}, {}, {{1, 1, 1}, {1, 1, 1}}}, 3, 3.5f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setLists(c.lists);
    EXPECT_EQ(intersect(c.primitive, c.z).size(), c.hit ? 1u : 0u);
  }
}

// A strand a quarter transparent lets about a quarter of the rays through,
// each ray the same way every time it is traced.
TEST_F(HairSegmentExport, APartlyTransparentStrandLetsItsShareOfRaysThrough) {
  setLists({0x8, {}, {}, {{0.25f, 0.25f, 0.25f}, {0.25f, 0.25f, 0.25f}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}});
  int passed = 0;
  constexpr int kRays = 400;
  for (int i = 0; i < kRays; ++i) {
    const float y = 0.0002f * static_cast<float>(i);
    const bool hit = !intersect(0, 0.5f, y).empty();
    EXPECT_EQ(!intersect(0, 0.5f, y).empty(), hit) << i;
    if (!hit) ++passed;
  }
  EXPECT_GT(passed, kRays / 4 - 40);
  EXPECT_LT(passed, kRays / 4 + 40);
}

// Forward rays' any-hit, where it runs: as the shadow rays', a material
// that resolves to none (no material tables are bound) lets the ray
// through, an instance without material keeps the hit.
TEST_F(HairStrandHit, ForwardRaysPassStrandsWhoseMaterialIsEmpty) {
  using V = gpu::TraceHooks::Verdict;
  for (const auto& [flags, verdict] : {std::pair{0x1000000u, V::Accept}, std::pair{0x4000000u, V::Ignore}}) {
    SCOPED_TRACE(flags);
    instanceFlags = flags;
    EXPECT_EQ(run("sp_anyHit_HairSegment_traceForwardRay", {}, 1, 0.5f).verdict, verdict);
  }
}

// A query ray's hit record of a strand: as a triangle's, with the place
// along the segment where the barycentrics go.
TEST_F(HairStrandHit, AQueryHitNamesTheStrandsInstancePrimitiveAndPlace) {
  const Outcome out = run("closestHit_HairSegment_Intersection", {}, 3, 0.75f);
  const std::array<UINT, 12> expected{1, std::bit_cast<UINT>(4.9f), 7, 2, 3, 1, std::bit_cast<UINT>(0.75f), 0};
  EXPECT_EQ(out.payload, expected);
}

// The intersection hands the hit's place along the segment to the hits.
TEST(HairSegmentPlace, TheEntryIsPlacedAlongTheAxis) {
  const HairSegment upright = uprightHairSegment(0.2f);
  const struct {
    float3 origin;
    float along;
  } cases[] = {{{-5, 0, 1}, 0.5f}, {{-5, 0, 0.5f}, 0.25f}, {{-5, 0, 1.9f}, 0.95f}, {{0, 0, -5}, 0.0f}};
  for (const auto& c : cases) {
    const float3 direction = c.origin.z == -5 ? float3{0, 0, 1} : float3{1, 0, 0};
    const std::optional<HairSegmentHit> hit = gpu::shaders::intersectHairSegment(upright, c.origin, direction, 0, 100);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->along, c.along, 1e-5f) << c.origin.z;
  }
}

}  // namespace
