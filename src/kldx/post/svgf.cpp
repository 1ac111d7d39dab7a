/*
 * Filters a noisy frame in two full-screen raster steps that share one quad mesh. createResources
 * has to run first without `skip`, because it uploads the quad, builds both passes and makes the
 * history textures. denoise then reads the histories of index p, writes those of index c, and lets
 * the spatial pass bounce its colour between the two colorVar textures. result picks the colorVar
 * texture written last, by the same parity rule as that loop, so the two must change together.
 */
#include "kldx/post/svgf.h"

#include <bit>
#include <utility>

#include "gpu/post/svgf_kernels.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/device/graphics_wrapper.h"

namespace kldx {
namespace {

constexpr int32_t kFrameBytes = 8;
constexpr int32_t kIdBytes = 4;
constexpr DXGI_FORMAT kRgba16 = DXGI_FORMAT_R16G16B16A16_FLOAT;
constexpr DXGI_FORMAT kRg16 = DXGI_FORMAT_R16G16_FLOAT;
constexpr DXGI_FORMAT kR16 = DXGI_FORMAT_R16_FLOAT;
constexpr int32_t kFloatType = 2;

// A record that only describes its size: a buffer of `bytes` per pixel.
void describe(D3D12Texture& record, int32_t width, int32_t height, int32_t bytes) {
  // Starting from a default record clears whatever an earlier size or binding left in the fields
  // not set below.
  record = D3D12Texture{};
  record.kind = D3D12Texture::kBuffer;
  record.width = width;
  record.height = height;
  // For these buffer records `channels` carries bytes per pixel, 8 for colour, velocity and
  // normal-depth or 4 for ids, not a number of components.
  record.channels = bytes;
}

}  // namespace

Svgf::Svgf(std::string instanceName, int32_t checkerboard)
    : isCheckerboard(checkerboard), name(std::move(instanceName)) {
  // The full-screen quad, texture coordinates from the top left.
  mesh.vertices.append({{-1, 1, 0}, {0, 0}});
  mesh.vertices.append({{1, 1, 0}, {1, 0}});
  mesh.vertices.append({{-1, -1, 0}, {0, 1}});
  mesh.vertices.append({{1, -1, 0}, {1, 1}});
  // The triangles 0-1-2 and 2-1-3 share the diagonal from top right to bottom left, and both run
  // clockwise in clip space, so they face the same way.
  for (const uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u}) mesh.indices.append(i);
}

Svgf::~Svgf() { mesh.release(); }

std::string Svgf::textureName(const char* given) const { return name + "_" + given; }

// Uses the members `width` and `height`, so createResources stores the new size before it calls
// this.
Svgf::Texture Svgf::renderTarget(int32_t channels, const char* given) {
  return graphics->createTexture(width, height, channels, 2, 0.0f, kFloatType, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                 D3D12_RESOURCE_STATE_RENDER_TARGET, textureName(given).c_str());
}

