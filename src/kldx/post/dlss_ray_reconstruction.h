#pragma once
// DLSS ray reconstruction through NVIDIA NGX: one feature (a combined
// denoiser and upscaler) per quality preset, the render size NGX suggests for
// each, and the evaluation recorded on the command list once per frame. The
// chain stores the preset it wants in `presetIndex` before createFeature and
// reads `available` and the render-size tables directly.
#include <array>
#include <cstdint>

#include "gpu/d3d12.h"
#include "kldx/d3d/d3d12_texture.h"
#include "vendor/ngx.h"

namespace kldx {

class D3D12GraphicsWrapper;

class DlssRayReconstruction {
 public:
  using Texture = D3D12Texture;
  static constexpr int32_t kPresetCount = 6;
  static constexpr int32_t kNoPreset = 100;

  DlssRayReconstruction() = default;
  ~DlssRayReconstruction();
  DlssRayReconstruction(const DlssRayReconstruction&) = delete;
  DlssRayReconstruction& operator=(const DlssRayReconstruction&) = delete;

  void init(int32_t outputWidth, int32_t outputHeight, D3D12GraphicsWrapper* graphics);
  // Back to NGX initialised without features, size or wrapper.
  void reset();
  bool createFeature(int32_t preset);
  void evaluate(Texture& colour, Texture& motionVectors, Texture& depth, Texture& output, Texture& diffuseAlbedo,
                Texture& specularAlbedo, Texture& normalsRoughness, int32_t frameIndex);
  void releaseFeature();

  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  std::array<int32_t, kPresetCount> renderWidth{};
  std::array<int32_t, kPresetCount> renderHeight{};
  D3D12GraphicsWrapper* graphics = nullptr;
  int32_t presetIndex = kNoPreset;
  ComPtr<ID3D12Device> device;
  bool ngxInitialized = false;
  bool ownsParameters = false;
  bool available = false;
  NVSDK_NGX_Parameter* parameters = nullptr;
  std::array<NVSDK_NGX_Handle*, kPresetCount> features{};

 private:
  void initNgx();
  // Waits for the GPU, releases the features and the owned block and shuts
  // NGX down.
  void shutdownNgx();
  void waitIdle();
  // Render size = output size for the preset.
  void useOutputSize(int32_t preset);
};

}  // namespace kldx
