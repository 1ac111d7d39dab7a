/*
 * Answers the scene's geometry preparation calls by forwarding them to the BLASWrapper passed in,
 * translating buffer references, indices and plain data on the way. Queries look a geometry up by
 * id and give a zero or false result when the structure has none under it. The one piece of state
 * is `views_`, which remembers the structure last given to `views` and is shared by all callers of
 * this adapter.
 */
#include "structure_preparation_adapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kldx/accel/blas_wrapper.h"

namespace kldx {

namespace {

// getDisplacementPassData copies one struct over the other byte for byte, so the sizes and the
// offsets of these fields have to agree. A field moved in DisplacementInfo stops the build here
// instead of feeding the passes wrong words.
static_assert(sizeof(DisplacementInfo) == sizeof(DisplacementPassData));
static_assert(offsetof(DisplacementInfo, zero) == DisplacementPassData::kThreadCount);
static_assert(offsetof(DisplacementInfo, faceCount) == DisplacementPassData::kTriangles);
static_assert(offsetof(DisplacementInfo, floatsPerVertex) == DisplacementPassData::kFloatsPerVertex);
static_assert(offsetof(DisplacementInfo, level) == DisplacementPassData::kLevel);
static_assert(offsetof(DisplacementInfo, verticesPerTriangle) == DisplacementPassData::kVerticesPerTriangle);
// tessellationLevel hands the stored level on untranslated, so both sides must use the same marker
// value.
static_assert(kAdaptiveSubdivision == kVariableTessellationRate);

// An empty reference becomes a null pointer. The returned ComPtr holds its own reference to the
// resource, which therefore outlives the local buffer references of the callers below.
ComPtr<ID3D12Resource> resourceOf(const GpuBufferRef& buffer) { return buffer ? buffer->resource : nullptr; }

}  // namespace

void StructurePreparationAdapter::scheduleGeometryCopy(BLASWrapper& structure,
                                                       std::vector<std::vector<D3D12_RESOURCE_BARRIER>>& barriers) {
  structure.updateMergedBuffers(barriers);
}

bool StructurePreparationAdapter::recordSubdivision(BLASWrapper& structure) { return structure.subdivide(); }

void StructurePreparationAdapter::releaseTemporaryBuffers(BLASWrapper& structure) {
  structure.releaseSubdivisionTemporaries();
}

const char* StructurePreparationAdapter::name(const BLASWrapper& structure) const {
  return nameText(structure.name());
}

int32_t StructurePreparationAdapter::geometryCount(const BLASWrapper& structure) const {
  return static_cast<int32_t>(structure.geometryCount());
}

// The level keeps its stored sign: computeTessellationLevel writes a uniform level negated, so
// level 8 reads as -8.
int32_t StructurePreparationAdapter::tessellationLevel(const BLASWrapper& structure, int32_t geometry) const {
  const BLASGeometry* g = structure.geometry(geometry);
  return g ? g->constants.subdivisionLevel : 0;
}

// Only reads the mark; asking does not clear it.
bool StructurePreparationAdapter::tessellationChanged(const BLASWrapper& structure, int32_t geometry) const {
  const BLASGeometry* g = structure.geometry(geometry);
  return g && g->tessellationDirty;
}

uint32_t StructurePreparationAdapter::producedTriangles(const BLASWrapper& structure, int32_t geometry) const {
  const BLASGeometry* g = structure.geometry(geometry);
  return g ? static_cast<uint32_t>(g->adaptiveTriangleCount) : 0;
}

void StructurePreparationAdapter::getDisplacementPassData(const BLASWrapper& structure, int32_t geometry,
                                                          DisplacementPassData& data) const {
  DisplacementInfo info;
  structure.getDisplacementInfo(geometry, info);
  std::memcpy(data.words.data(), &info, sizeof info);
}

// Without the geometry the view stays all zero, so a caller must not divide by its fields
// unchecked.
gpu::shaders::TessellationView StructurePreparationAdapter::tessellationView(const BLASWrapper& structure,
                                                                            int32_t geometry,
                                                                            const KUtils::Vector& eye,
                                                                            float anglePerPixel) const {
  gpu::shaders::TessellationView view{};
  const BLASGeometry* g = structure.geometry(geometry);
  if (!g) return view;
  // The eye in the object space of the instance nearest to the camera.
  KUtils::Transform toObject = structure.closestInstanceTransform();
  // Measured before the inversion below, which would turn the scale into its reciprocal. The
  // longest column counts: an instance scaled by 2, 1 and 1 gives 2.
  const float instanceScale =
      std::max({KUtils::length(toObject.m.c0), KUtils::length(toObject.m.c1), KUtils::length(toObject.m.c2)});
  toObject.makeInverse();
  const KUtils::Vector seen = toObject.m * eye + toObject.offset;
  view.eye[0] = seen.x;
  view.eye[1] = seen.y;
  view.eye[2] = seen.z;
  // About two pixels across, as the displacement update list measures
  // the view at the nearest instance.
  view.sizePerDistance = 4.0f * std::tan(anglePerPixel * 0.5f) * instanceScale;
  view.edgeScale = g->tessellationEdgeScale;
  view.baseEdgeLength = tessellationQualityRow(g->tessellationQuality).baseEdgeLength;
  view.objectScale = g->objectScale;
  return view;
}

ComPtr<ID3D12Resource> StructurePreparationAdapter::createDisplacementPrepassBuffer(BLASWrapper& structure,
                                                                                   int32_t device) {
  GpuBufferRef prepass;
  structure.prepareDisplacementPrepass(static_cast<size_t>(device), prepass);
  return resourceOf(prepass);
}

bool StructurePreparationAdapter::allocateDisplacementBuffers(BLASWrapper& structure) {
  return structure.allocateSubdivisionBuffers();
}

// The order is fixed: refined vertices, refined indices, base indices. An entry is null where the
// structure returned no buffer.
std::array<ComPtr<ID3D12Resource>, 3> StructurePreparationAdapter::displacementOutputBuffers(BLASWrapper& structure,
                                                                                           int32_t device) {
  GpuBufferRef vertices, indices, baseIndices;
  structure.getTessellationBuffers(static_cast<size_t>(device), vertices, indices, baseIndices);
  return {resourceOf(vertices), resourceOf(indices), resourceOf(baseIndices)};
}

void StructurePreparationAdapter::updatePerTriangleTessellation(BLASWrapper& structure, int32_t geometry,
                                                                TessellationTables& tables) {
  structure.updatePerTriangleTessellation(geometry, tables.perTriangle, tables.perGeometry, tables.triangleTotal,
                                          tables.vertexTotal);
}

// Takes only the two lists; the totals that updatePerTriangleTessellation also receives are not
// passed on.
void StructurePreparationAdapter::applyTessellationTables(BLASWrapper& structure, bool force,
                                                          const TessellationTables& tables) {
  structure.applyTessellationResults(force, tables.perTriangle, tables.perGeometry);
}

// Each call retargets the same object, so a reference obtained for one structure writes another's
// views after the next call. Finish with one structure before asking for the next, and keep it
// alive meanwhile.
GeometryViews& StructurePreparationAdapter::views(BLASWrapper& structure) {
  views_.structure = &structure;
  return views_;
}

// Fails while no structure has been set. Any selector other than 1 means the views of the two
// passes. `first` is a by-value copy, so the caller's handle does not move.
bool StructurePreparationAdapter::DisplacementViews::writeGeometryViews(int32_t selector, int32_t geometry,
                                                                        int32_t device, ID3D12Device*,
                                                                        D3D12_CPU_DESCRIPTOR_HANDLE first,
                                                                        UINT increment) {
  return structure &&
         structure->createDisplacementViews(selector == 1, static_cast<size_t>(device), geometry, &first, increment);
}

}  // namespace kldx
