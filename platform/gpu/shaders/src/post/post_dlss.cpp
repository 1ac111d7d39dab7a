// The passes around DLSS ray reconstruction: "DLSS Pre" turns the frame's
// output buffers into the textures the feature reads, "DLSS Post" copies its
// result into the denoiser output the chain composes from.
#include <algorithm>
#include <array>
#include <memory>

#include "gpu/kernels.h"
#include "gpu/post/post_kernels.h"
#include "gpu/view_readers.h"
#include "post_register.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {
namespace dlss {

using float4 = gpu::float4;

// Sets both the span of the loops in post and the group size its kernel declares; if the two
// differed, pixels would be skipped or written twice.
constexpr UINT kDlssGroup = 8;
// Read from a Material Params buffer that is not bound: a rough dielectric.
constexpr float kDefaultRoughness = 1.0f;
constexpr float kDefaultReflectance = 0.04f;

bool bound(const Bindings& b, UINT reg) { return b.bufferElements(kSrv, reg) > 0; }

// The inputs' views and the width pixels are laid out by, once a draw.
struct PreDraw {
  UINT width;
  bool haveMaterial, haveRendererDepth;
  ViewReader single, normalDepth, velocity, albedo, material, rendererDepth;

  explicit PreDraw(const Bindings& b)
      : width(std::max(b.constant<UINT>(0, 0), 1u)),
        haveMaterial(bound(b, 4)),
        haveRendererDepth(bound(b, 5)),
        single(b, kSrv, 0),
        normalDepth(b, kSrv, 1),
        velocity(b, kSrv, 2),
        albedo(b, kSrv, 3),
        material(b, kSrv, 4),
        rendererDepth(b, kSrv, 5) {}
};

// The type is erased here and pre casts it back unchecked, so the two must be registered together
// and agree on PreDraw.
std::shared_ptr<const void> preparePre(const Bindings& b) { return std::make_shared<PreDraw>(b); }

// An unbound input reads as zeros, so a missing normal, albedo or colour buffer gives black
// targets rather than a failed draw.
float4 loadOr(const ViewReader& view, const Bindings& b, UINT reg, UINT64 pixel) {
  return bound(b, reg) ? view.loadHalf4(pixel) : float4{0, 0, 0, 0};
}

void pre(const PixelInput& in, PixelOutput& out) {
  const auto& draw = *static_cast<const PreDraw*>(in.prepared);
  const Bindings& b = in.bindings;
  // The position is the pixel's centre, so truncation gives its index: 12.5 becomes 12. The floor
  // at 0 matters because converting a negative float to an unsigned integer is undefined.
  const auto x = static_cast<UINT>(std::max(in.position[0], 0.0f));
  const auto y = static_cast<UINT>(std::max(in.position[1], 0.0f));
  const UINT64 pixel = UINT64{y} * draw.width + x;
  const float4 normalDepth = loadOr(draw.normalDepth, b, 1, pixel);
  const float4 albedo = loadOr(draw.albedo, b, 3, pixel);
  const auto motion = bound(b, 2) ? draw.velocity.load<std::array<float, 2>>(pixel) : std::array<float, 2>{};
  std::array<float, 3> material{kDefaultRoughness, 0.0f, kDefaultReflectance};
  if (draw.haveMaterial) material = draw.material.load<std::array<float, 3>>(pixel);
  const float roughness = material[0], metalness = std::clamp(material[1], 0.0f, 1.0f), reflectance = material[2];
  out.colour[0] = loadOr(draw.single, b, 0, pixel);
  out.colour[1] = {motion[0], motion[1], 0, 0};
  // Depth travels in the fourth channel of the normal buffer; the normal's target below puts
  // roughness in that place.
  out.colour[2] = {normalDepth[3], 0, 0, 0};
  out.colour[3] = albedo;
  float4 specular{0, 0, 0, 1};
  // Blends from the dielectric reflectance to the albedo by metalness: reflectance 0.04, albedo
  // 0.8 and metalness 0.5 give 0.42. The clamp on metalness keeps the result between the two ends.
  for (size_t i = 0; i < 3; ++i) specular[i] = reflectance + (albedo[i] - reflectance) * metalness;
  out.colour[4] = specular;
  out.colour[5] = {normalDepth[0], normalDepth[1], normalDepth[2], roughness};
  // With no renderer depth bound, this target's colour is left as the caller set it.
  if (draw.haveRendererDepth) {
    const float depth = draw.rendererDepth.load<float>(pixel);
    out.colour[6] = {depth, 0, 0, 0};
  }
}

void post(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const UINT width = b.constant<UINT>(0, 0), height = b.constant<UINT>(0, 4);
  const ViewReader output(b, kSrv, 0);
  for (UINT ty = 0; ty < kDlssGroup; ++ty) {
    for (UINT tx = 0; tx < kDlssGroup; ++tx) {
      const UINT x = g.groupId[0] * kDlssGroup + tx, y = g.groupId[1] * kDlssGroup + ty;
      // Groups at the right and bottom edges may overhang the image: at width 20 the third group
      // spans columns 16 to 23. Without this test column 21 would be stored as column 1 of the
      // next row.
      if (x >= width || y >= height) continue;
      const float4 c = output.loadTyped(x, y);
      const std::array<UINT16, 4> h{toHalf(c[0]), toHalf(c[1]), toHalf(c[2]), toHalf(c[3])};
      b.store(0, UINT64{y} * width + x, h);
    }
  }
}

}  // namespace dlss
}  // namespace

// The static's initialiser registers the kernel on the first call only, and later calls return the
// same string.
const std::string& dlssPrePixelToken() {
  static const std::string token = registerPostPixel(
      "DLSS Pre PSMain", {{kCbv, 0}, {kSrv, 0}, {kSrv, 1}, {kSrv, 2}, {kSrv, 3}, {kSrv, 4}, {kSrv, 5}}, dlss::pre,
      dlss::preparePre);
  return token;
}

const std::string& dlssPostToken() {
  static const std::string token = [] {
    ComputeKernel kernel;
    kernel.name = "DLSS Post CSMain";
    kernel.groupSize = {dlss::kDlssGroup, dlss::kDlssGroup, 1};
    kernel.bindings = {{kCbv, 0}, {kSrv, 0}, {kUav, 0}, {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0}};
    kernel.run = dlss::post;
    registerComputeKernel(kernel);
    return kernelToken(kernel.name);
  }();
  return token;
}

}  // namespace gpu::shaders
