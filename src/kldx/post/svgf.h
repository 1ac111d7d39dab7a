#pragma once
// The renderer's own real-time denoiser, a spatiotemporal variance-guided
// filter of two full-screen raster passes: "Temporal Accumulation" blends
// the frame's noisy colour into colour, moment and history-length histories
// reprojected by the motion vectors and checked against the last frame's
// normal, depth and surface id; "Spatial Filter" then runs wavelet
// iterations over the accumulated colour, guided by normal, depth, surface
// id, history length and albedo. The chain owns one for the image and one
// for the checkerboard image, fills the current-frame records, copies its
// settings into the switches and runs it each frame.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "gpu/d3d12.h"
#include "kldx/d3d/d3d12_texture.h"
#include "kldx/device/render_pass.h"

namespace kldx {

class CommandWrapper;
class D3D12GraphicsWrapper;

class Svgf {
 public:
  using Texture = D3D12Texture;

  Svgf(std::string name, int32_t isCheckerboard);
  ~Svgf();
  Svgf(const Svgf&) = delete;
  Svgf& operator=(const Svgf&) = delete;

  // Describes the current-frame records at the new size; unless `skip`,
  // makes the passes and the ten textures and writes the eight render-target
  // views from `rtvSlot` on, advancing it. False when a texture is missing.
  bool createResources(bool skip, int32_t width, int32_t height, int32_t& rtvSlot);
  void initTemporalAccumulationPass();
  void initSpatialFilterPass();
  // Records both passes: current index c, previous index p.
  void denoise(int32_t current, int32_t previous, Texture& albedo, Texture& albedoReflection, Texture& additional,
               uint32_t sampleIndex, uint32_t frameIndex);
  // Clears the histories of `index` and colour-variance [0].
  void resetHistory(int32_t index);
  // Where the last frame's result is.
  Texture& result();

  // Set by the chain.
  CommandWrapper* commands = nullptr;
  ComPtr<ID3D12Device> device;
  D3D12GraphicsWrapper* graphics = nullptr;
  // The bytecode of the chain's shared full-screen vertex program.
  std::string vertexShader;

  RenderPassMesh mesh;
  int32_t width = 0;
  int32_t height = 0;
  int32_t isCheckerboard = 0;
  int32_t temporalEnabled = 1;
  int32_t spatialEnabled = 1;
  int32_t numIterations = 0;
  float strength = 0.5f;
  // Offline frames: the current colour is already the accumulation of every
  // sample so far. The temporal pass takes it as its own history (a blend
  // with the earlier accumulations would weigh the first samples most), and
  // the history is never replaced by a filtered colour, which each further
  // frame would filter again.
  bool accumulatedInput = false;
  // The running sums of the accumulated samples and of their squares,
  // whose per-pixel variance guides the spatial filter; set by the chain
  // for a run (no resource: none).
  Texture sampleSums;
  Texture squareSums;
  std::string name;
  std::optional<RenderPass> temporalPass;
  std::optional<RenderPass> spatialPass;

  std::array<Texture, 2> colorHistory;
  std::array<Texture, 2> momentsHistory;
  std::array<Texture, 2> historyCounter;
  Texture velocity;
  Texture currColor;
  Texture prevNormDepth;
  Texture currNormDepth;
  Texture prevSvgfID;
  Texture currSvgfID;
  std::array<Texture, 2> colorVar;

 private:
  // A pass over the mesh with a point-sampling clamp sampler, the pixel
  // program's inputs, render targets and root constants.
  RenderPass makePass(const char* passName, const std::string& pixelShader, uint32_t inputs,
                      std::initializer_list<DXGI_FORMAT> targets, uint32_t constants);
  void setViewport(RenderPass& pass) const;
  Texture renderTarget(int32_t channels, const char* given);
  std::string textureName(const char* given) const;
};

}  // namespace kldx
