#include "hdKelo/mesh_data.h"

#include <numeric>

PXR_NAMESPACE_USING_DIRECTIVE

void edgeCreasesFromTags(const PxOsdSubdivTags& tags, HdKeloMeshData& mesh) {
    mesh.edgeCreaseVertices = {};
    mesh.edgeCreaseSharpness = {};
    const VtIntArray& lengths = tags.GetCreaseLengths();
    const VtIntArray& indices = tags.GetCreaseIndices();
    const VtFloatArray& weights = tags.GetCreaseWeights();
    std::size_t corners = 0;
    for (const int length : lengths) {
        if (length < 2) return;
        corners += static_cast<std::size_t>(length);
    }
    if (lengths.empty() || corners != indices.size()) return;
    const std::size_t edges = corners - lengths.size();
    const bool perCrease = weights.size() == lengths.size();
    // A weight list of neither length would be read past its end.
    if (!perCrease && weights.size() != edges) return;

    mesh.edgeCreaseVertices.allocate(static_cast<std::int32_t>(2 * edges));
    mesh.edgeCreaseSharpness.allocate(static_cast<std::int32_t>(edges));
    std::size_t start = 0, edge = 0;
    for (std::size_t crease = 0; crease < lengths.size(); ++crease) {
        const auto length = static_cast<std::size_t>(lengths[crease]);
        for (std::size_t k = 0; k + 1 < length; ++k, ++edge) {
            mesh.edgeCreaseVertices[static_cast<std::int32_t>(2 * edge)] = indices[start + k];
            mesh.edgeCreaseVertices[static_cast<std::int32_t>(2 * edge + 1)] = indices[start + k + 1];
            mesh.edgeCreaseSharpness[static_cast<std::int32_t>(edge)] = weights[perCrease ? crease : edge];
        }
        start += length;
    }
}
