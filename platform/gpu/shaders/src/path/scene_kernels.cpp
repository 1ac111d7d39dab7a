// The frame exports' kernels; what each computes is written in
// gpu/path/scene_kernels.h.
#include "gpu/path/scene_kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "forward_hit_record.h"
#include "gpu/path/camera_rays.h"
#include "gpu/path/decal_kernels.h"
#include "gpu/lights/environment_lookup.h"
#include "gpu/kernels.h"
#include "gpu/path/face_visibility.h"
#include "gpu/path/light_cache.h"
#include "gpu/device_pass_kernels.h"
#include "gpu/lights/light_bodies.h"
#include "gpu/lights/light_sampling.h"
#include "gpu/graph/material_eval.h"
#include "gpu/path/material_hit.h"
#include "gpu/path/path_elements.h"
#include "gpu/path/path_fog.h"
#include "gpu/path/path_masks.h"
#include "gpu/path/path_tracer.h"
#include "gpu/path/path_velocity.h"
#include "gpu/path/sample_sequence.h"
#include "gpu/textures/scene_texture_sampling.h"
#include "gpu/path/shadow_kernels.h"
#include "gpu/view_readers.h"
#include "post/pixel_sums.h"
#include "range_types.h"
#include "work_counter.h"

namespace gpu::shaders {
namespace {

// Scene registers.
constexpr UINT kOutput = 2, kSampleSums = 3, kSquareSums = 66, kNormalDepth = 26, kAlbedo = 28, kOverlay = 42, kScratch = 54, kCounters = 65;
constexpr UINT kTopLevel = 0, kOptions = kRenderOptionsRegister, kControl = 7;
constexpr UINT kPerFrame = kPerFrameRecordRegister;
// The light list (s_lights, s_lightTree) and its counts in the per-frame record.
constexpr UINT kSceneLights = kSceneLightsRegister, kSceneLightTree = 17, kLightCount = 4, kInfiniteLights = 8;
constexpr UINT kSceneTriangleLights = 43, kMeshLightKind = 11;
constexpr UINT kCounterWords = 5;
// Scratch words the forward ray hands its cone to the hit group in, and the
// hit group hands back what a light's body sends.
constexpr UINT kScratchConeWidth = 10, kScratchConeSpread = 11, kScratchLightEmission = 12;
// The rest of the forward hit's record after the light's emission: shading
// normal, then the surface model (reflection, glossiness, Fresnel IOR,
// metalness, refraction, refraction IOR and glossiness, thin walls, coat
// amount, colour, glossiness and IOR, shadows passing).
constexpr UINT kScratchShadingNormal = 15, kScratchSurface = 18, kScratchSurfaceWords = 19;
// Then the hit's instance index, object ID and material ID number.
constexpr UINT kScratchIds = kScratchSurface + kScratchSurfaceWords;
// Then how far the hit point moves over a frame.
constexpr UINT kScratchMotion = kScratchIds + 3;
// Then the light list's index of a light's body that was hit (-1: none).
constexpr UINT kScratchLightIndex = kScratchMotion + 3;
constexpr UINT kScratchRecordWords = kScratchLightIndex + 1;
// The object ID in an instance's record.
constexpr UINT kInstanceObjectIdOffset = 156;

// Byte offsets in the per-frame record (its camera starts at 48) and in the
// dispatch constants.
constexpr UINT kRenderWidth = 184, kRenderHeight = 188;
constexpr UINT kSampleIndex = 0, kWeightSum = 20, kFirstRow = 24, kWeight = 28, kRows = 32, kSplitEnd = 40;
// In a geometry's constants.
constexpr UINT kGeometryFloatsPerVertex = 36;

constexpr UINT kForwardRayType = 6, kShadowRayType = 0;
// The random dimensions of a camera ray's lens point, apart from the path's.
constexpr UINT kLensDimension = 0x10000;
// The samples of an image that trace its centre rays: one per output set.
constexpr UINT kCentreRaySamples = 2;
constexpr float kFar = 1e30f;

using Halves = std::array<UINT16, 4>;

// The largest finite half.
constexpr float kLargestHalf = 65504.0f;

// A finite value past the half's range is stored as the largest finite
// half: the conversion would make it infinite, which the passes after
// (temporal blending, denoising, tone mapping) turn into NaN and a black
// pixel, as at the foot of a light right above a surface. The sample sums
// stay single floats, as a still reads them.
Halves halves(const float3& v, float w) {
  const auto bounded = [](float x) { return toHalf(std::clamp(x, -kLargestHalf, kLargestHalf)); };
  return {bounded(v.x), bounded(v.y), bounded(v.z), bounded(w)};
}
float3 fromHalves(const Halves& h) { return {fromHalf(h[0]), fromHalf(h[1]), fromHalf(h[2])}; }

// A sample brighter than the beauty's half output holds is scaled down to
// it whole, its light elements by the same factor: the pixel's mean then
// never passes the half's range, where the output would clip each channel
// on its own and the elements, single floats, would no longer sum to it.
void holdWithinHalfRange(PathSample& s) {
  const float largest = std::max({s.radiance.x, s.radiance.y, s.radiance.z});
  if (!(largest > kLargestHalf)) return;
  const float scale = kLargestHalf / largest;
  s.radiance = s.radiance * scale;
  for (float3& e : s.elements.light) e = e * scale;
}

// The image options' word of the render elements the viewport shows, by
// the view modes' flag bits (0: the beauty).
constexpr UINT kShownImageOptions = 4, kShownElementsOffset = 136;

// What one sample adds to the picture the viewport shows: the beauty, or
// the render element the view mode picks (its lowest flag bit).
float3 shownSample(const PathSample& s, UINT shownElements) {
  using E = PathElement;
  static constexpr std::array<std::pair<UINT, PathElement>, 8> kLightElements{{{0x8, E::Lighting},
                                                                                {0x10, E::Specular},
                                                                                {0x20, E::GI},
                                                                                {0x40, E::Reflection},
                                                                                {0x80, E::Refraction},
                                                                                {0x100, E::SelfIllumination},
                                                                                {0x200, E::Atmosphere},
                                                                                {0x400, E::Background}}};
  for (const auto& [flag, element] : kLightElements)
    if (shownElements & flag) return s.elements.light[static_cast<size_t>(element)];
  if (shownElements & 0x800) return s.elements.diffuseFilter;
  if (shownElements & 0x1000) return s.first.hit ? maskColour(s.first.objectId) : float3{};
  if (shownElements & 0x2000) return s.first.hit ? maskColour(s.first.materialId) : float3{};
  return s.radiance;
}

// A run of a thread's scratch words in one copy through one look-up of
// the view; a run that does not lie whole inside the view goes word by
// word, as single loads and stores read zeros and drop writes past it.
template <size_t N>
bool scratchRunFits(const ViewReader& scratch, UINT64 first) {
  return scratch.elementStride(sizeof(std::array<float, N>)) == sizeof(float) &&
         scratch.holdsElements<float>(first + N);
}

// The scratch view is resolved once by each user: a forward ray's scene once
// a dispatch, a hit once a call.
template <size_t N>
std::array<float, N> loadScratchRun(const ViewReader& scratch, UINT64 first) {
  if (scratchRunFits<N>(scratch, first)) return scratch.load<std::array<float, N>>(first);
  std::array<float, N> words{};
  for (size_t k = 0; k < N; ++k) words[k] = scratch.load<float>(first + k);
  return words;
}

template <size_t N>
void storeScratchRun(const ViewWriter& scratch, UINT64 first, const std::array<float, N>& words) {
  if (scratchRunFits<N>(scratch, first)) return scratch.store(first, words);
  for (size_t k = 0; k < N; ++k) scratch.store(first + k, words[k]);
}

struct RenderSize {
  UINT width;
  UINT height;
};
RenderSize renderSize(const Bindings& b) {
  return {b.constant<UINT>(kPerFrame, kRenderWidth), b.constant<UINT>(kPerFrame, kRenderHeight)};
}

// The scene as the integrator sees it: forward rays (type 6) whose hit
// group leaves the hit in the thread's scratch, shadow rays (type 0).
class ForwardRays final : public PathScene {
 public:
  explicit ForwardRays(const ShaderCall& call)
      : call_(call), top_(call.bindings->accelerationStructure(kTopLevel)),
        traced_(mainStructureHasContent(*call.bindings, kControl)),
        scratch_(UINT64{call.launchIndex[0]} * kScratchWordsPerThread), scratchView_(*call.bindings, kScratch),
        decals_(call, kOptions, kControl) {}

