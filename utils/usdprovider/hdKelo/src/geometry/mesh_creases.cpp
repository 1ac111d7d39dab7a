/*
 * Turns the crease and corner tags of a subdivision mesh into vertex and sharpness arrays on
 * HdKeloMeshData. The tags are first expanded into two vectors, which meshCreaseList then copies
 * into shared arrays that replace what the mesh held.
 */
#include "hdKelo/geometry/mesh_data.h"

#include <algorithm>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

template <class T>
KUtils::SharedArray<T> meshCreaseList(const std::vector<T>& values) {
    KUtils::SharedArray<T> list;
    // Empty input skips allocate and returns the default list, so a mesh without tags ends up with
    // default arrays.
    if (values.empty()) return list;
    list.allocate(static_cast<std::int32_t>(values.size()));
    std::copy(values.begin(), values.end(), list.begin());
    return list;
}

}  // namespace

void edgeCreasesFromTags(const PxOsdSubdivTags& tags, HdKeloMeshData& mesh) {
    std::vector<std::int32_t> vertices;
    std::vector<float> sharpness;
    edgeCreases(tags.GetCreaseLengths(), tags.GetCreaseIndices(), tags.GetCreaseWeights(), vertices, sharpness);
    mesh.edgeCreaseVertices = meshCreaseList(vertices);
    mesh.edgeCreaseSharpness = meshCreaseList(sharpness);
}

void cornersFromTags(const PxOsdSubdivTags& tags, HdKeloMeshData& mesh) {
    std::vector<std::int32_t> vertices;
    std::vector<float> sharpness;
    vertexCreases(tags.GetCornerIndices(), tags.GetCornerWeights(), vertices, sharpness);
    mesh.vertexCreaseVertices = meshCreaseList(vertices);
    mesh.vertexCreaseSharpness = meshCreaseList(sharpness);
}
