/*
 * Sways the vertices of one geometry in the wind and records how far each moved since the animated
 * buffer was last written. Every thread group reads the constants once into a Sway, then handles
 * up to 32 vertices with it. A vertex is displaced from its rest position, so the sway doesn't
 * build up from pass to pass. The animated buffer is both the output and the memory of the
 * previous position, so velocities mean something only if its contents survive between passes.
 */
#include "gpu/geometry/wind_animate_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "gpu/kernels.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

constexpr auto kWindSampler = D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
constexpr UINT kThreads = 32;
constexpr UINT kWindConstantSpace = 10;
// Registers.
constexpr UINT kRootConstants = 0, kGeometryConstants = 1, kWrapSampler = 0, kMirrorSampler = 1, kNoise = 0,
               kOriginals = 5, kFirstChannel = 6, kAnimated = 2, kVelocities = 3;
constexpr UINT kMaxChannels = 8;
// Byte offsets in the root constants and in the geometry's constants.
constexpr UINT kWind = 0, kScroll = 16, kSpeed = 32, kTime = 36, kMeterScale = 40, kYUp = 44;
// The component count of channel i is the integer at 112 + 16 i + 8, so at byte 152 for slot 2.
constexpr UINT kBoundsMin = 0, kBoundsMax = 16, kFloatsPerVertex = 36, kSpecialKind = 96, kSpecialSlot = 100,
               kChannels = 112, kChannelStride = 16, kChannelComponents = 8;
constexpr int kSwayChannelKind = 3;

struct WindFrame {
  UINT up;       // the object's up axis: 1 (y) or 2 (z)
  UINT across;   // the ground axis the wind's z runs along
  float sign;    // and its sign there
};

// What a group's vertices share. Of `scroll`, the first two floats shift the gust lookup and the
// last two the flutter lookup; `wind[3]` scales the reach.
struct Sway {
  float4 wind;
  float4 scroll;
  float speed;
  float time;
  float meterScale;
  WindFrame frame;
  float base;
  float height;
  int floats;
  int weightSlot;       // -1: weights from the height
  UINT64 weightStride;  // floats per vertex of that channel
};

Sway swayOf(const Bindings& b) {
  Sway s{};
  for (UINT i = 0; i < 4; ++i) {
    s.wind[i] = b.constant<float>(kRootConstants, kWind + 4 * i, kWindConstantSpace);
    s.scroll[i] = b.constant<float>(kRootConstants, kScroll + 4 * i, kWindConstantSpace);
  }
  s.speed = b.constant<float>(kRootConstants, kSpeed, kWindConstantSpace);
  s.time = b.constant<float>(kRootConstants, kTime, kWindConstantSpace);
  s.meterScale = b.constant<float>(kRootConstants, kMeterScale, kWindConstantSpace);
  const bool yUp = b.constant<INT>(kRootConstants, kYUp, kWindConstantSpace) != 0;
  // With z up the wind's z runs along the object's negative y, hence the sign of -1; animate
  // applies it both to the lookup position and to the displacement, so the two agree.
  s.frame = yUp ? WindFrame{1, 2, 1.0f} : WindFrame{2, 1, -1.0f};
  s.base = b.constant<float>(kGeometryConstants, kBoundsMin + 4 * s.frame.up);
  s.height = b.constant<float>(kGeometryConstants, kBoundsMax + 4 * s.frame.up) - s.base;
  s.floats = b.constant<INT>(kGeometryConstants, kFloatsPerVertex);
  // Painted weights need the sway kind, a slot from 0 to 7 and a positive component count; failing
  // one of these, the weights come from the height.
  s.weightSlot = -1;
  const INT slot = b.constant<INT>(kGeometryConstants, kSpecialSlot);
  if (b.constant<INT>(kGeometryConstants, kSpecialKind) == kSwayChannelKind && slot >= 0 &&
      static_cast<UINT>(slot) < kMaxChannels) {
    const INT components =
        b.constant<INT>(kGeometryConstants, kChannels + kChannelStride * static_cast<UINT>(slot) + kChannelComponents);
    if (components > 0) {
      s.weightSlot = slot;
      s.weightStride = static_cast<UINT64>(components);
    }
  }
  return s;
}

// How far a vertex follows the wind, 0 to 1: the first component of the painted channel, or else
// the square of its relative height.
float weightOf(const Bindings& b, const Sway& s, UINT64 vertex, float up) {
  if (s.weightSlot >= 0) {
    const UINT reg = kFirstChannel + static_cast<UINT>(s.weightSlot);
    return std::clamp(b.loadTyped(kSrv, reg, static_cast<UINT>(vertex * s.weightStride))[0], 0.0f, 1.0f);
  }
  // Written as a negation so that a NaN height is caught along with a flat or inverted one, before
  // the division.
  if (!(s.height > 0.0f)) return 0.0f;
  const float h = std::clamp((up - s.base) / s.height, 0.0f, 1.0f);
  // Squaring keeps the foot stiff: halfway up the weight is 0.25, at the top 1.
  return h * h;
}

