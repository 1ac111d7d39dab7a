#pragma once
// What the wind pass needs of one wind-animated object: its sub-meshes, the
// views it writes for each, the buffers the pass writes on each device and
// a key for its sway phase. The object's bottom-level structure record
// implements it.
#include <cstdint>

#include "gpu/d3d12.h"

namespace kldx {

class WindAnimatedGeometry {
 public:
  virtual int32_t subMeshCount() const = 0;
  virtual uint32_t vertexCount(int32_t subMesh) const = 0;
  // Writes the sub-mesh's 13 views for device `device` at `*cursor` (the
  // geometry constants, animated vertices, velocities, triangles, original
  // vertices and eight UV sets) and advances it past them.
  virtual void writeWindAnimationViews(int32_t device, int32_t subMesh, D3D12_CPU_DESCRIPTOR_HANDLE* cursor,
                                       UINT increment) const = 0;
  virtual ComPtr<ID3D12Resource> animatedVertices(int32_t device) const = 0;
  // Empty when the object has no second animated buffer.
  virtual ComPtr<ID3D12Resource> secondAnimatedVertices(int32_t device) const = 0;
  // Stays the same for the object's lifetime and across runs.
  virtual uint64_t windPhaseKey() const = 0;

 protected:
  ~WindAnimatedGeometry() = default;
};

}  // namespace kldx
