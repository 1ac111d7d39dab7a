/*
 * Converts USD values into the renderer's vectors, matrices, transforms and lists. The vtValueTo
 * functions test which type a VtValue holds, convert the match into `out` and return true; on
 * false `out` is left as it was. A single vector or 4x4 matrix may also come from one element of
 * an array, chosen by `index`. Array copies run through copyArray and matrix copies through
 * matrixRows, so the rules for length, leading slot and row order each sit in one place.
 */
#include "hdKelo/exporter/plugin_values.h"

#include "hdKelo/converters.h"

#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE
using HdKelo::vtArrayElement;

namespace {

// The value as a `T`, or as the chosen element of an array of `T`.
template <class T>
const T* heldOrElement(const VtValue& value, int index) {
    // The pointer refers into the storage of `value`, so it is good only while `value` lives
    // unchanged.
    if (value.IsHolding<T>()) return &value.UncheckedGet<T>();
    if (value.IsHolding<VtArray<T>>()) return vtArrayElement(value.UncheckedGet<VtArray<T>>(), index);
    return nullptr;
}

// Array elements only, for callers that handle a lone `T` separately or must refuse it.
template <class T>
const T* arrayElement(const VtValue& value, int index) {
    return value.IsHolding<VtArray<T>>() ? vtArrayElement(value.UncheckedGet<VtArray<T>>(), index) : nullptr;
}

// Drops a fourth component without dividing by it: (2, 4, 6, 2) gives (2, 4, 6).
template <class V>
KUtils::Vector firstThree(const V& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

template <class V>
KUtils::Vector firstTwo(const V& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), 0.0f};
}

// A zero-length vector is returned as it is, which avoids a division by zero.
KUtils::Vector unit(const KUtils::Vector& v) {
    const float size = KUtils::length(v);
    return size > 0.0f ? v / size : v;
}

// Copies the upper-left 3x3 part row by row. Flag value 2 scales each row to unit length, then
// flag value 1 swaps the second and third. With both set, rows (2,0,0), (0,3,0), (0,0,4) become
// (1,0,0), (0,0,1), (0,1,0).
template <class M>
void matrixRows(KUtils::Matrix& out, const M& matrix, int flags) {
    const auto row = [&](std::size_t r) {
        return KUtils::Vector{static_cast<float>(matrix[r][0]), static_cast<float>(matrix[r][1]),
                              static_cast<float>(matrix[r][2])};
    };
    out = {row(0), row(1), row(2)};
    if (flags & 2) out = {unit(out.c0), unit(out.c1), unit(out.c2)};
    if (flags & 1) std::swap(out.c1, out.c2);
}

KUtils::Transform transformOf(const GfMatrix4d& matrix) {
    KUtils::Transform out;
    gfMatrixToKeloTransform(out.m, matrix, 0);
    // USD keeps the translation in the fourth row, which matrixRows does not read, so it is copied
    // here.
    out.offset = firstThree(matrix[3]);
    return out;
}

// A list of `source`'s length (one longer with the leading slot) whose
// elements come from `convert`, starting after the slot.
template <class List, class Array, class Convert>
void copyArray(const Array& source, List& out, bool leadingSlot, Convert&& convert) {
    // Releasing first means that an empty source without a slot leaves an empty list, not the old
    // contents.
    out.release();
    // With the slot, source {a, b} gives a list of three with a at 1 and b at 2. Element 0 is not
    // written here, so filling it is up to the caller. An empty source still yields the
    // one-element list.
    const std::size_t first = leadingSlot ? 1 : 0;
    const std::size_t count = source.size() + first;
    if (count == 0) return;
    out.allocate(static_cast<std::int32_t>(count));
    for (std::size_t i = 0; i < source.size(); ++i) out[static_cast<std::int32_t>(i + first)] = convert(source[i]);
}

// Tries the array types in order and copies the first one held.
template <class List, class... Ts, class Copy>
bool copyFirstHeld(const VtValue& value, List& out, Copy&& copy) {
    // The fold over || stops at the first held type. The comma makes the copy count as a match
    // whatever it copied, so a held but empty array answers true with an empty list.
    return ((value.IsHolding<VtArray<Ts>>() && (copy(value.UncheckedGet<VtArray<Ts>>(), out), true)) || ...);
}

// Picks the copy function by overload, so copyFirstHeld can take one callable for all its array
// types.
struct VectorCopy {
    void operator()(const VtArray<GfVec2f>& a, Kelo::KUtils::VectorRefList& o) const { copyVec2fArrayToVectorList(a, o, false); }
    void operator()(const VtArray<GfVec2d>& a, Kelo::KUtils::VectorRefList& o) const { copyVec2dArrayToVectorList(a, o, false); }
    void operator()(const VtArray<GfVec3f>& a, Kelo::KUtils::VectorRefList& o) const { copyVec3fArrayToVectorList(a, o, false); }
    void operator()(const VtArray<GfVec3d>& a, Kelo::KUtils::VectorRefList& o) const { copyVec3dArrayToVectorList(a, o, false); }
    void operator()(const VtArray<GfVec4f>& a, Kelo::KUtils::VectorRefList& o) const { copyVec4fArrayToVectorList(a, o, false); }
    void operator()(const VtArray<GfVec4d>& a, Kelo::KUtils::VectorRefList& o) const { copyVec4dArrayToVectorList(a, o, false); }
    void operator()(const VtArray<float>& a, Kelo::KUtils::VectorRefList& o) const { copyFloatArrayToVectorList(a, o, false); }
    void operator()(const VtArray<double>& a, Kelo::KUtils::VectorRefList& o) const { copyDoubleArrayToVectorList(a, o, false); }
    void operator()(const VtArray<int>& a, Kelo::KUtils::VectorRefList& o) const { copyIntArrayToVectorList(a, o, false); }
};

