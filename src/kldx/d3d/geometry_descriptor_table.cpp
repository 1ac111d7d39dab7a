#include "geometry_descriptor_table.h"

namespace kldx {

int GeometryLocalDescriptorCount = 0;

namespace {
constexpr UINT kGeometrySpace = 1;
constexpr UINT kUvSetsRegister = 20;
constexpr UINT kSharedCount = 8;
}  // namespace

void addGeometryDescriptorTable(RootSignatureDescWrapper& description) {
  auto* table = description.newDescriptorTable(kGeometrySpace);
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 1, 0);
  for (UINT reg = 1; reg <= 11; ++reg) table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, reg);
  // Eight descriptors serve a mesh as its UV sets (one array at t20) and a
  // hair geometry as its hair data (t12 to t19).
  const UINT shared = table->runningOffset;
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, kSharedCount, kUvSetsRegister);
  for (UINT i = 0; i < kSharedCount; ++i) table->addSRVAt(shared + i, 12 + i);
  GeometryLocalDescriptorCount = static_cast<int>(table->runningOffset);
}

}  // namespace kldx
