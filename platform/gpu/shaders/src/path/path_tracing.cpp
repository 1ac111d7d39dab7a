// The path-tracing preview's exports: bindings around the integrator of
// path_tracer.cpp.
#include "gpu/path/path_tracing.h"

#include <algorithm>
#include <cmath>

#include "gpu/lights/light_sampling.h"
#include "gpu/path/path_tracer.h"
#include "gpu/raytracing.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

constexpr char kPathTracingLibrary[] = "pellorn.pathtracing";
// A library of its own, so that pipelines of the first need no light
// registers.
constexpr char kLightListLibrary[] = "pellorn.pathtracing.lights";

// Carried by both ray kinds: closestHit fills every field, while the miss shaders only clear
// `hit`, so the other fields mean something only when `hit` is nonzero.
struct HitPayload {
  UINT hit;
  float t;
  float normal[3];
  UINT instanceId;
};

// The scene as the integrator sees it, through TraceRay.
class TracedScene final : public PathScene {
 public:
  explicit TracedScene(const ShaderCall& call) : call_(call), top_(call.bindings->accelerationStructure(0)) {}

  // Traces with ray type 0 and a minimum distance of 0, so the caller must move the origin off the
  // surface it leaves. A miss returns a default SurfaceHit; on a hit, the instance id picks the
  // material that supplies albedo and emission. The cone is ignored.
  SurfaceHit closest(const float3& origin, const float3& direction, const RayCone&, UINT rayMask) override {
    HitPayload p{};
    call_.traceRay(top_, RAY_FLAG_NONE, rayMask, 0, 0, 0, {origin, 0.0f, direction, 1e30f}, &p);
    if (!p.hit) return {};
    const auto m = call_.bindings->load<PathMaterial>(kSrv, 1, p.instanceId);
    return {true, p.t, vec(p.normal), vec(m.albedo), vec(m.emission)};
  }

  bool occluded(const float3& origin, const float3& direction, float distance) override {
    HitPayload p{};
    // Starts as blocked because the flags skip the closest-hit shader: only the miss shader, at
    // index 1, can clear it. Starting from 0 would report every shadow ray as unblocked.
    p.hit = 1;
    call_.traceRay(top_,
                   RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH | RAY_FLAG_SKIP_CLOSEST_HIT_SHADER | RAY_FLAG_FORCE_OPAQUE,
                   0xFF, 0, 0, 1, {origin, 0.0f, direction, distance}, &p);
    return p.hit != 0;
  }

 private:
  // Held by reference, so the ShaderCall must outlive this object; rayGen keeps it on its stack
  // for one pixel.
  const ShaderCall& call_;
  const D3D12_GPU_VIRTUAL_ADDRESS top_;
};

// Shader resource registers of the listed lights; the bindings declared for pt_raygen_lights must
// name the same two.
constexpr UINT kLightRecords = 4, kLightTree = 5;

// Clamps before encoding, so radiance above 1 shows as 255. For example, 0.5 encodes to about
// 0.735 and is stored as 188.
BYTE srgb(float linear) {
  const float c = std::clamp(linear, 0.0f, 1.0f);
  const float e = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
  return static_cast<BYTE>(std::lround(e * 255));
}

void rayGen(const ShaderCall& c, bool listedLights) {
  const Bindings& b = *c.bindings;
  const auto f = b.constant<PathFrame>(0, 0);
  const UINT x = c.launchIndex[0], y = c.launchIndex[1];
  if (x >= f.width || y >= f.height) return;
  const PathSettings settings{{vec(f.eye), vec(f.forward), vec(f.right), vec(f.up), f.tanHalfFov},
                              {vec(f.lightCorner), vec(f.lightEdgeU), vec(f.lightEdgeV), vec(f.lightRadiance)},
                              vec(f.sky),
                              f.width,
                              f.height,
                              f.maxBounces,
                              f.seed};
  TracedScene scene(c);
  std::optional<BoundLights> lights;
  if (listedLights) lights.emplace(b, kLightRecords, kLightTree, f.lightCount, f.infiniteLights);
  const UINT pixel = y * f.width + x;
  // Frame 0 starts a new sum without reading the buffer, which discards whatever an earlier
  // accumulation left there.
  std::array<float, 4> sum = f.frame == 0 ? std::array<float, 4>{} : b.load<std::array<float, 4>>(kUav, 0, pixel);
  for (UINT s = 0; s < f.samples; ++s) {
    // Sample numbers run on across frames: with 4 samples a frame, frame 2 takes 8 to 11. Changing
    // the count in mid-accumulation would repeat or skip numbers. Without listed lights the null
    // pointer makes tracePath use the rectangular light of the settings.
    const float3 radiance = tracePath(settings, scene, x, y, f.frame * f.samples + s, lights ? &*lights : nullptr);
    for (int i = 0; i < 3; ++i) sum[i] += radiance[i];
  }
  // The fourth channel counts samples, so the average stays right whatever each frame added.
  sum[3] += static_cast<float>(f.samples);
  b.store(0, pixel, sum);
  // With no samples yet the pixel comes out black instead of dividing by zero.
  const float inv = sum[3] > 0 ? 1.0f / sum[3] : 0.0f;
  const UINT rgba = srgb(sum[0] * inv) | UINT{srgb(sum[1] * inv)} << 8 | UINT{srgb(sum[2] * inv)} << 16 | 0xFF000000u;
  b.store(1, pixel, rgba);
}

