// The light preparation programs: mesh-light triangles in world space, the
// local-light power texture and the presampled light slots; and the texels
// of light texture bakes.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <span>
#include <vector>

#include "post/device_pass_register.h"
#include "gpu/device_pass_kernels.h"
#include "gpu/kernels.h"
#include "gpu/lights/light_sampling.h"
#include "gpu/sky/sky_bake_kernel.h"
#include "gpu/graph/material_eval.h"
#include "gpu/path/material_hit.h"
#include "gpu/shader_math.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

constexpr UINT kLightPerFrame = 6, kRtxdiParameters = 73;
// Triangle records are written at 44 by prepareTriangle and read at 43 by the passes that weigh
// lights, so the writing pass has to run first.
constexpr UINT kLightList = 16, kTriangleLightsRead = 43, kTriangleLightsWrite = 44;
constexpr UINT kTextureInfos = 25, kMeshLightSearch = 45, kSceneTextures = 170;
constexpr UINT kPowerTextureWrite = 77, kPowerTextureRead = 78, kPresampling = 76;
constexpr UINT kGeometryConstantsSpace = 20, kGeometryVerticesSpace = 21, kGeometryTrianglesSpace = 22;
constexpr UINT kSamplerSpace = 2;
// Threads in a group. The kernels run once per group, and those that fill many slots loop over the
// 64 threads themselves.
constexpr UINT kLightGroup = 64;
// Runtime parameter words: frame index, first local light, local lights.
constexpr UINT kRuntimeFrame = 0, kRuntimeFirstLocal = 4, kRuntimeLocalCount = 8;

using PresampleSlot = std::array<UINT, 2>;

// The matrix is stored by columns: m[0] to m[2] is where the light's x axis goes. The translation
// is kept apart, in `position`.
float3 worldPoint(const LightRecord& light, const float3& p) {
  const float* m = light.lightToWorld;
  return {m[0] * p.x + m[3] * p.y + m[6] * p.z + light.position[0],
          m[1] * p.x + m[4] * p.y + m[7] * p.z + light.position[1],
          m[2] * p.x + m[5] * p.y + m[8] * p.z + light.position[2]};
}

