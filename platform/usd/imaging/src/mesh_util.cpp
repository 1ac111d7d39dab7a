#include "pxr/imaging/hd/meshUtil.h"

#include "pxr/base/tf/diagnostic.h"

PXR_NAMESPACE_OPEN_SCOPE

void HdMeshUtil::ComputeTriangleIndices(VtArray<GfVec3i>* indices, VtIntArray* primitiveParams) const {
    indices->clear();
    primitiveParams->clear();
    const VtIntArray& vertices = _topology->faceVertexIndices;
    bool invalid = false;
    _ForEachTriangle([&](int base, int a, int b, int c, int face, int flag) {
        const int corners[] = {base + a, base + b, base + c};
        GfVec3i triangle;
        for (int k = 0; k < 3; ++k) {
            // A face running past the index list is a broken topology: its
            // triangle is degenerate rather than read out of bounds.
            if (std::size_t(corners[k]) >= vertices.size()) {
                invalid = true;
                triangle[k] = 0;
            } else {
                triangle[k] = vertices[std::size_t(corners[k])];
            }
        }
        indices->push_back(triangle);
        primitiveParams->push_back(EncodeCoarseFaceParam(face, flag));
    });
    if (invalid) TF_WARN("Mesh %s has fewer face-vertex indices than its faces need", _id.GetText());
}

PXR_NAMESPACE_CLOSE_SCOPE
