/*
 * Turns a Hydra mesh topology into triangles with packed edge visibility, and spreads face
 * material ids over those triangles. `triangulateMesh` runs first, because the primitive params it
 * returns are what `faceMaterialIdsFromPrimvar` uses to get from a triangle back to its authored
 * face. Both set `contentKey` to 0 once they have changed the mesh.
 */
#include "hdKelo/geometry/mesh_data.h"

#include "pxr/base/gf/vec3i.h"
#include "pxr/base/vt/array.h"
#include "pxr/imaging/hd/meshUtil.h"

PXR_NAMESPACE_USING_DIRECTIVE

int triangleEdgeVisibility(int edgeFlag) {
    // Lone triangle: all three sides; first of a fan: the two outer sides;
    // last: the last two; in between: the middle side only.
    constexpr int kEdgeBits[] = {7, 3, 6, 2};
    return kEdgeBits[edgeFlag & 3];
}

VtIntArray triangulateMesh(const HdMeshTopology& topology, const SdfPath& id, HdKeloMeshData& mesh) {
    VtArray<GfVec3i> triangles;
    VtIntArray primitiveParams;
    HdMeshUtil(&topology, id).ComputeTriangleIndices(&triangles, &primitiveParams);
    mesh.scheme = topology.scheme;
    const auto count = static_cast<std::int32_t>(triangles.size());
    mesh.faces.allocate(count * 3);
    // One int holds ten triangles at three bits each, rounded up: 11 triangles take (11 + 9) / 10
    // = 2 ints.
    mesh.edgeVisibility.allocate((count + 9) / 10);
    // Cleared first, because the loop below only ors bits in.
    for (std::int32_t i = 0; i < mesh.edgeVisibility.count(); ++i) mesh.edgeVisibility[i] = 0;
    for (std::int32_t t = 0; t < count; ++t) {
        const GfVec3i& triangle = triangles[static_cast<std::size_t>(t)];
        for (int corner = 0; corner < 3; ++corner) mesh.faces[t * 3 + corner] = triangle[corner];
        const int flag = HdMeshUtil::DecodeEdgeFlagFromCoarseFaceParam(primitiveParams[static_cast<std::size_t>(t)]);
        // Triangle 12 lands in int 1, shifted left by 6 bits.
        mesh.edgeVisibility[t / 10] |= triangleEdgeVisibility(flag) << ((t % 10) * 3);
    }
    mesh.contentKey = 0;
    return primitiveParams;
}

void faceMaterialIdsFromPrimvar(const VtValue& value, const VtIntArray& primitiveParams, HdKeloMeshData& mesh) {
    if (!value.IsHolding<VtIntArray>()) return;
    const VtIntArray& ids = value.UncheckedGet<VtIntArray>();
    mesh.faceMaterialIds.allocate(static_cast<std::int32_t>(primitiveParams.size()));
    for (std::int32_t t = 0; t < mesh.faceMaterialIds.count(); ++t) {
        const auto face = static_cast<std::size_t>(
            HdMeshUtil::DecodeFaceIndexFromCoarseFaceParam(primitiveParams[static_cast<std::size_t>(t)]));
        // A single id serves all faces. With more ids, a face past the end of the array gets 0.
        mesh.faceMaterialIds[t] = ids.size() == 1 ? ids[0] : face < ids.size() ? ids[face] : 0;
    }
    mesh.contentKey = 0;
}
