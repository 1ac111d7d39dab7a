#pragma once
// Polygons fanned into triangles around their last corner, and the
// tables that turn per-polygon data into per-triangle data.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace KUtils {

// Counts read from archives are accepted within 1 to this.
inline constexpr int64_t kMaxAbcCount = 2147483646;

using AbcTriangle = std::array<int32_t, 3>;

// Each polygon of n ≥ 3 corners c0 … c(n−1) gives (c(n−1), c(n−1−j),
// c(n−2−j)) for j = 1 … n − 2 (a quad: (c3, c2, c1), (c3, c1, c0)). Without
// face indices the running corner numbers are used, and `indexCount` is the
// number of values they may name. False (the table emptied) when the face
// counts are missing, a count is negative or above 2147483646, or the
// corners run past the indices (or the values): a file's counts are
// believed only as far as its samples hold, before anything is allocated.
bool triangulate(const int32_t* faceIndices, uint64_t indexCount, const std::vector<int32_t>* faceCounts,
                 std::vector<AbcTriangle>& triangles);

// One (0, 0, 0) per fan triangle; emptied unless `expected` triangles.
std::vector<AbcTriangle> appendConstantTriangles(const std::vector<int32_t>& faceCounts, uint32_t expected);
// (i, i, i) for the triangles of polygon i; emptied unless `expected`.
std::vector<AbcTriangle> appendUniformTriangles(const std::vector<int32_t>& faceCounts, uint32_t expected);
// Per polygon the number of triangles before it, -1 for polygons below 3.
std::vector<int32_t> firstTriangleOfFace(const std::vector<int32_t>& faceCounts);
// Per triangle the value of its polygon (its index when `values` is
// empty); nothing when there are values but fewer than polygons, or when
// the total differs from `expected`.
std::vector<int32_t> expandFaceValues(const std::vector<int32_t>& values, const std::vector<int32_t>& faceCounts,
                                      uint32_t expected);

}  // namespace KUtils
