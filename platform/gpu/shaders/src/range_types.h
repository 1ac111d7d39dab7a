#pragma once
// Short names for the descriptor range kinds the kernels' register lists use,
// and the register space of a geometry's own tables (its local bindings).

#include "gpu/d3d12.h"

namespace gpu::shaders {

inline constexpr auto kSrv = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
inline constexpr auto kUav = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
inline constexpr auto kCbv = D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
inline constexpr UINT kGeometrySpace = 1;

}  // namespace gpu::shaders