// Handles one triangle per group, with the group number counting through the triangles of all mesh
// lights. The search table turns that number into a geometry and a triangle within it; the corners
// are then fetched, moved to world space and stored with their emission and area.
void prepareTriangle(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const UINT triangle = g.groupId[0];
  std::vector<MeshLightGeometry> search(b.bufferElements(kSrv, kMeshLightSearch));
  for (UINT i = 0; i < search.size(); ++i) search[i] = b.load<MeshLightGeometry>(kSrv, kMeshLightSearch, i);
  const size_t entry = meshLightGeometryOf(search, triangle);
  // No geometry owns this number, so nothing is written and the record keeps what it held.
  if (entry == search.size()) return;
  const MeshLightGeometry& geometry = search[entry];
  const UINT local = triangle - geometry.firstTriangle;
  // `geometry.geometry` doubles as the register number in the constant, vertex and index spaces,
  // so the three ranges must be filled in the same order.
  const auto constant = [&](UINT offset) {
    return b.constant<INT>(geometry.geometry, offset, kGeometryConstantsSpace);
  };
  // The clamp comes before the widening, as a negative count would turn into a huge unsigned
  // stride.
  const auto floats = static_cast<UINT64>(std::max(constant(kGeometryFloatsPerVertex), 0));
  const UINT64 uvAt = vertexUvOffset(constant(kGeometryHasNormal) != 0);
  // With fewer than two components the UVs stay at zero.
  const bool hasUv = constant(kGeometryUvComponents) >= 2;
  const auto light = b.load<LightRecord>(kSrv, kLightList, geometry.light);
  std::array<float3, 3> corners{};
  std::array<float2, 3> uv{};
  for (UINT k = 0; k < 3; ++k) {
    // Indices lie flat, three to a triangle: corner 2 of triangle 4 is index 14.
    const auto vertex = static_cast<UINT64>(
        b.load<INT>(kSrv, geometry.geometry, UINT64{local} * 3 + k, kGeometryTrianglesSpace));
    const UINT64 first = vertex * floats;
    const auto at = [&](UINT64 i) { return b.load<float>(kSrv, geometry.geometry, first + i, kGeometryVerticesSpace); };
    corners[k] = worldPoint(light, float3{at(0), at(1), at(2)});
    if (hasUv) uv[k] = {at(uvAt), at(uvAt + 1)};
  }
  const float3 edge1 = corners[1] - corners[0], edge2 = corners[2] - corners[0];
  const float3 normal = cross(edge1, edge2);
  float3 emission = vec(light.emission);
  // A textured light's triangle emits its texture's mean over its UVs,
  // which its body shows point by point.
  if ((light.flags & kLightBakedTexture) != 0 && light.texture >= 0) {
    const std::array<UINT, 2> size = b.textureLevelSize(kSceneTextures + static_cast<UINT>(light.texture), 0);
    // The mean also needs the texel count of the finest level, multiplied as floats so a large
    // texture doesn't overflow. If no mean comes back, the plain emission stands.
    const std::optional<float3> mean = triangleTextureMean(BoundLightTextures(b), light.texture, uv,
                                                           static_cast<float>(size[0]) * static_cast<float>(size[1]));
    if (mean) emission = emission * *mean;
  }
  // The area is half the length of the edges' cross product: edges (2, 0, 0) and (0, 3, 0) give 6
  // / 2 = 3. A flat triangle gets area 0 and so no power later.
  TriangleLightRecord record{{corners[0].x, corners[0].y, corners[0].z},
                             {edge1.x, edge1.y, edge1.z},
                             {edge2.x, edge2.y, edge2.z},
                             {emission.x, emission.y, emission.z},
                             0.5f * std::sqrt(dot(normal, normal)),
                             geometry.light,
                             geometry.geometry};
  // The record's place is the group number itself, which lets later passes address triangles by
  // the same running number.
  b.store(kTriangleLightsWrite, triangle, record);
}

// Shared by the power texture and the ReGIR draws so that both weigh a triangle alike. Lights from
// the list are weighed by their emission's luminance alone.
float trianglePower(const TriangleLightRecord& t) { return luminanceOf(t.emission) * t.area; }

// Texel j, counted row by row, holds the power of light j: first the local lights, then the mesh
// triangles. With 5 lights of which 2 are infinite, texels 0 to 2 take list entries 2 to 4 and
// texel 3 takes triangle 0.
void preparePowerTexture(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const auto [width, height] = b.textureSize(kUav, kPowerTextureWrite);
  const auto lights = b.constant<UINT>(kLightPerFrame, kFrameLightCountOffset);
  const auto infinite = b.constant<UINT>(kLightPerFrame, kFrameInfiniteLightsOffset);
  // Guards the unsigned subtraction: more infinite lights than lights would otherwise wrap to a
  // vast count.
  const UINT local = lights > infinite ? lights - infinite : 0;
  const UINT64 triangles = b.bufferElements(kSrv, kTriangleLightsRead);
  for (UINT t = 0; t < kLightGroup; ++t) {
    const UINT64 j = UINT64{g.groupId[0]} * kLightGroup + t;
    // `j` only grows within the group, so the first one past the texture ends the work. The width
    // test also keeps the divisions below from dividing by zero.
    if (width == 0 || j >= UINT64{width} * height) return;
    // Texels beyond the last triangle are still written, with zero, so a power left from a longer
    // light list can't be drawn.
    float power = 0.0f;
    if (j < local) {
      power = luminanceOf(b.load<LightRecord>(kSrv, kLightList, infinite + j).emission);
    } else if (j - local < triangles) {
      power = trianglePower(b.load<TriangleLightRecord>(kSrv, kTriangleLightsRead, j - local));
    }
    b.storeTyped(kPowerTextureWrite, static_cast<UINT>(j % width), static_cast<UINT>(j / width), {power, 0, 0, 1});
  }
}

