// Per-point normals of a polygon mesh: the normalised sum of the cross
// products of the two edges at every corner that meets at the point.
#pragma once

#include "pxr/base/gf/vec3f.h"
#include "pxr/base/vt/array.h"
#include "pxr/imaging/hd/vertexAdjacency.h"

#include <cmath>

PXR_NAMESPACE_OPEN_SCOPE

class Hd_SmoothNormals {
public:
    // One normal per point; zero for a point no face uses. Corners naming a
    // point past `numPoints` are skipped.
    static VtArray<GfVec3f> ComputeSmoothNormals(const Hd_VertexAdjacency* adjacency, int numPoints,
                                                 const GfVec3f* points) {
        VtArray<GfVec3f> normals(numPoints > 0 ? static_cast<std::size_t>(numPoints) : 0, GfVec3f(0.0f));
        for (std::size_t p = 0; p < normals.size(); ++p) {
            GfVec3f sum(0.0f);
            for (const Hd_VertexAdjacency::Corner& corner : adjacency->GetCorners(p)) {
                if (corner.previous >= numPoints || corner.next >= numPoints) continue;
                const GfVec3f toNext = points[corner.next] - points[p];
                const GfVec3f toPrevious = points[corner.previous] - points[p];
                sum += GfCross(toNext, toPrevious);
            }
            const float length = std::sqrt(GfDot(sum, sum));
            normals[p] = length > 0.0f ? sum / length : sum;
        }
        return normals;
    }
};

PXR_NAMESPACE_CLOSE_SCOPE