void animate(const Bindings& b, const Sway& s, UINT64 vertex) {
  const auto floats = static_cast<UINT64>(s.floats);
  const UINT64 first = vertex * floats;
  std::array<float, 3> rest{};
  for (UINT64 k = 0; k < 3; ++k) rest[k] = b.loadTyped(kSrv, kOriginals, static_cast<UINT>(first + k))[0];
  // The other floats (normal, UVs) stay as they rest.
  for (UINT64 k = 3; k < floats; ++k)
    b.storeTyped(kAnimated, static_cast<UINT>(first + k), 0, b.loadTyped(kSrv, kOriginals, static_cast<UINT>(first + k)));

  const WindFrame& f = s.frame;
  // The ground position, the wind's x along the object's x.
  const float groundX = rest[0] * s.meterScale;
  const float groundY = rest[f.across] * s.meterScale * f.sign;
  // Texels from 0 to 1 become -1 to 1. The flutter below reads the second channel at four times
  // the frequency.
  const float gust =
      2.0f * b.sampleLevel(kNoise, kWrapSampler, {groundX + s.scroll[0], groundY + s.scroll[1], 0.0f}, 0.0f)[0] - 1.0f;
  const float flutter =
      2.0f * b.sampleLevel(kNoise, kMirrorSampler, {4.0f * groundX + s.scroll[2], 4.0f * groundY + s.scroll[3], 0.0f},
                           0.0f)[1] -
      1.0f;
  // Time and phase are the same for all vertices, so the sine swings the whole object together;
  // only the noise varies over the ground.
  const float phase = 2.0f * std::numbers::pi_v<float> * (s.scroll[0] + s.scroll[1]);
  const float sway = 0.6f + 0.3f * gust + 0.1f * std::sin(s.time * s.speed * 2.0f + phase);
  // A height of 2, `wind[3]` of 1 and weight 0.25 give a reach of 0.05. A flat object has no
  // reach, even with painted weights.
  const float reach = s.wind[3] * 0.1f * std::max(s.height, 0.0f) * weightOf(b, s, vertex, rest[f.up]);
  const float along = reach * (sway + 0.1f * flutter);

  std::array<float, 3> moved = rest;
  moved[0] += s.wind[0] * along;
  moved[f.across] += f.sign * s.wind[2] * along;
  std::array<UINT16, 3> velocity{};
  for (UINT64 k = 0; k < 3; ++k) {
    const auto at = static_cast<UINT>(first + k);
    // The old position has to be read before the store below overwrites it. The velocity is this
    // plain difference, not divided by a time step.
    const float before = b.loadTyped(kUav, kAnimated, at)[0];
    velocity[k] = toHalf(moved[k] - before);
    b.storeTyped(kAnimated, at, 0, {moved[k], 0.0f, 0.0f, 1.0f});
  }
  b.store(kVelocities, vertex, velocity);
}

void runWindGroup(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const Sway s = swayOf(b);
  // Three floats are the least that hold a position; this also keeps zero out of the division and
  // negative counts out of the unsigned cast.
  if (s.floats < 3) return;
  const auto floats = static_cast<UINT64>(s.floats);
  const UINT64 vertices =
      std::min(b.bufferElements(kSrv, kOriginals), b.bufferElements(kUav, kAnimated)) / floats;
  for (UINT t = 0; t < kThreads; ++t) {
    const UINT64 vertex = static_cast<UINT64>(g.groupId[0]) * kThreads + t;
    if (vertex < vertices) animate(b, s, vertex);
  }
}

}  // namespace

const std::string& windAnimateToken() {
  // The static's initializer registers the kernel on the first call only; later calls return the
  // same string.
  static const std::string token = [] {
    registerComputeKernel({"Wind Animate Vertices",
                           {kThreads, 1, 1},
                           {{kCbv, kRootConstants, kWindConstantSpace},
                            {kCbv, kGeometryConstants},
                            {kWindSampler, kWrapSampler},
                            {kWindSampler, kMirrorSampler},
                            {kSrv, kNoise},
                            {kSrv, 4},
                            {kSrv, kOriginals},
                            {kSrv, kFirstChannel, 0, kMaxChannels},
                            {kUav, kAnimated},
                            {kUav, kVelocities}},
                           runWindGroup});
    return kernelToken("Wind Animate Vertices");
  }();
  return token;
}

}  // namespace gpu::shaders
