/*
 * Unpacks crease runs and corner weights into flat vertex and sharpness lists, leaving both lists
 * empty when the input sizes do not agree.
 */
#include "hdKelo/crease_lists.h"

#include "pxr/base/vt/array.h"

PXR_NAMESPACE_USING_DIRECTIVE

void edgeCreases(const VtIntArray& lengths, const VtIntArray& indices, const VtFloatArray& weights,
                 std::vector<std::int32_t>& vertices, std::vector<float>& sharpness) {
    vertices.clear();
    sharpness.clear();
    std::size_t corners = 0;
    for (const int length : lengths) {
        // Nothing is written before the checks are done, so this return leaves both lists empty.
        if (length < 2) return;
        corners += static_cast<std::size_t>(length);
    }
    if (lengths.empty() || corners != indices.size()) return;
    // A run of n points has n - 1 edges: lengths {3, 2} over five indices give 5 - 2 = 3 edges.
    const std::size_t edges = corners - lengths.size();
    // When every run has two points both readings fit, and they pick the same weight as crease
    // equals edge.
    const bool perCrease = weights.size() == lengths.size();
    // A weight list of neither length would be read past its end.
    if (!perCrease && weights.size() != edges) return;

    vertices.resize(2 * edges);
    sharpness.resize(edges);
    std::size_t start = 0, edge = 0;
    for (std::size_t crease = 0; crease < lengths.size(); ++crease) {
        const auto length = static_cast<std::size_t>(lengths[crease]);
        for (std::size_t k = 0; k + 1 < length; ++k, ++edge) {
            vertices[2 * edge] = indices[start + k];
            vertices[2 * edge + 1] = indices[start + k + 1];
            sharpness[edge] = weights[perCrease ? crease : edge];
        }
        start += length;
    }
}

void vertexCreases(const VtIntArray& indices, const VtFloatArray& weights, std::vector<std::int32_t>& vertices,
                   std::vector<float>& sharpness) {
    vertices.clear();
    sharpness.clear();
    if (indices.empty() || indices.size() != weights.size()) return;
    vertices.assign(indices.begin(), indices.end());
    sharpness.assign(weights.begin(), weights.end());
}
