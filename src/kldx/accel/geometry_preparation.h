#pragma once
// What geometry preparation and the displacement passes ask of a
// bottom-level structure: the copy of its geometry, its subdivision, its
// displacement buffers, pass records and tessellation tables. The scene
// reaches structures only through this role; tests record the calls.
#include <array>
#include <cstdint>
#include <vector>

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "gpu/geometry/displacement_kernels.h"
#include "kutils/maths/vector.h"

namespace kldx {

class BLASWrapper;

// A bottom-level structure's own views of one geometry: four SRVs, then four
// UAVs, of the buffer set `selector` picks.
class GeometryViews {
 public:
  // False when it has no such geometry or the buffers are missing.
  virtual bool writeGeometryViews(int32_t selector, int32_t geometry, int32_t device, ID3D12Device* d3dDevice,
                                  D3D12_CPU_DESCRIPTOR_HANDLE first, UINT increment) = 0;

 protected:
  ~GeometryViews() = default;
};

// The 144-byte record one displacement pass reads for one geometry: the
// structure fills it, the scene writes the device's thread count.
struct DisplacementPassData {
  static constexpr size_t kThreadCount = 28;
  static constexpr size_t kTriangles = 32;
  static constexpr size_t kFloatsPerVertex = 36;
  static constexpr size_t kLevel = 40;  // 0 on the variable rate
  static constexpr size_t kVerticesPerTriangle = 44;
  std::array<uint32_t, 36> words{};

  uint32_t& at(size_t byteOffset) { return words[byteOffset / 4]; }
  uint32_t at(size_t byteOffset) const { return words[byteOffset / 4]; }
};
static_assert(sizeof(DisplacementPassData) == 144);

// The stored tessellation level of a geometry on the variable rate.
inline constexpr int32_t kVariableTessellationRate = -9999;

// Per-triangle tessellation results read back from the prepass of one
// structure, filled geometry by geometry.
struct TessellationTables {
  std::vector<int32_t> perTriangle;
  std::vector<int32_t> perGeometry;
  int32_t triangleTotal = 0;
  int32_t vertexTotal = 0;
};

class StructurePreparation {
 public:
  // Records the structure's geometry copy (copy mode 1) on every device's
  // direct list and appends the transitions it needs to `barriers[device]`.
  virtual void scheduleGeometryCopy(BLASWrapper& structure,
                                    std::vector<std::vector<D3D12_RESOURCE_BARRIER>>& barriers) = 0;
  // Records the subdivision pass on every device; false when the first
  // geometry has no positive level or its buffers cannot be made (logged
  // with the mesh name).
  virtual bool recordSubdivision(BLASWrapper& structure) = 0;
  virtual void releaseTemporaryBuffers(BLASWrapper& structure) = 0;

  virtual const char* name(const BLASWrapper& structure) const = 0;
  virtual int32_t geometryCount(const BLASWrapper& structure) const = 0;
  // The stored level: the negated level when tessellated on the GPU,
  // kVariableTessellationRate for the variable rate, 0 or more for none.
  virtual int32_t tessellationLevel(const BLASWrapper& structure, int32_t geometry) const = 0;
  // Marked by applyTessellationTables.
  virtual bool tessellationChanged(const BLASWrapper& structure, int32_t geometry) const = 0;
  // Triangles the variable rate produced at the last displacement.
  virtual uint32_t producedTriangles(const BLASWrapper& structure, int32_t geometry) const = 0;
  // Cleared, then filled only for a GPU-tessellated structure and a
  // geometry in range.
  virtual void getDisplacementPassData(const BLASWrapper& structure, int32_t geometry,
                                       DisplacementPassData& data) const = 0;
  // What the prepass of one geometry measures from: the eye at `eye` (world
  // space) seen from the structure's nearest instance, a pixel of the view
  // `anglePerPixel` radians across, with the geometry's tessellation scales.
  virtual gpu::shaders::TessellationView tessellationView(const BLASWrapper& structure, int32_t geometry,
                                                          const KUtils::Vector& eye, float anglePerPixel) const = 0;
  // The device's prepass output buffer; empty on failure.
  virtual ComPtr<ID3D12Resource> createDisplacementPrepassBuffer(BLASWrapper& structure, int32_t device) = 0;
  virtual bool allocateDisplacementBuffers(BLASWrapper& structure) = 0;
  // The device's three displacement outputs; the third may be empty.
  virtual std::array<ComPtr<ID3D12Resource>, 3> displacementOutputBuffers(BLASWrapper& structure,
                                                                         int32_t device) = 0;
  // Reads device 0's prepass output of one geometry into the tables.
  virtual void updatePerTriangleTessellation(BLASWrapper& structure, int32_t geometry,
                                             TessellationTables& tables) = 0;
  // Marks the geometries whose tessellation changed enough (all when
  // forced) and moves geometries to or from the variable rate.
  virtual void applyTessellationTables(BLASWrapper& structure, bool force, const TessellationTables& tables) = 0;
  // The views the passes bind for a geometry.
  virtual GeometryViews& views(BLASWrapper& structure) = 0;

 protected:
  ~StructurePreparation() = default;
};

}  // namespace kldx