RenderPass Svgf::makePass(const char* passName, const std::string& pixelShader, uint32_t inputs,
                          std::initializer_list<DXGI_FORMAT> targets, uint32_t constants) {
  RenderPassDesc description;
  // The order of the formats is the order of the pass's outputs: for the temporal pass colour,
  // moments, then history counter, as denoise assigns them.
  for (const DXGI_FORMAT format : targets) description.outputFormats.append(format);
  description.samplers.append({D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  description.visibility = D3D12_SHADER_VISIBILITY_PIXEL;
  description.srvCount = inputs;
  description.rootConstantCount = constants;
  description.name = passName;
  return graphics->createGraphicsPipeline(vertexShader.data(), vertexShader.size(), pixelShader.data(),
                                          pixelShader.size(), &mesh.vertexBufferView, &mesh.indexBufferView,
                                          description);
}

void Svgf::setViewport(RenderPass& pass) const {
  pass.viewport = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
  pass.scissor = {0, 0, width, height};
}

void Svgf::initTemporalAccumulationPass() {
  // The pipeline is built once and kept through later size changes; only the viewport follows the
  // size. The 12 inputs and 4 constants must match what denoise fills in.
  if (!temporalPass) {
    temporalPass = makePass("Temporal Accumulation", gpu::shaders::svgfTemporalAccumulationToken(), 12,
                            {kRgba16, kRg16, kR16}, 4);
  }
  setViewport(*temporalPass);
}

void Svgf::initSpatialFilterPass() {
  // The 8 inputs and 7 constants are the counts that the spatial loop in denoise writes.
  if (!spatialPass) spatialPass = makePass("Spatial Filter", gpu::shaders::svgfSpatialFilterToken(), 8, {kRgba16}, 7);
  setViewport(*spatialPass);
}

bool Svgf::createResources(bool skip, int32_t newWidth, int32_t newHeight, int32_t& rtvSlot) {
  width = newWidth;
  height = newHeight;
  describe(velocity, width, height, kFrameBytes);
  describe(currColor, width, height, kFrameBytes);
  describe(currNormDepth, width, height, kFrameBytes);
  describe(currSvgfID, width, height, kIdBytes);
  // With `skip` the records carry sizes but no resources, no views are written and rtvSlot stays
  // as it was. The passes are not built here either, and denoise dereferences both, so it needs an
  // earlier call without `skip`.
  if (skip) {
    describe(prevNormDepth, width, height, kFrameBytes);
    describe(prevSvgfID, width, height, kIdBytes);
    for (Texture* t : {&colorHistory[0], &colorHistory[1], &momentsHistory[0], &momentsHistory[1], &historyCounter[0],
                       &historyCounter[1], &colorVar[0], &colorVar[1]}) {
      *t = D3D12Texture{};
      t->kind = D3D12Texture::kTexture2D;
      t->width = width;
      t->height = height;
    }
    return true;
  }
  // The quad does not depend on the image size, so it is uploaded only once, and before the passes
  // that take its buffer views.
  if (!mesh.vertexBuffer.buffer) mesh.upload(*graphics);
  initTemporalAccumulationPass();
  initSpatialFilterPass();
  prevNormDepth = graphics->createTextureBuffer(width, height, kFrameBytes, false, D3D12_RESOURCE_STATE_COMMON,
                                                textureName("texNormDepthPrev").c_str());
  prevSvgfID = graphics->createTextureBuffer(width, height, kIdBytes, false, D3D12_RESOURCE_STATE_COMMON,
                                             textureName("texSvgfIDPrev").c_str());
  colorHistory[0] = renderTarget(4, "texColorHistory[0]");
  colorHistory[1] = renderTarget(4, "texColorHistory[1]");
  momentsHistory[0] = renderTarget(2, "texMomentsHistory[0]");
  momentsHistory[1] = renderTarget(2, "texMomentsHistory[1]");
  historyCounter[0] = renderTarget(1, "texHistoryCounter[0]");
  historyCounter[1] = renderTarget(1, "texHistoryCounter[1]");
  colorVar[0] = renderTarget(4, "texColorVar[0]");
  colorVar[1] = renderTarget(4, "texColorVar[1]");
  Texture* const targets[] = {&colorHistory[0],   &colorHistory[1],   &momentsHistory[0], &momentsHistory[1],
                              &historyCounter[0], &historyCounter[1], &colorVar[0],       &colorVar[1]};
  // Every texture is checked before the first view is made, so a failure returns with rtvSlot
  // unmoved. On success it moves by eight, for example from 5 to 13.
  if (!prevNormDepth.resource || !prevSvgfID.resource) return false;
  for (const Texture* t : targets) {
    if (!t->resource) return false;
  }
  for (Texture* t : targets) graphics->createRenderTargetView(*t, rtvSlot++);
  commands->execute();
  commands->waitIdle();
  return true;
}

// c and p must differ, since the temporal pass reads the histories of p while it renders into
// those of c.
void Svgf::denoise(int32_t c, int32_t p, Texture& albedo, Texture& albedoReflection, Texture& additional,
                   uint32_t sampleIndex, uint32_t frameIndex) {
  const KUtils::Table<RenderPass::DrawItem> draw = [this] {
    KUtils::Table<RenderPass::DrawItem> items;
    items.append({static_cast<uint32_t>(mesh.indices.count()), 0, 0, 0, 0});
    return items;
  }();
  RenderPass& temporal = *temporalPass;
  // The checkerboard image's pixels take samples by turns: it keeps the
  // blend of its reprojected history.
  const bool accumulated = accumulatedInput && !isCheckerboard;
  // An input a pass does not read gets a null view: a slot left as it was
  // would name whatever the last pass there bound, which may be gone.
  Texture unbound;
  // The passes hold the address of this local after the call ends, so each call has to set every
  // input slot again before it records.
  unbound.kind = Texture::kBuffer;
  unbound.width = width;
  unbound.height = height;
  unbound.channels = 16;
  const auto bound = [accumulated, &unbound](Texture& t) { return accumulated && t.resource ? &t : &unbound; };
  Texture* const temporalInputs[] = {&colorHistory[p], &momentsHistory[p], &historyCounter[p], &velocity,
                                     &currColor,       &prevNormDepth,     &currNormDepth,     &prevSvgfID,
                                     &currSvgfID,      bound(sampleSums),  bound(squareSums),  bound(albedo)};
  for (int32_t i = 0; i < 12; ++i) temporal.inputTextures[i] = temporalInputs[i];
  temporal.outputs[0] = &colorHistory[c];
  temporal.outputs[1] = &momentsHistory[c];
  temporal.outputs[2] = &historyCounter[c];
  temporal.rootConstants[0] = static_cast<uint32_t>(temporalEnabled);
  temporal.rootConstants[1] = static_cast<uint32_t>(isCheckerboard);
  temporal.rootConstants[2] = sampleIndex;
  temporal.rootConstants[3] = accumulated ? 1u : 0u;
  temporal.record(draw);

  RenderPass& spatial = *spatialPass;
  for (int32_t i = 0; i < numIterations; ++i) {
    // Even steps write colorVar[1] and odd steps colorVar[0], and each step after the first reads
    // what the one before wrote. With three steps: history to [1], [1] to [0], [0] to [1].
    spatial.inputTextures[0] = i == 0 ? &colorHistory[c] : &colorVar[i % 2 == 1 ? 1 : 0];
    spatial.inputTextures[1] = &currNormDepth;
    spatial.inputTextures[2] = &currSvgfID;
    spatial.inputTextures[3] = &historyCounter[c];
    spatial.inputTextures[4] = &albedo;
    spatial.inputTextures[5] = &albedoReflection;
    spatial.inputTextures[6] = &additional;
    // The last step holds an accumulated image's pixels near their means.
    const bool held = accumulated && i == numIterations - 1;
    spatial.inputTextures[7] = held ? &colorHistory[c] : &unbound;
    spatial.outputs[0] = &colorVar[i % 2 == 1 ? 0 : 1];
    // Root constants are 32-bit integers, so the float strength travels as its bit pattern: 0.5
    // goes in as 0x3F000000.
    const uint32_t constants[] = {static_cast<uint32_t>(spatialEnabled),
                                  static_cast<uint32_t>(i),
                                  static_cast<uint32_t>(numIterations),
                                  std::bit_cast<uint32_t>(strength),
                                  static_cast<uint32_t>(isCheckerboard),
                                  frameIndex,
                                  held ? 1u : 0u};
    for (int32_t k = 0; k < 7; ++k) spatial.rootConstants[k] = constants[k];
    spatial.record(draw);
    if (i == 0) {
      // With the filter off one step is still recorded, because result then reads colorVar[1],
      // which step 0 writes.
      if (!spatialEnabled) break;
      // The next frame accumulates onto the once-filtered colour.
      if (!accumulatedInput) graphics->copyTexture(colorVar[1], colorHistory[c]);
    }
  }
}

void Svgf::resetHistory(int32_t index) {
  const float zero[4] = {0, 0, 0, 0};
  // colorVar[0] is included because result returns it when the filter is on with zero iterations,
  // where no step would write it.
  for (Texture* t : {&colorHistory[index], &momentsHistory[index], &historyCounter[index], &colorVar[0]}) {
    if (t->resource) graphics->clearRenderTarget(*t, zero);
  }
}

// The last step is numIterations - 1. With 4 steps that is step 3, which is odd and wrote [0], and
// 4 % 2 = 0; with 5 it is step 4, which wrote [1].
Svgf::Texture& Svgf::result() { return spatialEnabled ? colorVar[numIterations > 0 ? numIterations % 2 : 0] : colorVar[1]; }

}  // namespace kldx
