#pragma once
// Builds what a load made, as the frame update does: every bottom-level
// structure the load listed, then the top level, on every device.
#include <cstdint>
#include <span>
#include <vector>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {

// False when a build could not be scheduled.
inline bool buildLoadedStructures(std::span<kldx::RenderDevice* const> devices,
                                  const std::vector<kldx::BLASWrapper*>& geometries, kldx::TLASWrapper& structures) {
  const auto run = [devices] {
    for (kldx::RenderDevice* d : devices) {
      d->directWrapper->execute();
      d->directWrapper->waitIdle();
    }
  };
  for (kldx::BLASWrapper* blas : geometries) {
    std::vector<std::vector<D3D12_RESOURCE_BARRIER>> barriers;
    blas->updateMergedBuffers(barriers);
    for (size_t i = 0; i < devices.size() && i < barriers.size(); ++i) {
      if (!barriers[i].empty()) {
        devices[i]->directWrapper->list()->ResourceBarrier(static_cast<UINT>(barriers[i].size()), barriers[i].data());
      }
    }
    kldx::TableOfTmpResources pending;
    int64_t totals[2] = {0, 0};
    if (!blas->scheduleBuildBLAS(kldx::BuildFull, nullptr, &pending, totals, false)) return false;
    run();
  }
  if (!structures.scheduleBuildTLAS()) return false;
  run();
  return true;
}

}  // namespace kldx_test