  SurfaceHit closest(const float3& origin, const float3& direction, const RayCone& cone, UINT rayMask) override {
    if (!traced_) return {};
    storeScratchRun<2>(scratchView_, scratch_ + kScratchConeWidth, {cone.width, cone.spread});
    UINT hit = 0;
    call_.traceRay(top_, RAY_FLAG_NONE, rayMask, kForwardRayType, kRayTypes, kForwardRayType,
                   {origin, 0.0f, direction, kFar}, &hit);
    if (!hit) return {};
    const auto w = loadScratchRun<kScratchRecordWords>(scratchView_, scratch_);
    const auto at = [&](UINT k) { return float3{w[k], w[k + 1], w[k + 2]}; };
    SurfaceModel surface;
    surface.reflection = at(kScratchSurface);
    surface.glossiness = w[kScratchSurface + 3];
    surface.fresnelIor = w[kScratchSurface + 4];
    surface.metalness = w[kScratchSurface + 5];
    surface.refraction = at(kScratchSurface + 6);
    surface.refractionIor = w[kScratchSurface + 9];
    surface.refractionGlossiness = w[kScratchSurface + 10];
    surface.thinWalled = w[kScratchSurface + 11] != 0;
    surface.coat = w[kScratchSurface + 12];
    surface.coatColor = at(kScratchSurface + 13);
    surface.coatGlossiness = w[kScratchSurface + 16];
    surface.coatIor = w[kScratchSurface + 17];
    surface.shadowsPass = w[kScratchSurface + 18] != 0;
    const auto whole = [&](UINT k) { return std::bit_cast<int32_t>(w[k]); };
    const HitIds ids{true, static_cast<UINT>(whole(kScratchIds)), whole(kScratchIds + 1), whole(kScratchIds + 2)};
    return {true, w[0], at(1), at(4), at(7), at(kScratchLightEmission), at(kScratchShadingNormal), surface, ids,
            at(kScratchMotion), whole(kScratchLightIndex)};
  }

  bool occluded(const float3& origin, const float3& direction, float distance) override {
    const float3 passed = shadowTransmittance(origin, direction, distance);
    return passed.x == 0 && passed.y == 0 && passed.z == 0;
  }

