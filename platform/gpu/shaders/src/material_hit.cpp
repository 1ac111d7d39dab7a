// The hit record of a triangle hit group for the material evaluation; what
// it reads is written in gpu/material_hit.h.
#include "gpu/material_hit.h"

#include <algorithm>
#include <array>

#include "gpu/shadow_kernels.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// Geometry table registers and constant offsets.
constexpr UINT kHitFaceMaterialIds = 1, kHitVertexTable = 2, kHitTriangleTable = 3, kHitDataChannels = 20;
constexpr UINT kHitFloatsPerVertex = 36, kHitHasNormal = 40, kHitUvComponents = 48, kHitMaterialId = 60;
constexpr UINT kHitDataChannelCount = 72, kHitChannelDescriptors = 112, kHitChannelDescriptorSize = 16;
constexpr int kHitMaxDataChannels = 8;

struct HitCorners {
  std::array<UINT, 3> vertex;
  std::array<float, 3> weight;
};

HitCorners hitCornersOf(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  HitCorners k{};
  for (UINT i = 0; i < 3; ++i) {
    k.vertex[i] = b.load<UINT>(kSrv, kHitTriangleTable, UINT64{c.primitiveIndex} * 3 + i, kGeometrySpace);
  }
  const auto* barycentrics = static_cast<const float*>(c.attributes);
  k.weight = {1.0f - barycentrics[0] - barycentrics[1], barycentrics[0], barycentrics[1]};
  return k;
}

// The two first floats of `stride`-float entries from `first` on, blended
// over the triangle's corners.
void interpolateUV(const Bindings& b, UINT reg, const HitCorners& k, UINT64 stride, UINT64 first, float (&uv)[2]) {
  uv[0] = uv[1] = 0;
  for (size_t i = 0; i < 3; ++i) {
    const UINT64 at = UINT64{k.vertex[i]} * stride + first;
    uv[0] += k.weight[i] * b.load<float>(kSrv, reg, at, kGeometrySpace);
    uv[1] += k.weight[i] * b.load<float>(kSrv, reg, at + 1, kGeometrySpace);
  }
}

}  // namespace

uint32_t hitInstanceFlags(const ShaderCall& c) {
  return c.bindings->loadWord(kSrv, kInstanceRecordsRegister,
                              UINT64{c.instanceId} * kInstanceRecordSize + kInstanceFlagsOffset);
}

MaterialHit materialHitOf(const ShaderCall& c, uint32_t flags, uint32_t rayType) {
  const Bindings& b = *c.bindings;
  const auto constant = [&](UINT offset) { return b.constant<int32_t>(0, offset, kGeometrySpace); };
  MaterialHit hit;
  hit.materialCode = flags & kInstanceMaterialCodeBits;
  hit.frontFace = c.hitKind == HIT_KIND_TRIANGLE_FRONT_FACE ? 1 : 0;
  hit.rayType = rayType;
  const int32_t uniform = constant(kHitMaterialId);
  hit.subMaterialKey =
      uniform >= 0 ? uniform : b.load<int32_t>(kSrv, kHitFaceMaterialIds, c.primitiveIndex, kGeometrySpace);

  const HitCorners k = hitCornersOf(c);
  if (constant(kHitUvComponents) >= 2) {
    const UINT64 floats = static_cast<UINT64>(std::max(constant(kHitFloatsPerVertex), 0));
    interpolateUV(b, kHitVertexTable, k, floats, constant(kHitHasNormal) ? 6 : 3, hit.uv[0]);
  }
  const int channels = std::clamp(constant(kHitDataChannelCount), 0, kHitMaxDataChannels);
  for (int j = 0; j < channels; ++j) {
    const UINT descriptor = kHitChannelDescriptors + kHitChannelDescriptorSize * static_cast<UINT>(j);
    const auto index = static_cast<uint32_t>(constant(descriptor));
    const int32_t components = constant(descriptor + 8);
    if (index == 0 || index >= kMaxHitUVChannels || components < 2) continue;
    interpolateUV(b, kHitDataChannels + static_cast<UINT>(j), k, static_cast<UINT64>(components), 0,
                  hit.uv[index]);
  }
  return hit;
}

MaterialTableSizes boundMaterialTableSizes(const Bindings& b) {
  return {static_cast<uint32_t>(b.bufferElements(kSrv, kMaterialRecordsRegister)),
          static_cast<uint32_t>(b.bufferElements(kSrv, kBRDFRecordsRegister)),
          static_cast<uint32_t>(b.bufferElements(kSrv, kMaterialExtraDataRegister))};
}

const std::vector<KernelBinding>& materialHitBindings() {
  static const std::vector<KernelBinding> bindings{{kSrv, kInstanceRecordsRegister},
                                                   {kSrv, kMaterialRecordsRegister},
                                                   {kSrv, kMaterialExtraDataRegister},
                                                   {kSrv, kBRDFRecordsRegister},
                                                   {kSrv, kShadingNodesRegister},
                                                   {kSrv, kSceneTexturesRegister, 0, kUnboundedRegisters},
                                                   {kCbv, 0, kGeometrySpace},
                                                   {kSrv, kHitFaceMaterialIds, kGeometrySpace},
                                                   {kSrv, kHitVertexTable, kGeometrySpace},
                                                   {kSrv, kHitTriangleTable, kGeometrySpace},
                                                   {kSrv, kHitDataChannels, kGeometrySpace, kHitMaxDataChannels}};
  return bindings;
}

}  // namespace gpu::shaders
