#pragma once
// Mip-chain generation with a single-pass downsampler: the pass holds the
// root signature and pipeline state of one device record; each user owns an
// instance with its own descriptor heap and atomic counter that records and
// submits the generation of one texture's chain at a time.
#include <cstdint>

#include "gpu/d3d12.h"
#include "d3d12_texture.h"

namespace kldx {

class CommandWrapper;
class RenderDevice;

class GenerateMipsPass {
 public:
  static constexpr UINT kDescriptorCount = 28;
  static constexpr UINT kRootConstantCount = 10;
  static constexpr int32_t kMaxLevels = 12;
  static constexpr int32_t kMaxSinglePassSide = 4096;

  // Builds "Generate Mips Root Signature" and the downsampler's pipeline
  // state; failures are reported and leave them empty.
  void init(RenderDevice* device);
  // Both sides powers of two (a side of 1 or less counts as one) and neither
  // beyond 4096: the whole chain comes from one dispatch.
  static bool isSinglePassSize(int32_t width, int32_t height);

  RenderDevice* device() const { return record; }
  const ComPtr<ID3D12RootSignature>& rootSignature() const { return signature; }
  const ComPtr<ID3D12PipelineState>& pipelineState() const { return pipeline; }

 private:
  RenderDevice* record = nullptr;
  ComPtr<ID3D12RootSignature> signature;
  ComPtr<ID3D12PipelineState> pipeline;
};

// What one generation needs: the levels, tile grid and dispatches.
struct MipPlan {
  int32_t levels = 0;
  int32_t tilesX = 0;
  int32_t tilesY = 0;
  bool singleDispatch = false;
};
MipPlan planMips(int32_t width, int32_t height);

class GenerateMipsPassInstance {
 public:
  explicit GenerateMipsPassInstance(GenerateMipsPass* pass);
  GenerateMipsPassInstance(const GenerateMipsPassInstance&) = delete;
  GenerateMipsPassInstance& operator=(const GenerateMipsPassInstance&) = delete;

  // Records and submits the mip chain of `source` (into its own mips 1 on,
  // which are then in unordered access while its mip 0 is readable by
  // shaders, or into `destination`'s mips 0 on), keeping every level at float
  // precision in `floatTarget` when given. The two integers and the float
  // reach the shader as colour space, texture flags and gamma.
  void generate(CommandWrapper& wrapper, const D3D12Texture& source, const D3D12Texture* destination,
                int32_t colorSpace, float gamma, int32_t texFlags, const D3D12Texture* floatTarget);

  int32_t capacity = 1;
  int32_t usedCount = 0;
  int32_t nextDescriptor = 0;

  const ComPtr<ID3D12Resource>& counter() const { return counterBuffer; }

 private:
  // Writes the generation's views from `nextDescriptor` on; gives the count
  // of descriptors it spans.
  int32_t writeDescriptors(const MipPlan& plan, const D3D12Texture& source, const D3D12Texture* destination,
                           const D3D12Texture* floatTarget);

  GenerateMipsPass* pass;
  RenderDevice* record;
  ComPtr<ID3D12DescriptorHeap> heap;
  ComPtr<ID3D12Resource> counterBuffer;
};

}  // namespace kldx
