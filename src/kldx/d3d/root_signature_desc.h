#pragma once
// Compute and ray-tracing root signatures assembled as descriptor tables,
// static samplers and an optional constants block, checked before Direct3D
// sees them so that shared spaces, misplaced unbounded ranges and
// overlapping registers fail with a readable record instead of mis-binding.

#include <memory>

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "kutils/errors/error_code.h"
#include "kutils/storage/table.h"

namespace kldx {

class RootSignatureDescWrapper {
 public:
  // Number of descriptors of an unbounded range (it must be its table's last).
  static constexpr UINT kUnbounded = ~0u;

  class DescriptorTable {
   public:
    explicit DescriptorTable(UINT space) : registerSpace(space) {}

    // A range at the running offset, which then moves past it (an unbounded
    // one leaves it in place).
    void addRange(D3D12_DESCRIPTOR_RANGE_TYPE type, UINT count, UINT baseRegister);
    void addRange(D3D12_DESCRIPTOR_RANGE_TYPE type, UINT count, UINT baseRegister, UINT space);
    // One SRV aliasing the descriptor at `offset`; the running offset stays.
    void addSRVAt(UINT offset, UINT baseRegister);

    UINT registerSpace;
    UINT runningOffset = 0;
    KUtils::Table<D3D12_DESCRIPTOR_RANGE, 100> ranges;
  };

  RootSignatureDescWrapper() = default;
  RootSignatureDescWrapper(const RootSignatureDescWrapper&) = delete;
  RootSignatureDescWrapper& operator=(const RootSignatureDescWrapper&) = delete;
  ~RootSignatureDescWrapper();

  // A new empty table, appended as the next root parameter; owned here.
  DescriptorTable* newDescriptorTable(UINT registerSpace);

  // Checks, serialises (version 1.0) and creates the root signature on every
  // node of `device`. `out` stays empty on failure; the last error tells why
  // unless Direct3D refused the creation (that is reported as a D3D error).
  // An empty device throws ComError(E_POINTER).
  void createRootSignature(ComPtr<ID3D12RootSignature>& out, ComPtr<ID3D12Device> device, const wchar_t* name,
                           D3D12_ROOT_SIGNATURE_FLAGS flags);

  // The first failure of any creation attempt; a later success keeps it.
  KUtils::ErrorCode lastError;
  KUtils::Table<DescriptorTable*, 100> descriptorTables;
  KUtils::Table<D3D12_STATIC_SAMPLER_DESC, 100> staticSamplers;
  int32_t rootConstantCount = 0;

 private:
  // Sets the last error for the first broken rule; false when one broke.
  bool validate();
};

}  // namespace kldx