// The geometric normal of the hit triangle, in world space.
void closestHit(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  auto& p = *static_cast<HitPayload*>(c.payload);
  const auto m = b.load<PathMaterial>(kSrv, 1, c.instanceId);
  // Triangles are numbered within their instance, and their indices count from its first vertex,
  // hence both offsets. The sums are made in 64 bits so that they cannot wrap.
  const auto tri = b.load<std::array<UINT, 3>>(kSrv, 3, UINT64{m.firstTriangle} + c.primitiveIndex);
  float3 v[3];
  for (int i = 0; i < 3; ++i) v[i] = b.load<float3>(kSrv, 2, UINT64{m.firstVertex} + tri[i]);
  // The normal follows the triangle's winding and is not turned to the ray; the integrator does
  // that. A triangle without area gives a zero normal.
  const float3 world = worldNormal(cross(v[1] - v[0], v[2] - v[0]), *c.worldToObject);
  p.hit = 1;
  p.t = c.rayTCurrent;
  for (int i = 0; i < 3; ++i) p.normal[i] = world[i];
  p.instanceId = c.instanceId;
}

}  // namespace

const std::string& pathTracingLibraryToken() {
  // The static's initializer registers the library once, on the first call; later calls return the
  // same string.
  static const std::string token = [] {
    std::vector<ShaderExport> exports;
    exports.push_back({"pt_raygen", ShaderStage::RayGeneration, 0, 0,
                       {{kCbv, 0}, {kSrv, 0}, {kSrv, 1}, {kUav, 0}, {kUav, 1}},
                       [](const ShaderCall& c) { rayGen(c, false); }});
    exports.push_back({"pt_closestHit", ShaderStage::ClosestHit, sizeof(HitPayload), 8, {{kSrv, 1}, {kSrv, 2}, {kSrv, 3}},
                       closestHit});
    exports.push_back({"pt_miss", ShaderStage::Miss, sizeof(HitPayload), 0, {},
                       [](const ShaderCall& c) { static_cast<HitPayload*>(c.payload)->hit = 0; }});
    exports.push_back({"pt_shadowMiss", ShaderStage::Miss, sizeof(HitPayload), 0, {},
                       [](const ShaderCall& c) { static_cast<HitPayload*>(c.payload)->hit = 0; }});
    registerShaderLibrary(kPathTracingLibrary, std::move(exports));
    return shaderLibraryToken(kPathTracingLibrary);
  }();
  return token;
}

const std::string& pathTracingLightsLibraryToken() {
  static const std::string token = [] {
    std::vector<ShaderExport> exports;
    // Only ray generation is exported here: the hit and miss shaders its rays need are those of
    // the first library.
    exports.push_back({"pt_raygen_lights", ShaderStage::RayGeneration, 0, 0,
                       {{kCbv, 0}, {kSrv, 0}, {kSrv, 1}, {kSrv, kLightRecords}, {kSrv, kLightTree}, {kUav, 0}, {kUav, 1}},
                       [](const ShaderCall& c) { rayGen(c, true); }});
    registerShaderLibrary(kLightListLibrary, std::move(exports));
    return shaderLibraryToken(kLightListLibrary);
  }();
  return token;
}

}  // namespace gpu::shaders
