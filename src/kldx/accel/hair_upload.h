#pragma once
// Hair as procedural geometry: one box per segment and one tip box per
// strand, with the per-segment data the intersection code reads; fur ranges
// only reference the buffers their fur object made on every device.
#include <vector>

#include "kldx/accel/blas_geometry.h"
#include "kldx/accel/geometry_desc.h"

namespace kldx {

class RenderDevice;

// The box of a hair vertex: the square of half-side |d| around p in the
// plane perpendicular to d (the point p when d is zero).
HairBox hairVertexBox(const KUtils::Vector& p, const KUtils::Vector& d);

// Per strand the sum of its segment lengths (0 below two vertices, or when
// the strand reaches past `points`).
std::vector<float> computeStrandLengths(const HairData& hair, std::span<const KUtils::Vector> points);

// Whether every strand lies inside the vertex list, the vectors match the
// vertices and precomputed boxes match the primitives.
bool isValidHair(const HairGeometryDesc& hair);

// Expects a hair description that passes isValidHair.
void uploadHairGeometry(BLASGeometry& geometry, const std::vector<RenderDevice*>& devices,
                        const HairGeometryDesc& hair);
void referenceFurRange(BLASGeometry& geometry, const std::vector<RenderDevice*>& devices,
                       const FurRangeDesc& furRange);

}  // namespace kldx