  float3 shadowTransmittance(const float3& origin, const float3& direction, float distance) override {
    if (!traced_) return {1, 1, 1};
    ShadowPayload payload;
    call_.traceRay(top_,
                   RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH | RAY_FLAG_SKIP_CLOSEST_HIT_SHADER,
                   kShadowRayMask, kShadowRayType, kRayTypes, kShadowRayType, {origin, 0.0f, direction, distance},
                   &payload);
    return payload.blocked != 0 ? float3{} : payload.passed;
  }

  void decorate(SurfaceHit& hit, const float3& point, bool cameraRay) override {
    if (decals_.tracedFor(cameraRay)) decals_.apply(hit, point, cameraRay);
  }

 private:
  const ShaderCall& call_;
  const D3D12_GPU_VIRTUAL_ADDRESS top_;
  // An empty top level: every ray misses.
  const bool traced_;
  const UINT64 scratch_;
  const ViewWriter scratchView_;
  const BoundDecals decals_;
};

void clearCounters(const ShaderCall& c) {
  if (c.launchIndex[0] != 0 || c.launchIndex[1] != 0) return;
  for (UINT w = 0; w < kCounterWords; ++w) c.bindings->storeWord(kCounters, UINT64{w} * 4, 0);
}

void updateOverlay(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const auto [width, height] = b.textureSize(kUav, kOverlay);
  while (const std::optional<UINT> texel = takeWork(b, kCounters, UINT64{width} * height)) {
    b.storeTyped(kOverlay, *texel % width, *texel / width, {0, 0, 0, 0});
  }
}

// What a frame's pixels share: the camera, the environment, the lights.
struct FrameView {
  CameraRecordView camera;
  PathSettings settings;
  const PathLights* lights;
  const BoundEnvironment* environment;
  UINT sample;
  const PathElementOutputs* elements;
  const PathMaskOutputs* masks;
  const PathVelocityOutput* velocity;
  // The light cache, when it is on.
  PathLightCache* cache;
  // The render elements the view mode shows in RGB (0: the beauty).
  UINT shownElements;
  // The per-pixel outputs, resolved once a dispatch.
  ViewWriter sampleSums, squareSums, output, normalDepth, albedo;
};

// The cone of a camera ray: an orthographic ray keeps the width of its pixel.
RayCone cameraCone(const CameraRecordView& camera) {
  if (camera.kind() == CameraKind::Orthographic) return {camera.orthoWidth / static_cast<float>(camera.width), 0.0f};
  return {0.0f, cameraPixelAngle(camera)};
}

// The first ray of a path through pixel point (px, py); none for a point
// the camera sees nothing through.
std::optional<PrimaryRay> primaryRay(const CameraRecordView& camera, float px, float py, float lensU, float lensV) {
  const CameraRay ray = cameraRay(camera, px, py, lensU, lensV);
  if (!ray.valid) return std::nullopt;
  return PrimaryRay{ray.origin + ray.direction * ray.near, ray.direction, ray.far - ray.near, cameraCone(camera)};
}

// What the denoiser's guides show of a pixel: the normal facing the eye,
// the distance along the eye's path and the albedo of the first surface
// seen that is not clear glass.
struct GuideSurface {
  float3 normal{};
  float depth = 0;
  float3 albedo{};
};

// The clear surfaces the guides look through at most.
constexpr int kGuideClearSurfaces = 4;
// The least luminance of a smooth surface's straight transmission that
// makes it clear glass to the guides.
constexpr float kGuideClearTransmission = 0.5f;

// The direction a smooth face bends `d` into about `n` (unit, facing the
// ray) for the ratio of indices `eta`; none under total internal
// reflection.
std::optional<float3> refractedThrough(const float3& d, const float3& n, float eta) {
  const float cosI = -dot(d, n);
  const float k = 1 - eta * eta * (1 - cosI * cosI);
  if (k < 0) return std::nullopt;
  return normalize(d * eta + n * (eta * cosI - std::sqrt(k)));
}

// The guides of the surface `h` that the centre ray met, or of what lies
// behind it where it is clear glass: a pixel on a window or a glass shows
// what is behind it, sharp, and that is what its light should be filtered
// by (the glass's own normal and albedo would join what lies behind it
// across its edges). The albedo behind is tinted by what the glass passes.
GuideSurface guideSurface(ForwardRays& scene, const PrimaryRay& ray, SurfaceHit h) {
  if (!h.hit) return {};
  float3 origin = ray.origin, direction = ray.direction, tint{1, 1, 1};
  float travelled = 0;
  GuideSurface front;
  for (int passed = 0;; ++passed) {
    // Glass in front of the sky keeps its own guides: the sky pixels
    // beside it show none of its reflections.
    if (!h.hit) return front;
    const float3 n = dot(h.normal, direction) > 0 ? h.normal * -1.0f : h.normal;
    const GuideSurface seen{n, travelled + h.t, h.albedo * tint};
    if (passed == 0) front = seen;
    const SurfaceModel& m = h.surface;
    if (passed == kGuideClearSurfaces || m.refractionGlossiness < 1.0f) return seen;
    const bool smooth = dot(h.shadingNormal, h.shadingNormal) > 0;
    const float3 ns = smooth ? (dot(h.shadingNormal, n) < 0 ? h.shadingNormal * -1.0f : h.shadingNormal) : n;
    const float3 passes = straightTransmission(m, -dot(direction, ns));
    if (0.2126f * passes.x + 0.7152f * passes.y + 0.0722f * passes.z < kGuideClearTransmission) return seen;
    const bool entering = dot(smooth ? h.shadingNormal : h.normal, direction) < 0;
    const std::optional<float3> through =
        m.thinWalled ? std::optional<float3>(direction)
                     : refractedThrough(direction, ns, entering ? 1 / m.refractionIor : m.refractionIor);
    if (!through) return seen;
    tint = tint * passes;
    travelled += h.t;
    origin = origin + direction * h.t - n * 1e-4f;
    direction = *through;
    h = scene.closest(origin, direction, ray.cone, kRefractionRayMask);
    if (h.hit) scene.decorate(h, origin + direction * h.t, false);
  }
}

// One pixel of the preview: its sample into the running sums and their
// mean into RGB (alpha the mean coverage), its centre ray into
// normal-and-depth and albedo.
void shadePixel(const ShaderCall& c, ForwardRays& scene, const FrameView& f, UINT x, UINT y) {
  const Bindings& b = *c.bindings;
  const PathSettings& settings = f.settings;
  const UINT64 pixel = UINT64{y} * settings.width + x;
  const auto index = static_cast<UINT>(pixel);
  const auto [jx, jy] = sequencePair(settings.seed, index, f.sample, 0);
  const auto [lensU, lensV] = sequencePair(settings.seed, index, f.sample, kLensDimension);
  PathSample traced{};
  if (const std::optional<PrimaryRay> ray = primaryRay(f.camera, static_cast<float>(x) + jx,
                                                       static_cast<float>(y) + jy, lensU, lensV)) {
    traced = tracePathFrom(settings, scene, *ray, index, f.sample, f.lights, f.environment, f.cache);
  }
  holdWithinHalfRange(traced);
  const float3 rgb = shownSample(traced, f.shownElements);
  const float coverage = traced.covered ? 1.0f : 0.0f;
  PixelSums previous;
  if (f.sample > 0) previous = {f.sampleSums.load<float4>(pixel), f.squareSums.load<float4>(pixel)};
  const PixelSums sums = addSample(previous, f.sample == 0, rgb, coverage);
  f.sampleSums.store(pixel, sums.sums);
  f.squareSums.store(pixel, sums.squares);
  const float4 mean = pixelMean(sums);
  f.output.store(pixel, halves(float3{mean.x, mean.y, mean.z}, mean.w));
  if (f.elements->any()) f.elements->store(pixel, f.sample, traced.elements, coverage);
  if (f.masks->any()) f.masks->store(b, pixel, f.sample, traced.first);

  // The centre ray's outputs are the same for every sample of an image (a
  // change of camera or scene starts it again at sample 0): the first two
  // samples wrote them into both output sets the frames alternate between.
  if (f.sample >= kCentreRaySamples) return;
  const std::optional<PrimaryRay> centre =
      primaryRay(f.camera, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, 0.5f, 0.5f);
  SurfaceHit h;
  if (centre) {
    h = scene.closest(centre->origin, centre->direction, centre->cone, kCameraRayMask);
    if (h.hit && h.t > centre->maxDistance) h = {};
    if (h.hit) scene.decorate(h, centre->origin + centre->direction * h.t, true);
  }
  const GuideSurface guide = centre ? guideSurface(scene, *centre, h) : GuideSurface{};
  f.normalDepth.store(pixel, halves(guide.normal, guide.depth));
  f.albedo.store(pixel, halves(guide.albedo, h.hit ? 1.0f : 0.0f));
  if (!f.velocity->bound()) return;
  if (centre) {
    f.velocity->store(b, pixel, centre->origin, centre->direction, h.hit ? h.t : -1.0f, h.ids, h.motion);
  } else {
    b.store(PathVelocityOutput::kVelocity, pixel, std::array<float, 2>{});
  }
}

// The camera-ray callables: the ray of the pass's own camera mapping.
void generateCameraRay(const ShaderCall& c) {
  CameraRayCall& call = *static_cast<CameraRayCall*>(c.payload);
  const CameraRecordView camera =
      cameraRecordView(c.bindings->constant<std::array<std::byte, kCameraRecordBytes>>(kPerFrame, kPerFrameCameraOffset));
  call.ray = cameraRay(camera, call.pixel.x, call.pixel.y, call.lens.x, call.lens.y);
}

// The tracing options of the render constants.
TracingOptions tracingOptions(const Bindings& b, UINT& maxBounces) {
  TracingOptions o;
  o.rouletteStart = kRouletteStart;
  const auto word = [&](UINT w) { return b.constant<UINT>(kOptions, w * 4); };
  const auto number = [&](UINT w) { return b.constant<float>(kOptions, w * 4); };
  if (word(TracingWord::kSet) == 0) {
    o.giBounces = kPreviewBounces;
    o.reflectionBounces = kPreviewBounces;
    o.refractionBounces = 8;
    maxBounces = kPreviewBounces + 15;
    return o;
  }
  // Counts are held to what a path can trace: constants past the options'
  // ranges would keep a pixel's thread for ever in a closed room.
  const auto count = [&](UINT w, UINT most) { return std::min(word(w), most); };
  o.giOn = word(TracingWord::kGiOn) != 0;
  o.giBounces = count(TracingWord::kGiBounces, kMostBounces);
  o.reflectionBounces = count(TracingWord::kReflectionBounces, kMostBounces);
  o.refractionBounces = count(TracingWord::kRefractionBounces, kMostBounces);
  o.terminationOn = word(TracingWord::kTerminationOn) != 0;
  o.minTermination = number(TracingWord::kMinTermination);
  o.maxTermination = number(TracingWord::kMaxTermination);
  o.secondaryClamp = number(TracingWord::kSecondaryClamp);
  o.lightSamples = std::clamp(word(TracingWord::kLightSamples), 1u, kMostLightSamples);
  const SurfaceOptions surface = surfaceOptions(b, kOptions);
  o.reflectiveCaustics = surface.reflectiveCaustics;
  o.emissionMultiplier = surface.emissionMultiplier;
  maxBounces = (o.giOn ? o.giBounces : 0) + count(TracingWord::kTotalBounces, kMostBounces);
  return o;
}

void pathTracing(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const RenderSize size = renderSize(b);
  if (size.width == 0 || size.height == 0) return;
  const UINT weightSum = b.constant<UINT>(kControl, kWeightSum);
  const UINT first = b.constant<UINT>(kControl, kFirstRow), weight = b.constant<UINT>(kControl, kWeight);
  const UINT rows = b.constant<UINT>(kControl, kRows);
  const UINT64 share = UINT64{size.width} * rows;
  const UINT splitEnd = b.constant<UINT>(kControl, kSplitEnd);
  const UINT64 end = splitEnd ? std::min<UINT64>(splitEnd, share) : share;
  auto taken = takeWorkRange(b, kCounters, end, kPathPixelsPerTake);
  // Most persistent threads arrive after the last pixel was taken: they
  // leave before the camera, environment and lights are read.
  if (!taken) return;
  CameraRecordView camera =
      cameraRecordView(b.constant<std::array<std::byte, kCameraRecordBytes>>(kPerFrame, kPerFrameCameraOffset));
  // The frame's render size is the one the pixels are laid out by.
  camera.width = size.width;
  camera.height = size.height;
  const BoundEnvironment environment(b, kOptions);
  UINT maxBounces = 0;
  const TracingOptions tracing = tracingOptions(b, maxBounces);
  const PathSettings settings{{camera.position, camera.direction, camera.right, camera.up, 1.0f},
                              {},
                              environment.constant(),
                              size.width,
                              size.height,
                              maxBounces,
                              0,
                              tracing,
                              boundFog(b, kOptions),
                              boundSimpleFogs(b, kOptions)};
  ForwardRays scene(c);
  // The material tables stay as they are while the dispatch runs.
  const PreviewMemo materials;
  // Direct light comes from the scene's light list when it has lights.
  std::optional<BoundLights> lights;
  if (const UINT count = b.constant<UINT>(kPerFrame, kLightCount)) {
    lights.emplace(b, kSceneLights, kSceneLightTree, count, b.constant<UINT>(kPerFrame, kInfiniteLights),
                   kSceneTriangleLights);
    lights->setClouds(environment.clouds());
  }
  const PathElementOutputs elements(b);
  const PathMaskOutputs masks(b);
  const PathVelocityOutput velocity(b, camera);
  // The cache holds indirect light: with GI off there is none to hold.
  std::optional<BoundLightCache> cache;
  if (const std::optional<LightCacheOptions> options = boundLightCacheOptions(b, kOptions); options && tracing.giOn) {
    cache.emplace(b, *options, static_cast<UINT>(b.constant<INT>(kPerFrame, kFrameIndexOffset)));
    if (!cache->bound()) cache.reset();
  }
  const FrameView frame{camera,
                        settings,
                        lights ? &*lights : nullptr,
                        &environment,
                        static_cast<UINT>(std::max(0, b.constant<INT>(kControl, kSampleIndex))),
                        &elements,
                        &masks,
                        &velocity,
                        cache ? &*cache : nullptr,
                        b.constant<UINT>(kShownImageOptions, kShownElementsOffset),
                        ViewWriter(b, kSampleSums),
                        ViewWriter(b, kSquareSums),
                        ViewWriter(b, kOutput),
                        ViewWriter(b, kNormalDepth),
                        ViewWriter(b, kAlbedo)};
  do {
    for (UINT p = taken->first; p < taken->second; ++p) {
      const UINT local = p / size.width, x = p % size.width;
      const UINT y = weightSum > 0 && weight > 0 ? local / weight * weightSum + first + local % weight : local;
      if (y < size.height) shadePixel(c, scene, frame, x, y);
    }
  } while ((taken = takeWorkRange(b, kCounters, end, kPathPixelsPerTake)));
}

void forwardHit(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const std::array<float3, 3> v = hitTrianglePositions(c);
  const float3 n = worldNormal(cross(v[1] - v[0], v[2] - v[0]), *c.worldToObject);
  float3 shadingNormal = hitShadingNormal(c);
  float3 albedo(kPreviewAlbedo), emission{}, lightEmission{};
  SurfaceModel surface;
  int32_t materialId = 0;
  INT lightIndex = -1;
  if (const uint32_t flags = hitInstanceFlags(c); flags & kInstanceLight) {
    // A light's body reflects nothing and shows its light.
    albedo = {};
    const UINT index = flags & kInstanceLightIndexBits;
    if (!(flags & kInstanceNoMaterial) && index < b.constant<UINT>(kPerFrame, kLightCount)) {
      const auto light = b.load<LightRecord>(kSrv, kSceneLights, index);
      const auto& d = c.worldRayDirection;
      const auto& o = c.worldRayOrigin;
      const float3 direction{d[0], d[1], d[2]};
      const BoundLightTextures textures(b);
      lightIndex = static_cast<INT>(index);
      if ((light.flags & 0xF) == kMeshLightKind) {
        // The side a triangle lights is the one its world edges' cross
        // product faces, as the light list records it; the normal above
        // turns the other way on a mirrored instance.
        const float3 lit = cross(worldVector(v[1] - v[0], c.objectToWorld), worldVector(v[2] - v[0], c.objectToWorld));
        const std::array<float, 2> uv = hitDefaultUV(c);
        lightEmission = meshLightRadiance(light, direction, lit, float2{uv[0], uv[1]}, &textures);
      } else {
        lightEmission = lightBodyRadiance(light, direction, float3{o[0], o[1], o[2]} + direction * c.rayTCurrent,
                                          &textures);
      }
    }
  } else if (!(flags & kInstanceNoMaterial)) {
    const MaterialPreview m = evaluateMaterialAt(b, boundMaterialTableSizes(b), materialHitKeysOf(c, flags, kRayCamera),
                                                 [&](MaterialHit& hit) {
                                                   addHitCoordinates(c, hit);
                                                   hit.footprint = forwardHitFootprint(c, n);
                                                 });
    // The empty preview: the code resolves to no material.
    if (m.resolved) {
      const SurfaceOptions options = surfaceOptions(b, kOptions);
      surface = optionedSurfaceModel(m, options);
      albedo = surface.diffuse;
      emission = {m.emission[0], m.emission[1], m.emission[2]};
      // The any-hit let the ray stop here with the chance of the opacity
      // shown: emission not multiplied by the opacity undoes that chance.
      if (const float shown = shownOpacity(m, options); m.emissionUnmultiplied && shown > 0 && shown < 1) {
        emission = emission * (1 / shown);
      }
      materialId = m.materialId;
      // A normal map bends the smooth normal, or the facet's where the
      // geometry has none; the path tracer keeps it on the geometric
      // normal's side.
      // Bump heights bend it further, a normal map's normal or the surface's.
      const auto smoothOr = [&](const float3& facet) {
        return dot(shadingNormal, shadingNormal) > 0 ? shadingNormal : facet;
      };
      if (m.normalMapped && options.normalMapMultiplier != 0) {
        const float k = options.normalMapMultiplier;
        shadingNormal = normalMappedNormal(c, smoothOr(n), {m.tangentNormal[0] * k, m.tangentNormal[1] * k, m.tangentNormal[2]});
      }
      if (m.bumped && options.bumpMultiplier != 0) {
        const float k = options.bumpMultiplier;
        shadingNormal = bumpedNormal(c, smoothOr(n), {m.heightGradient[0] * k, m.heightGradient[1] * k});
      }
    }
  }
  writeForwardHitRecord(
      c, {n, albedo, emission, lightEmission, shadingNormal, surface, materialId, hitMotion(c), lightIndex});
}

// A forward ray passes where the hit material's opacity cuts it out, and
// off a light's shape on its body; instances without material are solid.
void forwardAnyHit(const ShaderCall& c) {
  const uint32_t flags = hitInstanceFlags(c);
  if (passesLightBody(c, flags) || hitFaceHidden(c, flags)) return c.ignoreHit();
  if (flags & (kInstanceLight | kInstanceNoMaterial)) return;
  const Bindings& b = *c.bindings;
  const MaterialPreview m = evaluateMaterialAt(b, boundMaterialTableSizes(b), materialHitKeysOf(c, flags, kRayCamera),
                                               [&](MaterialHit& hit) { addHitCoordinates(c, hit); });
  if (m.resolved && cutOut(c, shownOpacity(m, surfaceOptions(b, kOptions)))) c.ignoreHit();
}

// The forward any-hit reads the surface options' opacity mode.
std::vector<KernelBinding> forwardAnyHitBindings() {
  std::vector<KernelBinding> all = lightBodyHitBindings();
  all.push_back({kCbv, kOptions});
  return all;
}

// The forward hit reads the geometry's table, the material tables, the
// surface options and, for a light's body, the light list.
std::vector<KernelBinding> forwardHitBindings() {
  std::vector<KernelBinding> all = lightBodyHitBindings();
  all.push_back(forwardHitScratchBinding());
  all.push_back({kCbv, kOptions});
  return all;
}

void clearPayloadWord(const ShaderCall& c) { *static_cast<UINT*>(c.payload) = 0; }

// A shadow ray that meets nothing solid is clear, unless it ends inside a
// solid refractive body, one interface of which it passed.
void shadowMiss(const ShaderCall& c) {
  auto& payload = *static_cast<ShadowPayload*>(c.payload);
  payload.blocked = payload.crossings != 0 ? 1 : 0;
}

// The launch's pixel when it lies inside the render size.
std::optional<UINT64> launchPixel(const ShaderCall& c) {
  const RenderSize size = renderSize(*c.bindings);
  const UINT x = c.launchIndex[0], y = c.launchIndex[1];
  if (x >= size.width || y >= size.height) return std::nullopt;
  return UINT64{y} * size.width + x;
}

void clearOutput(const ShaderCall& c) {
  if (const auto pixel = launchPixel(c)) c.bindings->store(kOutput, *pixel, Halves{});
}

void copyOutputToOverlay(const ShaderCall& c) {
  const std::optional<UINT64> pixel = launchPixel(c);
  if (!pixel) return;
  const Bindings& b = *c.bindings;
  const float3 rgb = fromHalves(b.load<Halves>(kUav, kOutput, *pixel));
  b.storeTyped(kOverlay, c.launchIndex[0], c.launchIndex[1], {rgb.x, rgb.y, rgb.z, 1.0f});
}

const KernelBinding kOutputBinding{kUav, kOutput}, kPerFrameBinding{kCbv, kPerFrame};

std::map<std::string, ShaderExport> kernels() {
  std::map<std::string, ShaderExport> all;
  const auto add = [&](ShaderExport e) { all.emplace(e.name, std::move(e)); };
  add(rayGeneration("sp_raygen_clearCounters", {{kUav, kCounters}}, clearCounters));
  add(rayGeneration("sp_raygen_stages_updateOverlay", {{kUav, kOverlay}, {kUav, kCounters}}, updateOverlay));
  std::vector<KernelBinding> pathTracingBindings{kOutputBinding,
                                                 {kUav, kSampleSums},
                                                 {kUav, kSquareSums},
                                                 {kUav, kNormalDepth},
                                                 {kUav, kAlbedo},
                                                 {kUav, kScratch},
                                                 {kUav, kCounters},
                                                 {kSrv, kTopLevel},
                                                 {kSrv, kSceneLights},
                                                 {kSrv, kSceneLightTree},
                                                 {kSrv, kSceneTriangleLights},
                                                 {kSrv, kSceneTextureRegister, 0, kUnboundedRegisters},
                                                 {kSrv, kTextureInfoRegister},
                                                 {kCbv, kShownImageOptions},
                                                 {kCbv, kOptions},
                                                 kPerFrameBinding,
                                                 {kCbv, kControl}};
  for (const UINT reg : kPathElementRegisters) pathTracingBindings.push_back({kUav, reg});
  pathTracingBindings.push_back({kUav, ElementSums::kRegister});
  for (const UINT reg : {PathMaskOutputs::kObjectMask, PathMaskOutputs::kMaterialMask, PathMaskOutputs::kMatteCounter})
    pathTracingBindings.push_back({kUav, reg});
  pathTracingBindings.push_back({kUav, PathMaskOutputs::kFirstMatte, 0, PathMaskOutputs::kMatteCount});
  pathTracingBindings.push_back({kSrv, PathMaskOutputs::kMultiMatteData});
  pathTracingBindings.push_back({kSrv, kInstanceRecordsRegister});
  pathTracingBindings.push_back({kSrv, kFogGizmoRegister});
  for (const UINT reg : {kCloudShapeRegister, kCloudCurlRegister, kCloudWeatherRegister, kCloudCirrusRegister,
                         kAtmosphereTransmittanceRegister, kAtmosphereIrradianceRegister})
    pathTracingBindings.push_back({kSrv, reg});
  for (const UINT reg : {kLightCachePreviousRegister, kLightCacheCurrentRegister, kLightCacheCounterRegister})
    pathTracingBindings.push_back({kUav, reg});
  pathTracingBindings.push_back({kUav, PathVelocityOutput::kVelocity});
  pathTracingBindings.push_back({kUav, PathVelocityOutput::kPreviousInstances});
  for (const KernelBinding& binding : decalStepBindings()) pathTracingBindings.push_back(binding);
  add(rayGeneration("sp_raygen_stages_pathTracing", std::move(pathTracingBindings), pathTracing));
  add({"sp_closestHit_tri_traceForwardRay",
       ShaderStage::ClosestHit,
       4,
       8,
       forwardHitBindings(),
       forwardHit});
  add({"sp_anyHit_tri_traceForwardRay", ShaderStage::AnyHit, 4, 8, forwardAnyHitBindings(), forwardAnyHit});
  add({"sp_miss_traceForwardRay", ShaderStage::Miss, 4, 0, {}, clearPayloadWord});
  add({"miss_Shadow", ShaderStage::Miss, 20, 0, {}, shadowMiss});
  for (const char* name : {"sp_callable_stage_generateCameraRay", "sp_callable_stage_generateCameraRay_test"}) {
    add({name, ShaderStage::Callable, static_cast<UINT>(sizeof(CameraRayCall)), 0, {kPerFrameBinding}, generateCameraRay});
  }
  for (const char* name : {"debugClearOutputBuffer", "debugDrawEnvironmentImportanceMap"}) {
    add(rayGeneration(name, {kOutputBinding, kPerFrameBinding}, clearOutput));
  }
  for (const char* name : {"debugDrawSampleLocations", "debugDrawEnvironmentImportanceSamples"}) {
    add(rayGeneration(name, {kOutputBinding, {kUav, kOverlay}, kPerFrameBinding}, copyOutputToOverlay));
  }
  return all;
}

}  // namespace

void writeForwardHitRecord(const ShaderCall& c, const ForwardHitRecord& r) {
  const Bindings& b = *c.bindings;
  const UINT64 scratch = UINT64{c.launchIndex[0]} * kScratchWordsPerThread;
  const ViewWriter scratchView(b, kScratch);
  // Words 10 and 11 hold the ray's cone: the record goes in two runs.
  storeScratchRun<10>(scratchView, scratch,
                      {c.rayTCurrent, r.normal.x, r.normal.y, r.normal.z, r.albedo.x, r.albedo.y, r.albedo.z,
                       r.emission.x, r.emission.y, r.emission.z});
  const SurfaceModel& m = r.surface;
  storeScratchRun<kScratchRecordWords - kScratchLightEmission>(
      scratchView, scratch + kScratchLightEmission,
      {r.lightEmission.x, r.lightEmission.y, r.lightEmission.z, r.shadingNormal.x, r.shadingNormal.y,
       r.shadingNormal.z, m.reflection.x, m.reflection.y, m.reflection.z, m.glossiness, m.fresnelIor, m.metalness,
       m.refraction.x, m.refraction.y, m.refraction.z, m.refractionIor, m.refractionGlossiness,
       m.thinWalled ? 1.0f : 0.0f, m.coat, m.coatColor.x, m.coatColor.y, m.coatColor.z, m.coatGlossiness, m.coatIor,
       m.shadowsPass ? 1.0f : 0.0f});
  const int32_t objectId =
      c.instanceId < b.bufferElements(kSrv, kInstanceRecordsRegister)
          ? static_cast<int32_t>(b.loadWord(kSrv, kInstanceRecordsRegister,
                                            UINT64{c.instanceId} * kInstanceRecordSize + kInstanceObjectIdOffset))
          : 0;
  storeScratchRun<7>(scratchView, scratch + kScratchIds,
                     {std::bit_cast<float>(c.instanceId), std::bit_cast<float>(objectId),
                      std::bit_cast<float>(r.materialId), r.motion.x, r.motion.y, r.motion.z,
                      std::bit_cast<float>(r.lightIndex)});
  *static_cast<UINT*>(c.payload) = 1;
}

// The cone's width at the hit over the cosine between the ray and `n`, the
// cosine kept from grazing to zero.
float forwardHitFootprint(const ShaderCall& c, const float3& n) {
  constexpr float kGrazingCosine = 0.01f;
  const Bindings& b = *c.bindings;
  const UINT64 scratch = UINT64{c.launchIndex[0]} * kScratchWordsPerThread;
  const auto [coneWidth, coneSpread] = loadScratchRun<2>(ViewReader(b, kUav, kScratch), scratch + kScratchConeWidth);
  const float width = coneWidth + coneSpread * c.rayTCurrent;
  const float3 direction = normalize(float3{c.worldRayDirection[0], c.worldRayDirection[1], c.worldRayDirection[2]});
  return width / std::max(std::fabs(dot(direction, n)), kGrazingCosine);
}

KernelBinding forwardHitScratchBinding() { return {kUav, kScratch}; }

SurfaceOptions surfaceOptions(const Bindings& b, UINT optionsRegister) {
  const auto word = [&](UINT w) { return b.constant<UINT>(optionsRegister, w * 4); };
  const auto number = [&](UINT w) { return b.constant<float>(optionsRegister, w * 4); };
  const UINT switches = word(SurfaceWord::kSwitches);
  if ((switches & SurfaceWord::kWrittenBit) == 0) return {};
  SurfaceOptions o;
  o.transparentShadows = (switches & SurfaceWord::kTransparentShadowsBit) != 0;
  o.coatOn = (switches & SurfaceWord::kCoatBit) != 0;
  o.bumpMultiplier = number(SurfaceWord::kBumpMultiplier);
  o.normalMapMultiplier = number(SurfaceWord::kNormalMapMultiplier);
  o.subsurfaceOn = (switches & SurfaceWord::kSubsurfaceBit) != 0;
  o.opacity = (switches & SurfaceWord::kOpacityBit) == 0             ? OpacityMode::Off
              : (switches & SurfaceWord::kOpacityStochasticBit) != 0 ? OpacityMode::Stochastic
                                                                     : OpacityMode::Clip;
  o.reflectiveCaustics = (switches & SurfaceWord::kReflectiveCausticsBit) != 0;
  o.minGlossiness = std::clamp(number(SurfaceWord::kMinGlossiness), 0.0f, 1.0f);
  o.emissionMultiplier = std::max(number(SurfaceWord::kEmissionMultiplier), 0.0f);
  return o;
}

SurfaceModel optionedSurfaceModel(const MaterialPreview& preview, const SurfaceOptions& options) {
  SurfaceModel m = surfaceModelOf(preview);
  if (!options.coatOn) m.coat = 0;
  m.shadowsPass = m.shadowsPass && options.transparentShadows;
  m.glossiness = std::max(m.glossiness, options.minGlossiness);
  if (!options.subsurfaceOn && preview.subsurface) {
    m.diffuse = {preview.plainDiffuse[0], preview.plainDiffuse[1], preview.plainDiffuse[2]};
  }
  return m;
}

float shownOpacity(const MaterialPreview& preview, const SurfaceOptions& options) {
  if (options.opacity == OpacityMode::Off) return 1;
  // Clipping holds an opacity map to all or nothing: the options' clip mode
  // every map, their stochastic mode those the material clips.
  const bool clipped =
      preview.opacityMapped && (options.opacity == OpacityMode::Clip || preview.opacityClipped);
  if (clipped) return preview.opacity >= 0.5f ? 1.0f : 0.0f;
  return preview.opacity;
}

std::optional<ShaderExport> sceneKernel(const std::string& name) {
  static const std::map<std::string, ShaderExport> all = kernels();
  const auto it = all.find(name);
  if (it == all.end()) return std::nullopt;
  return it->second;
}

}  // namespace gpu::shaders
