#include "pxr/imaging/hd/meshUtil.h"

#include "pxr/base/tf/diagnostic.h"
#include "value_types.h"

#include <type_traits>

PXR_NAMESPACE_OPEN_SCOPE

void HdMeshUtil::ComputeTriangleIndices(VtArray<GfVec3i>* indices, VtIntArray* primitiveParams) const {
    indices->clear();
    primitiveParams->clear();
    const VtIntArray& vertices = _topology->faceVertexIndices;
    bool invalid = false;
    const bool counted = _ForEachTriangle([&](int base, int a, int b, int c, int face, int flag) {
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
    if (!counted) TF_WARN("Mesh %s has a face-vertex count out of range", _id.GetText());
    if (invalid) TF_WARN("Mesh %s has fewer face-vertex indices than its faces need", _id.GetText());
}

bool HdMeshUtil::ComputeTriangulatedFaceVaryingPrimvar(const void* source, int numElements, HdType dataType,
                                                       VtValue* triangulated) const {
    if (!source || !triangulated) return false;
    // The values are read through a bare pointer: every corner a triangle
    // reads must lie within them.
    int last = -1;
    if (!_ForEachTriangle(
            [&](int base, int, int b, int c, int, int) { last = std::max({last, base, base + b, base + c}); })) {
        TF_WARN("Mesh %s has a face-vertex count out of range", _id.GetText());
        return false;
    }
    if (last >= numElements) {
        TF_WARN("Mesh %s has %d face-varying values where its faces need %d", _id.GetText(), numElements, last + 1);
        return false;
    }
    // Only real-valued scalars and vectors interpolate over a face.
    const bool known = HdVisitValueTypes([&]<class T>() {
        constexpr bool real = std::is_same_v<T, float> || std::is_same_v<T, GfVec2f> || std::is_same_v<T, GfVec3f> ||
                              std::is_same_v<T, GfVec4f> || std::is_same_v<T, double> ||
                              std::is_same_v<T, GfVec2d> || std::is_same_v<T, GfVec3d> || std::is_same_v<T, GfVec4d>;
        if (!real || kHdTypeOfValue<T> != dataType) return false;
        const T* values = static_cast<const T*>(source);
        VtArray<T> out;
        _ForEachTriangle([&](int base, int a, int b, int c, int, int) {
            for (const int corner : {a, b, c}) out.push_back(values[base + corner]);
        });
        *triangulated = VtValue(std::move(out));
        return true;
    });
    if (!known) TF_CODING_ERROR("Face-varying values of type %d cannot be triangulated", int(dataType));
    return known;
}

PXR_NAMESPACE_CLOSE_SCOPE
