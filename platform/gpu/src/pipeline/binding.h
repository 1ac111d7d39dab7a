#pragma once
// Where a kernel's register is found in a root signature, and what it
// resolves to when a dispatch or draw runs.

#include <optional>
#include <string>
#include <vector>

#include "pipeline/execution.h"
#include "device/format_info.h"
#include "gpu/kernels.h"
#include "gpu/root_signature_layout.h"

namespace gpu {

struct BindingLocation {
  enum class Kind { Table, Constants, RootView, StaticSampler } kind;
  UINT index;   // root parameter, or static sampler
  UINT offset;  // descriptor offset in the table
  // Registers the table's range holds from this one on (kUnboundedRegisters
  // for an unbounded range); 1 outside tables.
  UINT available = 1;
};

// The bytes of one element of a buffer view: its structure stride, 4 for a
// raw view, else its format's texel size (0 for none).
template <class BufferDesc>
UINT bufferElementSize(const BufferDesc& b, DXGI_FORMAT format) {
  if (b.StructureByteStride) return b.StructureByteStride;
  if (b.Flags & 1) return 4;  // raw
  return bytesPerTexel(format);
}

// The structure address a t register holding a texture view traces
// through: no buffer, and so no structure, lies there. A caller may give
// the same address to a structure view: the view's `textureTraced` flag,
// not the address, tells the two apart.
inline constexpr D3D12_GPU_VIRTUAL_ADDRESS kTextureViewTraced = ~D3D12_GPU_VIRTUAL_ADDRESS{0};

// "t3 space 0", for messages.
std::string bindingName(const KernelBinding& binding);

std::optional<BindingLocation> locateBinding(const RootSignatureLayout& layout, const KernelBinding& binding,
                                             D3D12_SHADER_VISIBILITY stage);

// The views of `bindings` under root arguments (the list's, or a shader
// record's local ones), checking the states of the resources they reach
// (`shaderResourceState` for t registers). A register without a location or
// argument gets a null view and a message naming `call`, and clears
// `complete`. An array register's descriptors are resolved, checked and
// reported when a shader first reaches each one.
std::vector<Bindings::Entry> resolveBindings(Execution& e, const RootArguments& args,
                                             const std::vector<KernelBinding>& bindings,
                                             D3D12_SHADER_VISIBILITY stage,
                                             D3D12_RESOURCE_STATES shaderResourceState, const std::string& call,
                                             bool* complete = nullptr);

}  // namespace gpu