// The probability is kept as its raw float bits beside the index, so a reader must cast it back
// rather than convert it.
void storeDrawn(const Bindings& b, UINT64 slot, const DrawnLight& drawn) {
  b.store(kPresampling, slot, PresampleSlot{drawn.index, std::bit_cast<UINT>(drawn.probability)});
}

// Fills the slots of one tile, 64 to a group: the group's y is the tile and its x the block within
// it. Each draw descends the mip chain of the power texture, so the texture and its coarser levels
// must be finished first.
void presampleLocalLights(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const auto frame = b.constant<UINT>(kRtxdiParameters, kRuntimeFrame);
  // The mip generator makes at most twelve levels below the finest; a
  // larger map's coarser levels stay empty, so the descent starts below them.
  constexpr UINT kGeneratedLevels = 13;
  const UINT levels = std::min(b.textureLevelCount(kPowerTextureRead), kGeneratedLevels);
  const auto size = [&](UINT level) { return b.textureLevelSize(kPowerTextureRead, level); };
  const auto texel = [&](UINT level, UINT x, UINT y) { return b.loadTexel(kPowerTextureRead, level, x, y)[0]; };
  const UINT tile = g.groupId[1];
  // The start of the descent is the same for the whole group, so it is built once and shared by
  // the 64 draws.
  const std::vector<float> top = powerChainTop(levels, size, texel);
  for (UINT t = 0; t < kLightGroup; ++t) {
    const UINT i = g.groupId[0] * kLightGroup + t;
    // Both limits matter: an `i` past the tile's size would spill into the next tile's slots, and
    // a tile past the count into the slots beyond the tiles.
    if (i >= kPresampleTileSize || tile >= kPresampleTileCount) return;
    const UINT slot = tile * kPresampleTileSize + i;
    // Salts from 2 on: ReGIR's draws take 1.
    const auto random = [&](UINT level) { return presampleRandom(frame, slot, 2 + level); };
    // The random number depends on frame, slot and level, so a slot repeats its draw within a
    // frame, while each level gets a salt of its own.
    storeDrawn(b, slot, drawLightFromPowerChain(levels, std::span<const float>(top), size, texel, random));
  }
}

// Fills the slots from kRegirFirstSlot on by drawing from a flat list of powers instead of the mip
// chain. Every group reads all the lights again to build that list, so its cost grows with the
// light count as well as the slot count.
void presampleRegir(const ComputeGroup& g) {
  const Bindings& b = g.bindings;
  const auto frame = b.constant<UINT>(kRtxdiParameters, kRuntimeFrame);
  const auto first = b.constant<UINT>(kRtxdiParameters, kRuntimeFirstLocal);
  const auto count = b.constant<UINT>(kRtxdiParameters, kRuntimeLocalCount);
  const UINT64 triangles = b.bufferElements(kSrv, kTriangleLightsRead);
  std::vector<float> powers;
  powers.reserve(count + triangles);
  // Local lights come before triangles here as in the power texture, so an index below `count`
  // means a listed light and a higher one triangle `index - count`.
  for (UINT i = 0; i < count; ++i) powers.push_back(luminanceOf(b.load<LightRecord>(kSrv, kLightList, first + i).emission));
  for (UINT64 i = 0; i < triangles; ++i) {
    powers.push_back(trianglePower(b.load<TriangleLightRecord>(kSrv, kTriangleLightsRead, i)));
  }
  const UINT64 slots = b.bufferElements(kUav, kPresampling);
  for (UINT t = 0; t < kLightGroup; ++t) {
    // Group 1 with t = 3 fills the slot 67 places after the first ReGIR slot.
    const UINT64 slot = UINT64{kRegirFirstSlot} + UINT64{g.groupId[0]} * kLightGroup + t;
    // The buffer's length sets how many slots there are, so the last group may stop partway.
    if (slot >= slots) return;
    storeDrawn(b, slot, drawLightFromPowers(powers, presampleRandom(frame, static_cast<UINT>(slot), 1)));
  }
}

}  // namespace

// Of these kinds, 3 alone is treated differently by lightTextureTexel, which cuts it to a circle.
bool isLightTextureBake(UINT kind) { return kind == 1 || kind == 3 || kind == 5; }

