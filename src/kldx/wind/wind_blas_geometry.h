#pragma once
// A wind-animated bottom-level structure (update mode 2, which keeps the
// rest pose) as the wind pass sees it: each geometry of its build order is
// a sub-mesh, its merged vertex and velocity buffers are what the pass
// writes.
#include "kldx/d3d/wind_animated_geometry.h"

namespace kldx {

class BLASWrapper;

class WindBLASGeometry final : public WindAnimatedGeometry {
 public:
  static constexpr int32_t kWindUpdateMode = 2;

  explicit WindBLASGeometry(const BLASWrapper& structure) : structure_(structure) {}

  int32_t subMeshCount() const override;
  uint32_t vertexCount(int32_t subMesh) const override;
  void writeWindAnimationViews(int32_t device, int32_t subMesh, D3D12_CPU_DESCRIPTOR_HANDLE* cursor,
                               UINT increment) const override;
  ComPtr<ID3D12Resource> animatedVertices(int32_t device) const override;
  ComPtr<ID3D12Resource> secondAnimatedVertices(int32_t device) const override;
  // The structure's id: fixed while it lives, and the same for a scene
  // loaded the same way.
  uint64_t windPhaseKey() const override;

 private:
  const BLASWrapper& structure_;
};

}  // namespace kldx
