// The shadow rays' triangle hit group; what it computes is written in
// gpu/shadow_kernels.h.
#include "gpu/shadow_kernels.h"

#include <algorithm>
#include <array>

#include "gpu/material_eval.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// Both sizes have to match the rows of these two exports in the fixed table. The attributes are
// the two barycentric floats that cornersOf reads.
constexpr UINT kShadowPayload = 20, kTriangleAttributes = 8;

// Geometry table registers and constant offsets.
constexpr UINT kFaceMaterialIds = 1, kVertexTable = 2, kTriangleTable = 3, kDataChannels = 20;
// These are byte offsets into the geometry's constants, not the values themselves: the float count
// per vertex is read at byte 36.
constexpr UINT kFloatsPerVertex = 36, kHasNormal = 40, kUvComponents = 48, kMaterialId = 60;
// Descriptors follow each other every 16 bytes, with the UV index at byte 0 and the component
// count at byte 8. Channel 2 starts at 112 + 2 * 16 = 144 and has its component count at 152.
constexpr UINT kDataChannelCount = 72, kChannelDescriptors = 112, kChannelDescriptorSize = 16;
constexpr int kMaxDataChannels = 8;
// Of the flags word: the material code (index and tag bits), and the bit of
// an instance without material, which nothing makes see-through.
constexpr uint32_t kMaterialCodeBits = 0x07ffffff;
// This bit lies inside kMaterialCodeBits, so it has to be tested before the masked flags are used
// as a material code.
constexpr uint32_t kNoMaterial = 0x1000000;

struct Corners {
  std::array<UINT, 3> vertex;
  std::array<float, 3> weight;
};

// Triangle 5 reads its vertex indices from elements 15, 16 and 17; the index is widened to 64 bits
// before the multiplication so that it cannot wrap. Barycentrics (0.2, 0.3) give the weights 0.5,
// 0.2 and 0.3, which sum to one.
Corners cornersOf(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  Corners k{};
  for (UINT i = 0; i < 3; ++i) k.vertex[i] = b.load<UINT>(kSrv, kTriangleTable, UINT64{c.primitiveIndex} * 3 + i, kGeometrySpace);
  const auto* barycentrics = static_cast<const float*>(c.attributes);
  k.weight = {1.0f - barycentrics[0] - barycentrics[1], barycentrics[0], barycentrics[1]};
  return k;
}

// The two first floats of `stride`-float entries from `first` on, blended
// over the triangle's corners.
void interpolate(const Bindings& b, UINT reg, const Corners& k, UINT64 stride, UINT64 first, float (&uv)[2]) {
  uv[0] = uv[1] = 0;
  for (size_t i = 0; i < 3; ++i) {
    // Vertex 7 with a stride of 8 and a first float of 6 reads floats 62 and 63.
    const UINT64 at = UINT64{k.vertex[i]} * stride + first;
    uv[0] += k.weight[i] * b.load<float>(kSrv, reg, at, kGeometrySpace);
    uv[1] += k.weight[i] * b.load<float>(kSrv, reg, at + 1, kGeometrySpace);
  }
}