// A colour list shares the 12-byte element layout of a vector list.
Kelo::KUtils::ColorRefList asColors(const Kelo::KUtils::VectorRefList& vectors) {
    Kelo::KUtils::ColorRefList colors;
    colors.allocate(vectors.count());
    for (std::int32_t i = 0; i < vectors.count(); ++i) colors[i] = {vectors[i].x, vectors[i].y, vectors[i].z};
    return colors;
}

}  // namespace

void gfMatrix3dToKeloMatrix(KUtils::Matrix& out, const GfMatrix3d& matrix, int flags) { matrixRows(out, matrix, flags); }

// Despite its name it fills only the 3x3 part; transformOf adds the translation.
void gfMatrixToKeloTransform(KUtils::Matrix& out, const GfMatrix4d& matrix, int flags) {
    matrixRows(out, matrix, flags);
}

void gfMatrix3fToKeloMatrix(KUtils::Matrix& out, const GfMatrix3f& matrix, int flags) { matrixRows(out, matrix, flags); }

void gfMatrix4fToKeloMatrix(KUtils::Matrix& out, const GfMatrix4f& matrix, int flags) { matrixRows(out, matrix, flags); }

// Two-component vectors get z = 0 and four-component ones lose their last value. `index` matters
// only for arrays, and when no element is found the tests run on to the final false.
bool vtValueToVector(const VtValue& value, KUtils::Vector& out, int index, int) {
    if (value.IsHolding<GfVec3f>()) out = firstThree(value.UncheckedGet<GfVec3f>());
    else if (value.IsHolding<GfVec3d>()) out = firstThree(value.UncheckedGet<GfVec3d>());
    else if (value.IsHolding<GfVec2f>()) out = firstTwo(value.UncheckedGet<GfVec2f>());
    else if (value.IsHolding<GfVec2d>()) out = firstTwo(value.UncheckedGet<GfVec2d>());
    else if (const auto* v3f = arrayElement<GfVec3f>(value, index)) out = firstThree(*v3f);
    else if (const auto* v3d = arrayElement<GfVec3d>(value, index)) out = firstThree(*v3d);
    else if (const auto* v4f = heldOrElement<GfVec4f>(value, index)) out = firstThree(*v4f);
    else if (const auto* v4d = heldOrElement<GfVec4d>(value, index)) out = firstThree(*v4d);
    else return false;
    return true;
}

bool vtValueToMatrix(const VtValue& value, KUtils::Matrix& out, int index, int) {
    if (value.IsHolding<VtArray<float>>()) {
        const auto& floats = value.UncheckedGet<VtArray<float>>();
        // Twelve floats are three rows and an offset. A matrix takes floats 0 to 8 and ignores 9
        // to 11; other lengths are refused, even a bare nine.
        if (floats.size() != 12) return false;
        out = {{floats[0], floats[1], floats[2]}, {floats[3], floats[4], floats[5]}, {floats[6], floats[7], floats[8]}};
    } else if (value.IsHolding<GfMatrix3d>()) {
        gfMatrix3dToKeloMatrix(out, value.UncheckedGet<GfMatrix3d>(), 0);
    } else if (value.IsHolding<GfMatrix3f>()) {
        gfMatrix3fToKeloMatrix(out, value.UncheckedGet<GfMatrix3f>(), 0);
    } else if (const auto* m4d = heldOrElement<GfMatrix4d>(value, index)) {
        gfMatrixToKeloTransform(out, *m4d, 0);
    } else if (const auto* m4f = heldOrElement<GfMatrix4f>(value, index)) {
        gfMatrix4fToKeloMatrix(out, *m4f, 0);
    } else {
        return false;
    }
    return true;
}

bool vtValueToTransform(const VtValue& value, KUtils::Transform& out, int index, int) {
    if (value.IsHolding<VtArray<float>>()) {
        const auto& f = value.UncheckedGet<VtArray<float>>();
        if (f.size() != 12) return false;
        // The last three floats are the offset: {1,0,0, 0,1,0, 0,0,1, 5,6,7} is an unrotated
        // transform moved by (5, 6, 7).
        out = {{{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}}, {f[9], f[10], f[11]}};
        return true;
    }
    if (const GfMatrix4d* matrix = heldOrElement<GfMatrix4d>(value, index)) {
        out = transformOf(*matrix);
        return true;
    }
    // A single float matrix is a matrix, never a transform.
    const GfMatrix4f* matrix = arrayElement<GfMatrix4f>(value, index);
    if (!matrix) return false;
    // The same steps as transformOf, which accepts only double matrices.
    gfMatrix4fToKeloMatrix(out.m, *matrix, 0);
    out.offset = firstThree((*matrix)[3]);
    return true;
}

