#pragma once
// Short names for the descriptor range kinds the kernels' register lists use.

#include "gpu/d3d12.h"

namespace gpu::shaders {

inline constexpr auto kSrv = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
inline constexpr auto kUav = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
inline constexpr auto kCbv = D3D12_DESCRIPTOR_RANGE_TYPE_CBV;

}  // namespace gpu::shaders
