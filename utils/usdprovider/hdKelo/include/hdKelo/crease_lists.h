// A mesh's creases and sharp corners as the renderer's mesh takes them
// (edge_creases_* and vertex_creases_*), read alike by both USD paths.
#pragma once

#include "pxr/base/vt/types.h"

#include <cstdint>
#include <vector>

// Each crease of `lengths` vertices (from `indices`) becomes its edges, two
// vertices and a sharpness each, sharp by the crease's weight (one weight
// per crease) or by their own (one per edge). A crease shorter than two
// vertices, indices not adding up to the lengths or another number of
// weights give none.
void edgeCreases(const PXR_NS::VtIntArray& lengths, const PXR_NS::VtIntArray& indices,
                 const PXR_NS::VtFloatArray& weights, std::vector<std::int32_t>& vertices,
                 std::vector<float>& sharpness);
// Sharp vertices (corners): one weight per vertex; lists of other lengths
// give none.
void vertexCreases(const PXR_NS::VtIntArray& indices, const PXR_NS::VtFloatArray& weights,
                   std::vector<std::int32_t>& vertices, std::vector<float>& sharpness);