// Four-component arrays are refused here, though VectorCopy has overloads for them; those serve
// the colour list. Plain numbers fill all three components, so floats {2, 3} become (2,2,2) and
// (3,3,3).
bool vtValueToVectorList(const VtValue& value, Kelo::KUtils::VectorRefList& out, int, int) {
    return copyFirstHeld<Kelo::KUtils::VectorRefList, GfVec2f, GfVec2d, GfVec3f, GfVec3d, float, double, int>(
        value, out, VectorCopy{});
}

bool vtValueToColorList(const VtValue& value, Kelo::KUtils::ColorRefList& out, int, int) {
    // Goes by way of a vector list because the copy functions fill those; a fourth colour
    // component is dropped on the way.
    Kelo::KUtils::VectorRefList vectors;
    if (!copyFirstHeld<Kelo::KUtils::VectorRefList, GfVec3f, GfVec3d, GfVec4f, GfVec4d>(value, vectors, VectorCopy{}))
        return false;
    // An empty source array ends with an empty `out` and true, so a caller that must not write an
    // empty list has to check the count.
    out.release();
    if (vectors.count()) out = asColors(vectors);
    return true;
}

void copyIntArrayToIntList(const VtArray<int>& in, Kelo::KUtils::IntRefList& out, bool slot) {
    copyArray(in, out, slot, [](int v) { return static_cast<std::int32_t>(v); });
}
void copyBoolArrayToIntList(const VtArray<bool>& in, Kelo::KUtils::IntRefList& out, bool slot) {
    copyArray(in, out, slot, [](bool v) { return v ? 1 : 0; });
}
void copyFloatArrayToFloatList(const VtArray<float>& in, Kelo::KUtils::FloatRefList& out, bool slot) {
    copyArray(in, out, slot, [](float v) { return v; });
}
void copyDoubleArrayToFloatList(const VtArray<double>& in, Kelo::KUtils::FloatRefList& out, bool slot) {
    copyArray(in, out, slot, [](double v) { return static_cast<float>(v); });
}
void copyStringArrayToStringList(const VtArray<std::string>& in, Kelo::KUtils::StringRefList& out, bool slot) {
    copyArray(in, out, slot, [](const std::string& v) { return KUtils::CharString(v.c_str()); });
}
void copyTokenArrayToStringList(const VtArray<TfToken>& in, Kelo::KUtils::StringRefList& out, bool slot) {
    copyArray(in, out, slot, [](const TfToken& v) { return KUtils::CharString(v.GetText()); });
}
void copyVec3fArrayToVectorList(const VtArray<GfVec3f>& in, Kelo::KUtils::VectorRefList& out, bool slot) {
    copyArray(in, out, slot, [](const GfVec3f& v) { return firstThree(v); });
}
void copyVec3dArrayToVectorList(const VtArray<GfVec3d>& in, Kelo::KUtils::VectorRefList& out, bool slot) {
    copyArray(in, out, slot, [](const GfVec3d& v) { return firstThree(v); });
}
void copyVec4fArrayToVectorList(const VtArray<GfVec4f>& in, Kelo::KUtils::VectorRefList& out, bool slot) {
    copyArray(in, out, slot, [](const GfVec4f& v) { return firstThree(v); });
}
void copyVec4dArrayToVectorList(const VtArray<GfVec4d>& in, Kelo::KUtils::VectorRefList& out, bool slot) {
    copyArray(in, out, slot, [](const GfVec4d& v) { return firstThree(v); });
}
void copyVec2fArrayToVectorList(const VtArray<GfVec2f>& in, Kelo::KUtils::VectorRefList& out, bool slot) {
    copyArray(in, out, slot, [](const GfVec2f& v) { return firstTwo(v); });
}
void copyVec2dArrayToVectorList(const VtArray<GfVec2d>& in, Kelo::KUtils::VectorRefList& out, bool slot) {
    copyArray(in, out, slot, [](const GfVec2d& v) { return firstTwo(v); });
}
// Ints beyond 2^24 in size may be rounded, since a float cannot hold each of them exactly.
void copyIntArrayToVectorList(const VtArray<int>& in, Kelo::KUtils::VectorRefList& out, bool slot) {
    copyArray(in, out, slot, [](int v) {
        const auto f = static_cast<float>(v);
        return KUtils::Vector{f, f, f};
    });
}
void copyFloatArrayToVectorList(const VtArray<float>& in, Kelo::KUtils::VectorRefList& out, bool slot) {
    copyArray(in, out, slot, [](float v) { return KUtils::Vector{v, v, v}; });
}
void copyDoubleArrayToVectorList(const VtArray<double>& in, Kelo::KUtils::VectorRefList& out, bool slot) {
    copyArray(in, out, slot, [](double v) {
        const auto f = static_cast<float>(v);
        return KUtils::Vector{f, f, f};
    });
}