MaterialHit shadowHit(const ShaderCall& c, uint32_t flags) {
  const Bindings& b = *c.bindings;
  const auto constant = [&](UINT offset) { return b.constant<int32_t>(0, offset, kGeometrySpace); };
  MaterialHit hit;
  hit.materialCode = flags & kMaterialCodeBits;
  hit.frontFace = c.hitKind == HIT_KIND_TRIANGLE_FRONT_FACE ? 1 : 0;
  hit.rayType = kRayShadow;
  // An id of zero or more holds for the whole geometry; a negative one sends the lookup to the
  // table of ids per face, which is read only then.
  const int32_t uniform = constant(kMaterialId);
  hit.subMaterialKey = uniform >= 0 ? uniform : b.load<int32_t>(kSrv, kFaceMaterialIds, c.primitiveIndex, kGeometrySpace);

  const Corners k = cornersOf(c);
  if (constant(kUvComponents) >= 2) {
    // A negative count becomes zero here, before the cast to unsigned could make it huge. The UVs
    // follow three floats, or six when the vertex has a normal.
    const UINT64 floats = static_cast<UINT64>(std::max(constant(kFloatsPerVertex), 0));
    interpolate(b, kVertexTable, k, floats, constant(kHasNormal) ? 6 : 3, hit.uv[0]);
  }
  // The clamp keeps the loop within the eight registers that anyHitBindings declares.
  const int channels = std::clamp(constant(kDataChannelCount), 0, kMaxDataChannels);
  for (int j = 0; j < channels; ++j) {
    const UINT descriptor = kChannelDescriptors + kChannelDescriptorSize * static_cast<UINT>(j);
    const auto index = static_cast<uint32_t>(constant(descriptor));
    const int32_t components = constant(descriptor + 8);
    // Slot 0 belongs to the vertex table's UVs. A negative index has become a huge unsigned one
    // and fails the range test, and fewer than two components hold no UV pair.
    if (index == 0 || index >= kMaxHitUVChannels || components < 2) continue;
    interpolate(b, kDataChannels + static_cast<UINT>(j), k, static_cast<UINT64>(components), 0, hit.uv[index]);
  }
  return hit;
}

void shadowClosestHit(const ShaderCall& c) { *static_cast<UINT*>(c.payload) = 1; }

void shadowAnyHit(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const uint32_t flags =
      b.loadWord(kSrv, kInstanceRecordsRegister, UINT64{c.instanceId} * kInstanceRecordSize + kInstanceFlagsOffset);
  // Returning without ignoreHit() lets the hit stand, so such an instance blocks the ray.
  if (flags & kNoMaterial) return;
  const MaterialTableSizes sizes{static_cast<uint32_t>(b.bufferElements(kSrv, kMaterialRecordsRegister)),
                                 static_cast<uint32_t>(b.bufferElements(kSrv, kBRDFRecordsRegister)),
                                 static_cast<uint32_t>(b.bufferElements(kSrv, kMaterialExtraDataRegister))};
  const MaterialPreview preview = evaluateMaterial(b, sizes, shadowHit(c, flags));
  // Only a fully transparent hit is dropped: opacity 0.01 still casts a full shadow.
  if (preview.opacity <= 0.0f) c.ignoreHit();
}

// Has to cover the registers read by shadowAnyHit, by its helpers and by evaluateMaterial, so a
// new load there needs an entry here.
const std::vector<KernelBinding>& anyHitBindings() {
  static const std::vector<KernelBinding> bindings = [] {
    std::vector<KernelBinding> all{{kSrv, kInstanceRecordsRegister},
                                   {kSrv, kMaterialRecordsRegister},
                                   {kSrv, kMaterialExtraDataRegister},
                                   {kSrv, kBRDFRecordsRegister},
                                   {kSrv, kSceneTexturesRegister, 0, kUnboundedRegisters},
                                   {kCbv, 0, kGeometrySpace},
                                   {kSrv, kFaceMaterialIds, kGeometrySpace},
                                   {kSrv, kVertexTable, kGeometrySpace},
                                   {kSrv, kTriangleTable, kGeometrySpace},
                                   {kSrv, kDataChannels, kGeometrySpace, kMaxDataChannels}};
    return all;
  }();
  return bindings;
}

}  // namespace

// The names are compared exactly, including the small h in anyhit_Shadow.
std::optional<ShaderExport> shadowKernel(const std::string& name) {
  if (name == "closestHit_Shadow") {
    return ShaderExport{name, ShaderStage::ClosestHit, kShadowPayload, kTriangleAttributes, {}, shadowClosestHit};
  }
  if (name == "anyhit_Shadow") {
    return ShaderExport{name, ShaderStage::AnyHit, kShadowPayload, kTriangleAttributes, anyHitBindings(),
                        shadowAnyHit};
  }
  return std::nullopt;
}

}  // namespace gpu::shaders
