#pragma once
// Geometry preparation over real bottom-level structures: the role
// StructurePreparation answered by BLASWrapper's own operations.
#include "geometry_preparation.h"

namespace kldx {

// A structure's geometries carry the ids 0 to count - 1, so the scene's
// geometry index is the structure's geometry id. Subdivision records and
// executes its passes on every device itself; the scene's submit-and-wait
// that follows then only waits for that work.
class StructurePreparationAdapter final : public StructurePreparation {
 public:
  void scheduleGeometryCopy(BLASWrapper& structure,
                            std::vector<std::vector<D3D12_RESOURCE_BARRIER>>& barriers) override;
  bool recordSubdivision(BLASWrapper& structure) override;
  void releaseTemporaryBuffers(BLASWrapper& structure) override;
  const char* name(const BLASWrapper& structure) const override;
  int32_t geometryCount(const BLASWrapper& structure) const override;
  int32_t tessellationLevel(const BLASWrapper& structure, int32_t geometry) const override;
  bool tessellationChanged(const BLASWrapper& structure, int32_t geometry) const override;
  uint32_t producedTriangles(const BLASWrapper& structure, int32_t geometry) const override;
  void getDisplacementPassData(const BLASWrapper& structure, int32_t geometry,
                               DisplacementPassData& data) const override;
  gpu::shaders::TessellationView tessellationView(const BLASWrapper& structure, int32_t geometry,
                                                  const KUtils::Vector& eye, float anglePerPixel) const override;
  ComPtr<ID3D12Resource> createDisplacementPrepassBuffer(BLASWrapper& structure, int32_t device) override;
  bool allocateDisplacementBuffers(BLASWrapper& structure) override;
  std::array<ComPtr<ID3D12Resource>, 3> displacementOutputBuffers(BLASWrapper& structure, int32_t device) override;
  void updatePerTriangleTessellation(BLASWrapper& structure, int32_t geometry, TessellationTables& tables) override;
  void applyTessellationTables(BLASWrapper& structure, bool force, const TessellationTables& tables) override;
  GeometryViews& views(BLASWrapper& structure) override;

 private:
  // The displacement views of the structure `views` was last asked for:
  // selector 1 the prepass's, 0 the two passes'.
  class DisplacementViews final : public GeometryViews {
   public:
    bool writeGeometryViews(int32_t selector, int32_t geometry, int32_t device, ID3D12Device* d3dDevice,
                            D3D12_CPU_DESCRIPTOR_HANDLE first, UINT increment) override;
    const BLASWrapper* structure = nullptr;
  };
  DisplacementViews views_;
};

}  // namespace kldx
