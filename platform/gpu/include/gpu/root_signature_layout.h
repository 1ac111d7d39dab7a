#pragma once
// A root signature as the software GPU keeps it: the parameters and static
// samplers in the 1.1 form, with the version it was serialised in (ranges
// and root descriptors of a 1.0 one carry no flags).

#include <string>
#include <vector>

#include "gpu/d3d12.h"

namespace gpu {

struct RootParameter {
  D3D12_ROOT_PARAMETER_TYPE type = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL;
  std::vector<D3D12_DESCRIPTOR_RANGE1> ranges;  // of a table
  D3D12_ROOT_CONSTANTS constants{};             // of a constants block
  D3D12_ROOT_DESCRIPTOR1 descriptor{};          // of a root view
};

struct RootSignatureLayout {
  D3D_ROOT_SIGNATURE_VERSION version = D3D_ROOT_SIGNATURE_VERSION_1_1;
  D3D12_ROOT_SIGNATURE_FLAGS flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;
  std::vector<RootParameter> parameters;
  std::vector<D3D12_STATIC_SAMPLER_DESC> samplers;
};

// Why a layout is refused, naming the parameter and range; empty when valid.
std::string rootSignatureProblem(const RootSignatureLayout& layout);

// The byte form and back; reading gives false for bytes no serialiser made.
std::vector<BYTE> serializeRootSignature(const RootSignatureLayout& layout);
bool deserializeRootSignature(const void* bytes, SIZE_T length, RootSignatureLayout& layout);

}  // namespace gpu