// Gives the colour of one bake texel at (u, v). Without a texture key it starts as white, which
// leaves a light's own colour unchanged when multiplied; otherwise it is the emission of the
// material evaluated there.
gpu::float4 lightTextureTexel(const Bindings& b, UINT kind, INT key, float u, float v) {
  constexpr INT kNoLightTexture = 0x7fffffff;
  constexpr uint32_t kBRDFTag = 2u << 24;
  gpu::float4 texel{1.0f, 1.0f, 1.0f, 1.0f};
  if (key != kNoLightTexture && key >= 0) {
    MaterialHit hit;
    // The code carries its tag above 24 bits of index, so key 5 becomes 0x02000005. The mask keeps
    // a large key from changing the tag.
    hit.materialCode = kBRDFTag | (static_cast<uint32_t>(key) & 0xffffffu);
    hit.uv[0][0] = u;
    hit.uv[0][1] = v;
    // Only the first UV pair and the material code are set on the hit, so the result can't depend
    // on a real surface position.
    const MaterialPreview p = evaluateMaterial(b, boundMaterialTableSizes(b), hit);
    texel = {p.emission[0], p.emission[1], p.emission[2], 1.0f};
  }
  if (kind == 3) {
    const float du = u - 0.5f, dv = v - 0.5f;
    // The circle touches the square's edges, with squared radius 0.25. At (0.1, 0.1) the sum is
    // 0.32 and the texel goes black; at (0.1, 0.5) it is 0.16 and stays. The cut applies to the
    // white default too.
    if (du * du + dv * dv > 0.25f) texel = {0.0f, 0.0f, 0.0f, 1.0f};
  }
  return texel;
}

// Each entry ties a program name to its thread counts, the registers it may use and its kernel. A
// kernel that starts reading another register needs it added to its list here.
void registerLightPassKernels() {
  registerComputeKernel({"Prepare Triangle Lights",
                         {kLightGroup, 1, 1},
                         {{kCbv, kLightPerFrame},
                          {kCbv, 0, kGeometryConstantsSpace, kUnboundedRegisters},
                          {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0, kSamplerSpace},
                          {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 6, kSamplerSpace},
                          {kSrv, kLightList},
                          {kSrv, kTextureInfos},
                          {kSrv, kMeshLightSearch},
                          {kSrv, kSceneTextures, 0, kUnboundedRegisters},
                          {kSrv, 0, kGeometryVerticesSpace, kUnboundedRegisters},
                          {kSrv, 0, kGeometryTrianglesSpace, kUnboundedRegisters},
                          {kUav, kTriangleLightsWrite}},
                         prepareTriangle});
  // The 64 here must match the loop inside the kernel, since the group number is multiplied by the
  // same constant to find the first texel.
  registerComputeKernel({"RTXDI Prepare Lights",
                         {kLightGroup, 1, 1},
                         {{kCbv, kLightPerFrame}, {kSrv, kLightList}, {kSrv, kTriangleLightsRead}, {kUav, kPowerTextureWrite}},
                         preparePowerTexture});
  registerComputeKernel({"RTXDI Presample Lights",
                         {kLightGroup, 1, 1},
                         {{kCbv, kRtxdiParameters}, {kSrv, kPowerTextureRead}, {kUav, kPresampling}},
                         presampleLocalLights});
  registerComputeKernel({"RTXDI Presample ReGIR",
                         {kLightGroup, 1, 1},
                         {{kCbv, kLightPerFrame},
                          {kCbv, kRtxdiParameters},
                          {kSrv, kLightList},
                          {kSrv, kTriangleLightsRead},
                          {kUav, kPresampling}},
                         presampleRegir});
}

// Gathers the separate registrations behind one call.
void registerDevicePassKernels() {
  registerPathSpaceKernels();
  registerFramePassKernels();
  registerLightPassKernels();
  // The sky bake is a device pass too: its pipeline may be made before
  // anything asks for the ray-tracing library that also registers it.
  skyBakeToken();
}

}  // namespace gpu::shaders
