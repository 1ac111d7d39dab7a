// Fan triangulation of Alembic polygons and the per-triangle tables.
#include "alembic/alembic_triangles.h"

namespace KUtils {
namespace {

// Turns per-polygon corner counts into a fan triangle list and into tables with one entry per fan
// triangle. A polygon of n corners yields n − 2 triangles and none below three corners. The
// triangle list and the tables are filled polygon by polygon in the same order, so entry t of a
// table belongs to triangle t. The expected count passed to the table builders guards that match:
// a table of another length comes back empty.
template <class Emit>
void eachFanTriangle(const std::vector<int32_t>& faceCounts, Emit emit) {
  for (size_t face = 0; face < faceCounts.size(); ++face)
    for (int32_t j = 1; j <= faceCounts[face] - 2; ++j) emit(static_cast<int32_t>(face));
}

std::vector<AbcTriangle> checked(std::vector<AbcTriangle> table, uint32_t expected) {
  if (table.size() != expected) table.clear();
  return table;
}

}  // namespace

bool triangulate(const int32_t* faceIndices, uint64_t indexCount, const std::vector<int32_t>* faceCounts,
                 std::vector<AbcTriangle>& triangles) {
  triangles.clear();
  if (!faceCounts || faceCounts->empty() || faceCounts->size() > static_cast<size_t>(kMaxAbcCount)) return false;
  uint64_t corner = 0;
  for (const int32_t count : *faceCounts) {
    // `corner` never passes `indexCount`, so the subtraction cannot wrap, whereas a sum of the two
    // counts could.
    if (count < 0 || static_cast<uint64_t>(count) > indexCount - corner) {
      triangles.clear();
      return false;
    }
    const auto at = [&](uint64_t i) {
      return faceIndices ? faceIndices[corner + i] : static_cast<int32_t>(corner + i);
    };
    // A triangle runs j = 1 only and yields corners 2, 1, 0, so the winding is reversed.
    for (int32_t j = 1; j <= count - 2; ++j)
      triangles.push_back({at(static_cast<uint64_t>(count - 1)), at(static_cast<uint64_t>(count - 1 - j)),
                           at(static_cast<uint64_t>(count - 2 - j))});
    corner += static_cast<uint64_t>(count);
  }
  return true;
}

std::vector<AbcTriangle> appendConstantTriangles(const std::vector<int32_t>& faceCounts, uint32_t expected) {
  std::vector<AbcTriangle> table;
  eachFanTriangle(faceCounts, [&](int32_t) { table.push_back({0, 0, 0}); });
  return checked(std::move(table), expected);
}

std::vector<AbcTriangle> appendUniformTriangles(const std::vector<int32_t>& faceCounts, uint32_t expected) {
  std::vector<AbcTriangle> table;
  eachFanTriangle(faceCounts, [&](int32_t face) { table.push_back({face, face, face}); });
  return checked(std::move(table), expected);
}

std::vector<int32_t> firstTriangleOfFace(const std::vector<int32_t>& faceCounts) {
  std::vector<int32_t> first;
  int32_t triangles = 0;
  for (const int32_t count : faceCounts) {
    // Counts 4, 2, 3 give 0, -1, 2: the quad adds two triangles, the two-corner polygon none.
    first.push_back(count >= 3 ? triangles : -1);
    if (count >= 3) triangles += count - 2;
  }
  return first;
}

std::vector<int32_t> expandFaceValues(const std::vector<int32_t>& values, const std::vector<int32_t>& faceCounts,
                                      uint32_t expected) {
  // Checked first because the lambda below indexes `values` by face without a range test.
  if (!values.empty() && values.size() < faceCounts.size()) return {};
  std::vector<int32_t> expanded;
  eachFanTriangle(faceCounts, [&](int32_t face) {
    expanded.push_back(values.empty() ? face : values[static_cast<size_t>(face)]);
  });
  if (expanded.size() != expected) expanded.clear();
  return expanded;
}

}  // namespace KUtils
