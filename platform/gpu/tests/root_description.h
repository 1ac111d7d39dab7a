/*
 * Collects root parameters, static samplers and flags through chained calls, then turns them into
 * a versioned 1.1 description and a root signature. Each table(), constants() or view() call
 * appends one root parameter, so call order gives the index used when binding; sampler() and
 * with() take no index. Descriptor tables refer to range arrays by pointer, and versioned() fills
 * those pointers in last, just before makeRootSignature() serialises the result.
 */
#pragma once
// Root signature descriptions built in a line, for tests.

#include <vector>

#include "gpu/d3d12.h"

namespace gpu_test {

// The descriptor range kinds under short names, for binding lists.
inline constexpr auto kSrv = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
inline constexpr auto kUav = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
inline constexpr auto kCbv = D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
inline constexpr auto kSampler = D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;

inline D3D12_DESCRIPTOR_RANGE1 range(D3D12_DESCRIPTOR_RANGE_TYPE type, UINT count, UINT base, UINT space = 0,
                              UINT offset = D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND,
                              D3D12_DESCRIPTOR_RANGE_FLAGS flags = D3D12_DESCRIPTOR_RANGE_FLAG_NONE) {
  // The structure wants flags before offset, the reverse of the parameters here. With the default
  // offset a range follows the previous one in its table: after a range of 11 descriptors the next
  // starts at slot 11.
  return D3D12_DESCRIPTOR_RANGE1{type, count, base, space, flags, offset};
}

// A root signature description in the 1.1 form whose arrays it owns.
struct Description {
  // One entry per descriptor-table parameter, in the same order as those parameters; versioned()
  // pairs them by that order.
  std::vector<std::vector<D3D12_DESCRIPTOR_RANGE1>> tables;
  std::vector<D3D12_ROOT_PARAMETER1> parameters;
  std::vector<D3D12_STATIC_SAMPLER_DESC> samplers;
  D3D12_ROOT_SIGNATURE_FLAGS flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;

  Description& table(std::vector<D3D12_DESCRIPTOR_RANGE1> ranges,
                     D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL) {
    // `ranges` is moved from here, so the count below is read from the stored vector.
    tables.push_back(std::move(ranges));
    D3D12_ROOT_PARAMETER1 p{};
    p.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    // Pointers are set when the description is made, after every push.
    p.DescriptorTable.NumDescriptorRanges = static_cast<UINT>(tables.back().size());
    p.ShaderVisibility = visibility;
    parameters.push_back(p);
    return *this;
  }
  Description& constants(UINT reg, UINT space, UINT count,
                         D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL) {
    D3D12_ROOT_PARAMETER1 p{};
    p.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    // `count` is in 32-bit values, not bytes.
    p.Constants = {reg, space, count};
    p.ShaderVisibility = visibility;
    parameters.push_back(p);
    return *this;
  }
  Description& view(D3D12_ROOT_PARAMETER_TYPE type, UINT reg, UINT space = 0,
                    D3D12_ROOT_DESCRIPTOR_FLAGS flags = D3D12_ROOT_DESCRIPTOR_FLAG_NONE) {
    D3D12_ROOT_PARAMETER1 p{};
    // Must be CBV, SRV or UAV. A table type would make versioned() look for a range array that was
    // never pushed.
    p.ParameterType = type;
    p.Descriptor = {reg, space, flags};
    parameters.push_back(p);
    return *this;
  }
  Description& sampler(UINT reg, UINT space = 0, D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL,
                       D3D12_FILTER filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR) {
    D3D12_STATIC_SAMPLER_DESC s{};
    s.Filter = filter;
    s.AddressU = s.AddressV = s.AddressW = D3D12_TEXTURE_ADDRESS_MODE_WRAP;
    s.ComparisonFunc = D3D12_COMPARISON_FUNC_ALWAYS;
    // With MinLOD zero as well, sampling stays on the most detailed mip in spite of the linear mip
    // filter.
    s.MaxLOD = 0.0f;
    s.ShaderRegister = reg;
    s.RegisterSpace = space;
    s.ShaderVisibility = visibility;
    samplers.push_back(s);
    return *this;
  }
  Description& with(D3D12_ROOT_SIGNATURE_FLAGS f) {
    // Replaces earlier flags, so several have to be combined in one call.
    flags = f;
    return *this;
  }

  D3D12_VERSIONED_ROOT_SIGNATURE_DESC versioned() {
    size_t t = 0;
    for (auto& p : parameters) {
      // `t` advances only on tables: with constants first and a table second, parameter 1 gets
      // tables[0]. Setting the pointers anew on each call also makes a copied Description point at
      // its own arrays.
      if (p.ParameterType == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) p.DescriptorTable.pDescriptorRanges = tables[t++].data();
    }
    D3D12_VERSIONED_ROOT_SIGNATURE_DESC d{};
    d.Version = D3D_ROOT_SIGNATURE_VERSION_1_1;
    // Borrows the vectors' storage, so the result holds only while this object lives and nothing
    // more is added.
    d.Desc_1_1 = {static_cast<UINT>(parameters.size()), parameters.data(), static_cast<UINT>(samplers.size()),
                  samplers.data(), flags};
    return d;
  }
};

// Serialises `d` and creates its root signature on `device`.
inline ComPtr<ID3D12RootSignature> makeRootSignature(ID3D12Device* device, Description& d) {
  const auto desc = d.versioned();
  ComPtr<ID3DBlob> blob;
  ComPtr<ID3D12RootSignature> signature;
  // The blob is read only if serialising succeeded. No error blob is requested, so a caller learns
  // of either failure only by the null result.
  if (FAILED(D3D12SerializeVersionedRootSignature(&desc, blob.put(), nullptr)) ||
      FAILED(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                         IID_PPV_ARGS(signature.put())))) {
    return nullptr;
  }
  return signature;
}

}  // namespace gpu_test
