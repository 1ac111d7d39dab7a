/*
 * Supplies the name suffix and default byte stride of the geometry buffer slots from one constant
 * table, and a constructor that gives a new geometry's buffer sets those strides.
 */
#include "kldx/accel/blas_geometry.h"

namespace kldx {

namespace {

struct SlotInfo {
  const char* suffix;
  int32_t stride;
};

// Indexed directly by slot number, so the rows must keep the order of `GeometrySlot`; a row out of
// place would silently give a slot the wrong stride.
constexpr std::array<SlotInfo, kGeometrySlotCount> kSlots{{
    {" - Interleaved Vertices", 4},
    {" - Interleaved Tris", 4},
    {"", 12},
    {" - Const", 240},
    {" - Face Mtl IDs", 4},
    {" - Connected Components", 4},
    {" - ForestPro/RailClone elements", 8},
    {" - Edge visibility", 4},
    {" - Vertex velocity", 6},
    {" - Neighbor data", 4},
    {"", 4},
    {"", 4},
    {"", 4},
    {"", 4},
    {" - UV set", 4},
    {" - UV set", 4},
    {" - UV set", 4},
    {" - UV set", 4},
    {" - UV set", 4},
    {" - UV set", 4},
    {" - UV set", 4},
    {" - UV set", 4},
    {" - Hair Segments - AABB", 24},
    {" - Hair Segments - World Space Position and Dir", 12},
    {" - Hair Segments - Strand Index", 4},
    {" - Hair Strands - First Segment Index", 4},
    {" - Hair Strands - Length", 4},
    {" - Hair Strands - UVW", 12},
    {" - Hair - Colors", 12},
    {" - Hair - Incandescence", 12},
    {" - Hair - Transparency", 12},
}};

}  // namespace

// No range check: `slot` must lie from 0 to 30.
const char* geometrySlotSuffix(int slot) { return kSlots[static_cast<size_t>(slot)].suffix; }

int32_t geometrySlotDefaultStride(int slot) { return kSlots[static_cast<size_t>(slot)].stride; }

BLASGeometry::BLASGeometry() {
  for (int slot = 0; slot < kGeometrySlotCount; ++slot) sets[static_cast<size_t>(slot)].stride = geometrySlotDefaultStride(slot);
}

}  // namespace kldx
