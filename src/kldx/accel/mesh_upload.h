#pragma once
// A mesh description with one index list per attribute turned into one
// geometry's GPU data: welded interleaved vertices, index triples, data
// channels, per-face ids, components, edge neighbours and velocities.
#include <cstdint>
#include <vector>

#include "kldx/accel/blas_geometry.h"
#include "kldx/accel/geometry_desc.h"

namespace kldx {

class RenderDevice;

// Kind set, values and indices present, every index inside the values, and
// three indices per face (or six for a UV stream, two triples per face).
bool isValidChannelFaceList(const MeshStream& channel, int64_t faceCount);

// Whether `triangleCount` refined at `level` stays below 2^31 triangles.
bool subdivisionFits(int64_t triangleCount, int32_t level);

// Faces from this index on have no room in a neighbour word.
inline constexpr int64_t kMaxNeighbourFaces = int64_t{1} << 29;
inline constexpr uint32_t kSeamBit = 0x20000000u;

// Expects a valid position stream and at least one triangle (the caller's
// checks); every other stream is checked here and dropped with a warning.
void uploadMeshGeometry(BLASGeometry& geometry, const std::vector<RenderDevice*>& devices,
                        const MeshGeometryDesc& mesh);

}  // namespace kldx
