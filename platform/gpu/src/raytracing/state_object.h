#pragma once
// Ray-tracing pipelines: the exports and hit groups of CPU shader libraries
// a state object was made with, their root signatures and limits, and the
// 32-byte identifiers that shader records carry.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/device_child.h"
#include "gpu/raytracing.h"

namespace gpu {

struct HitGroup {
  D3D12_HIT_GROUP_TYPE type = D3D12_HIT_GROUP_TYPE_TRIANGLES;
  std::shared_ptr<const ShaderExport> closestHit;
  std::shared_ptr<const ShaderExport> anyHit;
  std::shared_ptr<const ShaderExport> intersection;
};

// A shader or hit group a shader record can name.
struct PipelineEntry {
  std::wstring name;
  std::shared_ptr<const ShaderExport> shader;  // null for a hit group
  std::optional<HitGroup> group;
  ComPtr<ID3D12RootSignature> localSignature;
  std::array<BYTE, D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES> identifier{};
  // The registers its shaders reach through the global root signature, and
  // those they reach through the local one, whose arguments a shader record
  // carries after the identifier.
  std::vector<KernelBinding> globalBindings;
  std::vector<KernelBinding> localBindings;
};

struct PipelineLimits {
  UINT maxRecursion = 0;
  UINT maxPayload = 0;
  UINT maxAttributes = 0;
};

class StateObject final : public DeviceChild<ID3D12StateObject, ID3D12StateObjectProperties> {
 public:
  StateObject(Device& owner, std::vector<PipelineEntry> entries, ComPtr<ID3D12RootSignature> global,
              PipelineLimits limits);

  void* GetShaderIdentifier(LPCWSTR exportName) override;
  UINT64 GetShaderStackSize(LPCWSTR exportName) override;
  UINT64 GetPipelineStackSize() override { return stackSize_; }
  void SetPipelineStackSize(UINT64 bytes) override { stackSize_ = bytes; }

  // The entry an identifier names, or null when it names none of ours.
  const PipelineEntry* entryOf(const BYTE* identifier) const;
  const PipelineLimits& limits() const { return limits_; }
  ID3D12RootSignature* globalSignature() const { return global_.get(); }

 private:
  std::vector<PipelineEntry> entries_;
  std::map<std::wstring, size_t> byName_;
  const ComPtr<ID3D12RootSignature> global_;
  const PipelineLimits limits_;
  std::atomic<UINT64> stackSize_{0};
};

// A library's exports by name; empty when no such library is registered.
std::map<std::string, std::shared_ptr<const ShaderExport>> shaderLibrary(const std::string& library);

}  // namespace gpu
