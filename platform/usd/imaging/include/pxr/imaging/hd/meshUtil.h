// Triangles of a polygon mesh: each face becomes a fan from its first
// vertex, with a primitive parameter naming the face it came from and which
// of its edges are the triangulation's own.
#pragma once

#include "pxr/base/gf/vec3i.h"
#include "pxr/base/vt/array.h"
#include "pxr/base/vt/types.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/types.h"

#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdMeshUtil {
public:
    HdMeshUtil(const HdMeshTopology* topology, const SdfPath& id) : _topology(topology), _id(id) {}

    // Triangles in mesh order, holes left out; a left-handed mesh's
    // triangles are wound the other way, so all face the same side. A
    // negative count, or a face running past the index list, ends the list
    // there with a warning.
    void ComputeTriangleIndices(VtArray<GfVec3i>* indices, VtIntArray* primitiveParams) const;

    // Per face-vertex values (`numElements` of `dataType` at `source`) as
    // an array of one value per corner of each triangle. False, leaving
    // `triangulated` alone, for a type other than a float or double scalar
    // or vector, or fewer values than the triangles read (or a negative
    // face-vertex count).
    bool ComputeTriangulatedFaceVaryingPrimvar(const void* source, int numElements, HdType dataType,
                                               VtValue* triangulated) const;

    // Edge flags: 0 a lone triangle; 1 the first of a fan, 2 its last, 3 one
    // in between (a flagged side is the fan's own, not the face's).
    static int EncodeCoarseFaceParam(int faceIndex, int edgeFlag) { return (faceIndex << 2) | (edgeFlag & 3); }
    static int DecodeFaceIndexFromCoarseFaceParam(int coarseFaceParam) { return coarseFaceParam >> 2; }
    static int DecodeEdgeFlagFromCoarseFaceParam(int coarseFaceParam) { return coarseFaceParam & 3; }

private:
    // Calls fn(first face-vertex of the face, corner a, b, c, face index,
    // edge flag) for each triangle, corners counted within the face. Stops
    // and gives false at a negative face-vertex count or at a face whose
    // corners run past the `limit` values they index (a broken topology:
    // neither that face nor those after it have a place in the values).
    template <class Fn>
    bool _ForEachTriangle(int limit, Fn&& fn) const;

    const HdMeshTopology* _topology;
    SdfPath _id;
};

template <class Fn>
bool HdMeshUtil::_ForEachTriangle(int limit, Fn&& fn) const {
    const VtIntArray& counts = _topology->faceVertexCounts;
    // The holes marked once: looking each face up among them would take
    // faces times holes.
    std::vector<bool> hole(counts.size());
    for (const int h : _topology->holeIndices)
        if (h >= 0 && std::size_t(h) < hole.size()) hole[std::size_t(h)] = true;
    const bool flip = _topology->orientation == "leftHanded";
    int base = 0;
    for (std::size_t face = 0; face < counts.size(); base += counts[face], ++face) {
        const int n = counts[face];
        if (n < 0 || n > limit - base) return false;
        if (n < 3 || hole[face]) continue;
        for (int j = 1; j + 1 < n; ++j) {
            const int flag = n == 3 ? 0 : j == 1 ? 1 : j + 2 == n ? 2 : 3;
            if (flip)
                fn(base, 0, j + 1, j, int(face), flag);
            else
                fn(base, 0, j, j + 1, int(face), flag);
        }
    }
    return true;
}

PXR_NAMESPACE_CLOSE_SCOPE
