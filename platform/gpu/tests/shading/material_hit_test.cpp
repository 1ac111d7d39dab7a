// The material hit every hit group evaluates: it carries the scene's
// animation time from the per-frame record for every kind of ray.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gpu/path/hair_hit.h"
#include "gpu/graph/material_eval.h"
#include "gpu/path/material_hit.h"
#include "gpu/path/shadow_kernels.h"
#include "geometry/normal_packing.h"

namespace {

using gpu::shaders::kPerFrameRecordRegister;
using gpu::shaders::kPerFrameRecordTime;

TEST(MaterialHit, EveryRayTypeSeesTheScenesAnimationTime) {
  std::vector<BYTE> perFrame(256);
  const float time = 2.5f;
  std::memcpy(perFrame.data() + kPerFrameRecordTime, &time, sizeof time);
  gpu::BoundView view;
  view.bytes = perFrame.data();
  view.size = perFrame.size();
  const gpu::Bindings bindings(
      {{gpu::KernelBinding{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, kPerFrameRecordRegister}, view, nullptr}});
  const std::array<float, 2> barycentrics{0.25f, 0.25f};
  gpu::ShaderCall call;
  call.bindings = &bindings;
  call.attributes = barycentrics.data();
  for (const uint32_t rayType : {gpu::shaders::kRayCamera, gpu::shaders::kRayShadow}) {
    SCOPED_TRACE(rayType);
    EXPECT_EQ(gpu::shaders::materialHitOf(call, 0, rayType).time, time);
  }
}

// Every export that evaluates a material binds the record it reads the
// time from.
TEST(MaterialHit, ExportsEvaluatingMaterialsBindThePerFrameRecord) {
  const struct {
    const char* name;
    std::optional<gpu::ShaderExport> (*kernel)(const std::string&);
  } cases[] = {{"anyhit_Shadow", gpu::shaders::shadowKernel},
               {"anyhit_HairSegment_Shadow", gpu::shaders::hairHitKernel},
               {"sp_anyHit_HairSegment_traceForwardRay", gpu::shaders::hairHitKernel},
               {"sp_closestHit_HairSegment_traceForwardRay", gpu::shaders::hairHitKernel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<gpu::ShaderExport> kernel = c.kernel(c.name);
    ASSERT_TRUE(kernel);
    EXPECT_TRUE(std::ranges::any_of(kernel->bindings, [](const gpu::KernelBinding& b) {
      return b.kind == D3D12_DESCRIPTOR_RANGE_TYPE_CBV && b.reg == kPerFrameRecordRegister && b.space == 0;
    }));
  }
}

}  // namespace

namespace {

gpu::Bindings::Entry geometryEntry(D3D12_DESCRIPTOR_RANGE_TYPE kind, UINT reg, std::vector<BYTE>& bytes) {
  gpu::BoundView view;
  view.bytes = bytes.data();
  view.size = bytes.size();
  view.elementSize = 4;
  return {gpu::KernelBinding{kind, reg, 1}, view, nullptr};
}

template <class T>
std::vector<BYTE> bytesOf(const std::vector<T>& values) {
  std::vector<BYTE> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// A geometry of two source triangles refined once: a hit on refined
// triangle 5 (cell (1, 0) of source triangle 1, grid points (1, 0), (2, 0)
// and (2, 1), refined vertices 7, 9 and 10) shades with those vertices'
// packed normals and takes the source triangle's face material; its
// texture coordinates lie on the source triangle where the cell does.
TEST(MaterialHit, RefinedHitsReadTheRefinementsNormalsAndTheirSourceTriangle) {
  std::vector<int32_t> words(60, 0);
  words[32 / 4] = 1;   // subdivision level
  words[36 / 4] = 5;   // floats per source vertex: position and UV
  words[48 / 4] = 2;   // UV components
  words[60 / 4] = -1;  // materials by face
  std::vector<BYTE> constants = bytesOf(words);
  std::vector<BYTE> faces = bytesOf(std::vector<int32_t>{7, 9});
  // Source triangle 1's corners carry the UVs (0, 0), (1, 0) and (1, 1).
  std::vector<BYTE> vertices = bytesOf(std::vector<float>{0, 0, 0, 9, 9, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1});
  std::vector<BYTE> triangles = bytesOf(std::vector<UINT>{0, 0, 0, 1, 2, 3});
  // Twelve refined vertices of four floats; the hit's three face +x, the
  // rest -z.
  std::vector<float> refinedFloats(12 * 4, 0.0f);
  for (size_t v = 0; v < 12; ++v) {
    const bool hit = v == 7 || v == 9 || v == 10;
    const uint32_t word = gpu::shaders::packNormal(hit ? gpu::shaders::float3{1, 0, 0} : gpu::shaders::float3{0, 0, -1});
    std::memcpy(&refinedFloats[v * 4 + 3], &word, sizeof word);
  }
  std::vector<BYTE> refinedBytes = bytesOf(refinedFloats);
  constexpr auto kSrv = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
  const gpu::Bindings bindings({geometryEntry(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0, constants),
                                geometryEntry(kSrv, 1, faces), geometryEntry(kSrv, 2, vertices),
                                geometryEntry(kSrv, 3, triangles), geometryEntry(kSrv, 8, refinedBytes)});
  const std::array<float, 12> identity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  // The refined triangle's first corner.
  const std::array<float, 2> barycentrics{0.0f, 0.0f};
  gpu::ShaderCall call;
  call.bindings = &bindings;
  call.attributes = barycentrics.data();
  call.primitiveIndex = 5;
  call.worldToObject = &identity;
  call.objectToWorld = &identity;
  const gpu::shaders::float3 n = gpu::shaders::hitShadingNormal(call);
  EXPECT_NEAR(n[0], 1.0f, 1e-3f);
  EXPECT_NEAR(n[1], 0.0f, 1e-3f);
  EXPECT_NEAR(n[2], 0.0f, 1e-3f);
  const gpu::shaders::MaterialHit hit = gpu::shaders::materialHitOf(call, 0, gpu::shaders::kRayCamera);
  EXPECT_EQ(hit.subMaterialKey, 9);
  // Grid point (1, 0) of two segments is halfway along the first edge.
  EXPECT_NEAR(hit.uv[0][0], 0.5f, 1e-6f);
  EXPECT_NEAR(hit.uv[0][1], 0.0f, 1e-6f);
}

}  // namespace

namespace {

// Refined vertices' normals come back as they were packed, on either side
// of the octahedron's fold.
TEST(MaterialHit, PackedNormalsUnpackToTheirDirection) {
  using gpu::shaders::float3;
  for (const float3& n : {float3{0, 0, 1}, float3{0, 0, -1}, float3{0.6f, -0.8f, 0}, float3{-0.48f, 0.6f, -0.64f},
                          float3{0.36f, 0.48f, 0.8f}}) {
    const float3 back = gpu::shaders::unpackNormal(gpu::shaders::packNormal(n));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], n[k], 1e-3f) << n[0] << " " << n[1] << " " << n[2];
  }
}

}  // namespace
