#pragma once
// The per-frame sway of wind-animated geometry on one device node: two
// noise scroll layers moving against the wind, a running time, and a heap
// of descriptor sets, one per sub-mesh animated since the last rewind.
#include <array>
#include <cstdint>

#include "compute_shader_pass.h"

namespace kldx {

class WindAnimatedGeometry;

class WindAnimatePass : public ComputeShaderPass {
 public:
  static constexpr int32_t kSetCount = 64;
  static constexpr UINT kRootConstantCount = 12;

  // Keeps the wrapper; builds its own root signature, pipeline state and
  // heap, so the given root signature and name are not used.
  void init(CommandWrapper* wrapper, const ComPtr<ID3D12RootSignature>& unused, const void* shader,
            size_t shaderSize, const KUtils::CharString& name) override;
  // Driven through animate(); a dispatch records nothing.
  void dispatch(ID3D12DescriptorHeap*, ID3D12DescriptorHeap*, UINT, UINT) override {}

  // Moves both scroll layers against the wind by `seconds`, adds them to the
  // total time and rewinds the descriptor sets.
  void advance(float seconds);
  // Records the sway of every sub-mesh of `object` on device `deviceIndex`,
  // reading `windTexture`; submits only when the heap's sets run out.
  void animate(int32_t deviceIndex, const WindAnimatedGeometry& object, const ComPtr<ID3D12Resource>& windTexture);
  // The object's phase in [0, 1), mixed from its key.
  static float phaseOf(uint64_t key);

  int32_t setCount = kSetCount;
  int32_t setSize = 0;
  std::array<float, 2> slowOffset{};
  std::array<float, 2> fastOffset{};
  // (sin θ, 0, cos θ, vegetation wind intensity) for the wind angle θ.
  std::array<float, 4> windVector{};
  float totalTime = 0;
  // Stored by the scene each frame; the pass does not read them.
  float sceneValue = 1.0f;
  uint8_t sceneFlag = 0;

  int32_t setsSinceRewind() const { return setsUsed; }
  const ComPtr<ID3D12DescriptorHeap>& descriptorHeap() const { return heap; }

 private:
  ComPtr<ID3D12DescriptorHeap> heap;
  D3D12_CPU_DESCRIPTOR_HANDLE cursor{};
  int32_t setsUsed = 0;
};

}  // namespace kldx
