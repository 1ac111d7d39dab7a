#pragma once
// Where a kernel's register is found in a root signature, and what it
// resolves to when a dispatch or draw runs.

#include <optional>
#include <string>
#include <vector>

#include "execution.h"
#include "gpu/kernels.h"
#include "gpu/root_signature_layout.h"

namespace gpu {

struct BindingLocation {
  enum class Kind { Table, Constants, RootView, StaticSampler } kind;
  UINT index;   // root parameter, or static sampler
  UINT offset;  // descriptor offset in the table
};

// "t3 space 0", for messages.
std::string bindingName(const KernelBinding& binding);

std::optional<BindingLocation> locateBinding(const RootSignatureLayout& layout, const KernelBinding& binding,
                                             D3D12_SHADER_VISIBILITY stage);

// The views of `bindings` under the list's root arguments, checking the
// states of the resources they reach (`shaderResourceState` for t
// registers). A register without a location or argument gets a null view
// and a message naming `call`.
std::vector<Bindings::Entry> resolveBindings(Execution& e, const RootArguments& args,
                                             const std::vector<KernelBinding>& bindings,
                                             D3D12_SHADER_VISIBILITY stage,
                                             D3D12_RESOURCE_STATES shaderResourceState, const char* call);

}  // namespace gpu
