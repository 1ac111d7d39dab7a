/*
 * Turns a mesh's polygon faces into triangles, both as vertex indices and as face-varying values
 * copied out per corner. Both methods take their triangles from _ForEachTriangle, which hands a
 * callback the face's base, three corner offsets, the face and a flag. A false result from it
 * means the face-vertex counts do not fit the number of elements given.
 */
#include "pxr/imaging/hd/meshUtil.h"

#include "pxr/base/tf/diagnostic.h"
#include "value_types.h"

#include <algorithm>
#include <climits>
#include <type_traits>

PXR_NAMESPACE_OPEN_SCOPE

void HdMeshUtil::ComputeTriangleIndices(VtArray<GfVec3i>* indices, VtIntArray* primitiveParams) const {
    indices->clear();
    primitiveParams->clear();
    const VtIntArray& vertices = _topology->faceVertexIndices;
    // The walk counts in int, so a longer index array is cut to INT_MAX instead of wrapping in the
    // conversion.
    const bool counted = _ForEachTriangle(int(std::min<std::size_t>(vertices.size(), INT_MAX)),
                                          [&](int base, int a, int b, int c, int face, int flag) {
        // Corner offsets count from the face's base: base 4 with corners 0, 2 and 3 reads entries
        // 4, 6 and 7. Both arrays grow together, so entry i of primitiveParams describes triangle
        // i.
        indices->push_back(GfVec3i(vertices[std::size_t(base + a)], vertices[std::size_t(base + b)],
                                   vertices[std::size_t(base + c)]));
        primitiveParams->push_back(EncodeCoarseFaceParam(face, flag));
    });
    if (!counted)
        TF_WARN("Mesh %s has face-vertex counts that its %zu face-vertex indices do not hold", _id.GetText(),
                vertices.size());
}

bool HdMeshUtil::ComputeTriangulatedFaceVaryingPrimvar(const void* source, int numElements, HdType dataType,
                                                       VtValue* triangulated) const {
    if (!source || !triangulated) return false;
    // The values are read through a bare pointer: every corner a triangle
    // reads must lie within them.
    if (!_ForEachTriangle(std::max(numElements, 0), [](int, int, int, int, int, int) {})) {
        TF_WARN("Mesh %s has face-vertex counts that its %d face-varying values do not hold", _id.GetText(),
                numElements);
        return false;
    }
    // Only real-valued scalars and vectors interpolate over a face.
    const bool known = HdVisitValueTypes([&]<class T>() {
        constexpr bool real = std::is_same_v<T, float> || std::is_same_v<T, GfVec2f> || std::is_same_v<T, GfVec3f> ||
                              std::is_same_v<T, GfVec4f> || std::is_same_v<T, double> ||
                              std::is_same_v<T, GfVec2d> || std::is_same_v<T, GfVec3d> || std::is_same_v<T, GfVec4d>;
        // *triangulated is written only for the T that matches dataType, so a failed call leaves
        // it as it was.
        if (!real || kHdTypeOfValue<T> != dataType) return false;
        const T* values = static_cast<const T*>(source);
        VtArray<T> out;
        _ForEachTriangle(numElements, [&](int base, int a, int b, int c, int, int) {
            // Corners are not shared between triangles: two triangles give six values.
            for (const int corner : {a, b, c}) out.push_back(values[base + corner]);
        });
        *triangulated = VtValue(std::move(out));
        return true;
    });
    if (!known) TF_CODING_ERROR("Face-varying values of type %d cannot be triangulated", int(dataType));
    return known;
}

PXR_NAMESPACE_CLOSE_SCOPE
