/*
 * Builds the root signatures of two passes, one for subdivision and one for baking the sky. Each
 * public function lists its parameters in a fixed order and hands them to a shared helper that
 * serialises them and creates the signature, returning an empty pointer on failure. The position
 * in the list is the root parameter index used for binding, so the order, the registers and the
 * shaders have to change together.
 */
#include "pass_root_signatures.h"

#include <vector>

#include "kldx/d3d/com/com_helpers.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/render_log.h"

namespace kldx {
namespace {

// A root view is bound by GPU address straight on the command list, without a descriptor heap.
D3D12_ROOT_PARAMETER rootView(D3D12_ROOT_PARAMETER_TYPE type, UINT reg, UINT space) {
  D3D12_ROOT_PARAMETER parameter{};
  parameter.ParameterType = type;
  parameter.Descriptor = {reg, space};
  parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  return parameter;
}

// Serialises (version 1.0) and creates `parameters` on every node of
// `device`, named `name`. `kind` names the signature in the log line.
ComPtr<ID3D12RootSignature> createPassRootSignature(const ComPtr<ID3D12Device>& device,
                                                    const std::vector<D3D12_ROOT_PARAMETER>& parameters,
                                                    const char* kind, const char* where, int line,
                                                    const wchar_t* name) {
  ID3D12Device& d3d = *device;
  const D3D12_ROOT_SIGNATURE_DESC desc{static_cast<UINT>(parameters.size()), parameters.data(), 0, nullptr,
                                       D3D12_ROOT_SIGNATURE_FLAG_NONE};
  ComPtr<ID3DBlob> serialized;
  ID3DBlob* errors = nullptr;
  if (FAILED(D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, serialized.put(), &errors))) {
    const KUtils::CharString text = errors ? blobToString(errors) : KUtils::CharString();
    logError("Failed to create %s shader root signature: %s", kind, text.ptr() ? text.ptr() : "");
    return {};
  }
  // Serialising can succeed and still leave a message blob, which is released here.
  if (errors) errors->Release();
  ComPtr<ID3D12RootSignature> signature;
  // One bit per node: 1 node gives mask 1, 2 nodes give mask 3.
  const UINT nodeMask = (1u << d3d.GetNodeCount()) - 1;
  const HRESULT hr = d3d.CreateRootSignature(nodeMask, serialized->GetBufferPointer(), serialized->GetBufferSize(),
                                             IID_PPV_ARGS(signature.put()));
  if (FAILED(hr)) {
    reportD3DError(hr, where, line);
    return {};
  }
  signature->SetName(name);
  return signature;
}

}  // namespace

// Index 0 holds nine 32-bit constants at b0, indices 1 to 4 are t1 to t4, and 5 and 6 are u5 and
// u6, so each index equals its register number. The cost is 9 + 6 × 2 = 21 of the 64 DWORDs
// allowed.
ComPtr<ID3D12RootSignature> createSubdivRootSig(ComPtr<ID3D12Device> device) {
  std::vector<D3D12_ROOT_PARAMETER> parameters;
  D3D12_ROOT_PARAMETER constants{};
  constants.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  constants.Constants = {0, 0, 9};
  constants.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  parameters.push_back(constants);
  for (UINT reg = 1; reg <= 4; ++reg) parameters.push_back(rootView(D3D12_ROOT_PARAMETER_TYPE_SRV, reg, 0));
  for (UINT reg = 5; reg <= 6; ++reg) parameters.push_back(rootView(D3D12_ROOT_PARAMETER_TYPE_UAV, reg, 0));
  return createPassRootSignature(device, parameters, "subdiv", "kldx::createSubdivRootSig", __LINE__,
                                 L"Subdiv Root Signature");
}

ComPtr<ID3D12RootSignature> createSkyBakeRootSig(ComPtr<ID3D12Device> device) {
  // The table parameter stores a pointer to this range, which must therefore live until the
  // signature is serialised. Root UAVs address buffers only, so a texture has to go through a
  // table.
  static const D3D12_DESCRIPTOR_RANGE skyTexture{D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 0, 0, 0};
  std::vector<D3D12_ROOT_PARAMETER> parameters;
  D3D12_ROOT_PARAMETER table{};
  table.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  table.DescriptorTable = {1, &skyTexture};
  table.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  parameters.push_back(table);
  // Indices 1 and 2 are t0 and b0, both in register space 1, while the table at index 0 covers u0
  // in space 0.
  parameters.push_back(rootView(D3D12_ROOT_PARAMETER_TYPE_SRV, 0, 1));
  parameters.push_back(rootView(D3D12_ROOT_PARAMETER_TYPE_CBV, 0, 1));
  return createPassRootSignature(device, parameters, "SkyBake", "kldx::createSkyBakeRootSig", __LINE__,
                                 L"Skybake Root Signature");
}

}  // namespace kldx
