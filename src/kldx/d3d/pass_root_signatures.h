#pragma once
// The root signatures of two compute passes that bind root views rather
// than the scene's tables: mesh subdivision and the sky bake. Both are made
// for every node of the device.

#include "gpu/com.h"
#include "gpu/d3d12.h"

namespace kldx {

// "Subdiv Root Signature": 9 root constants at b0, root SRVs t1-t4 and root
// UAVs u5-u6. Empty when serialisation or creation failed (logged or
// reported); an empty device throws ComError(E_POINTER).
ComPtr<ID3D12RootSignature> createSubdivRootSig(ComPtr<ID3D12Device> device);
// "Skybake Root Signature": a table of u0, a root SRV at t0 and a root CBV at
// b0, both in space 1.
ComPtr<ID3D12RootSignature> createSkyBakeRootSig(ComPtr<ID3D12Device> device);

}  // namespace kldx
