/*
 * Generates deterministic meshes and checks results for the simplifier tests. The sphere and grid
 * builders add vertices first and then faces that refer to them by computed index, with one
 * consistent winding over the surface. The checkers that return text report the first problem they
 * meet and give an empty string on success, so a test can compare with "" and print the reason
 * when it fails.
 */
#include "test_meshes.h"

#include <cmath>
#include <cstring>
#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace KUtils::TestMeshes {

namespace {

template <class T>
bool sameBytes(const Table<T>& a, const Table<T>& b) {
  // Comparing bytes lets a NaN match itself when its bits are unchanged, which == would not. The
  // count test keeps null data pointers of empty tables away from memcmp.
  return a.count() == b.count() &&
         (a.count() == 0 || std::memcmp(a.data(), b.data(), sizeof(T) * static_cast<size_t>(a.count())) == 0);
}

// The vector must not have zero length, as the division has no guard.
Vector unit(const Vector& v) { return v / length(v); }

void addTriangle(SimplifierMesh& mesh, int32_t a, int32_t b, int32_t c) {
  mesh.addFace({a, b, c}, nullptr, nullptr, 0);
}

}  // namespace

SimplifierMesh icosphere(int subdivisions) {
  // The golden ratio, about 1.618, places the twelve points below at the corners of a regular
  // icosahedron.
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  std::vector<Vector> points = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (Vector& p : points) p = unit(p);
  std::vector<IndexTriple> faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                    {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                    {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                    {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  for (int level = 0; level < subdivisions; ++level) {
    // Starts afresh at each level. Two faces that share an edge look up the same entry and get one
    // common midpoint, which keeps the surface closed.
    std::map<std::pair<int32_t, int32_t>, int32_t> middles;
    const auto middle = [&](int32_t a, int32_t b) {
      // Sorting the pair makes edge (a, b) equal to (b, a), since neighbouring faces run along it
      // in opposite directions.
      const auto key = std::minmax(a, b);
      // The size before the push is the index the new point will get. If the edge is already
      // known, try_emplace leaves its entry alone and the stored index is returned.
      const auto [found, added] = middles.try_emplace(key, static_cast<int32_t>(points.size()));
      if (added) points.push_back(unit(points[static_cast<size_t>(a)] + points[static_cast<size_t>(b)]));
      return found->second;
    };
    std::vector<IndexTriple> finer;
    for (const IndexTriple& f : faces) {
      const int32_t ab = middle(f[0], f[1]);
      const int32_t bc = middle(f[1], f[2]);
      const int32_t ca = middle(f[2], f[0]);
      // Three corner triangles and the middle one, all wound like the parent. Each level
      // multiplies the faces by four: 20, 80, 320.
      finer.insert(finer.end(), {{f[0], ab, ca}, {f[1], bc, ab}, {f[2], ca, bc}, {ab, bc, ca}});
    }
    faces = std::move(finer);
  }
  SimplifierMesh mesh;
  for (const Vector& p : points) mesh.addVertex(p);
  for (const IndexTriple& f : faces) addTriangle(mesh, f[0], f[1], f[2]);
  return mesh;
}

// Needs m of at least 2, so that one ring exists between the poles. There are 2 + (m - 1) * 2m
// vertices; m = 30 gives 1742.
SimplifierMesh noisySphere(int32_t m, float noise, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> offset(-noise, noise);
  const int32_t segments = 2 * m;
  const double pi = std::acos(-1.0);
  SimplifierMesh mesh;
  const auto point = [&](double theta, double phi) {
    // Every vertex draws one random number, so the order in which vertices are added is part of
    // what the seed determines.
    const auto radius = static_cast<double>(1.0f + offset(random));
    return Vector{static_cast<float>(radius * std::sin(theta) * std::cos(phi)),
                  static_cast<float>(radius * std::sin(theta) * std::sin(phi)),
                  static_cast<float>(radius * std::cos(theta))};
  };
  const int32_t north = mesh.addVertex(point(0.0, 0.0));
  for (int32_t ring = 1; ring < m; ++ring) {
    for (int32_t s = 0; s < segments; ++s) mesh.addVertex(point(pi * ring / m, 2.0 * pi * s / segments));
  }
  const int32_t south = mesh.addVertex(point(pi, 0.0));
  // Index 0 is the north pole, hence the leading 1. The modulo closes the ring: with 60 segments,
  // at(1, 60) is 1 again, and at(2, 0) is 61.
  const auto at = [&](int32_t ring, int32_t s) { return 1 + (ring - 1) * segments + s % segments; };
  for (int32_t s = 0; s < segments; ++s) {
    addTriangle(mesh, north, at(1, s), at(1, s + 1));
    // The ring corners are swapped compared with the north cap so that these faces also point
    // outwards.
    addTriangle(mesh, south, at(m - 1, s + 1), at(m - 1, s));
    for (int32_t ring = 1; ring + 1 < m; ++ring) {
      addTriangle(mesh, at(ring, s), at(ring + 1, s), at(ring + 1, s + 1));
      addTriangle(mesh, at(ring, s), at(ring + 1, s + 1), at(ring, s + 1));
    }
  }
  return mesh;
}

// Makes (n + 1) * (n + 1) vertices in the z = 0 plane and 2 * n * n faces, each cell being split
// along the diagonal from (x, y) to (x + 1, y + 1).
SimplifierMesh flatGrid(int32_t n) {
  SimplifierMesh mesh;
  for (int32_t y = 0; y <= n; ++y) {
    for (int32_t x = 0; x <= n; ++x) mesh.addVertex({static_cast<float>(x), static_cast<float>(y), 0.0f});
  }
  const auto at = [n](int32_t x, int32_t y) { return x + (n + 1) * y; };
  for (int32_t y = 0; y < n; ++y) {
    for (int32_t x = 0; x < n; ++x) {
      addTriangle(mesh, at(x, y), at(x + 1, y), at(x + 1, y + 1));
      addTriangle(mesh, at(x, y), at(x + 1, y + 1), at(x, y + 1));
    }
  }
  return mesh;
}

std::string checkTopology(const SimplifierMesh& mesh) {
  std::vector<bool> used(static_cast<size_t>(mesh.vertexCount()), false);
  for (int32_t f = 0; f < mesh.faceCount(); ++f) {
    const IndexTriple& v = mesh.triangles[f].vertices;
    for (const int32_t corner : v) {
      // The range test has to come before the corner is used as an index into used.
      if (corner < 0 || corner >= mesh.vertexCount()) return "face " + std::to_string(f) + " has an invalid corner";
      used[static_cast<size_t>(corner)] = true;
    }
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) return "face " + std::to_string(f) + " repeats a corner";
  }
  for (size_t i = 0; i < used.size(); ++i) {
    // Vertices without any face count as an error, so a mesh with points but no triangles fails at
    // vertex 0.
    if (!used[i]) return "vertex " + std::to_string(i) + " is unused";
  }
  return {};
}

bool sameMesh(const SimplifierMesh& a, const SimplifierMesh& b) {
  return sameBytes(a.positions, b.positions) && sameBytes(a.channel1Values, b.channel1Values) &&
         sameBytes(a.channel1Triangles, b.channel1Triangles) && sameBytes(a.channel2Values, b.channel2Values) &&
         sameBytes(a.channel2Triangles, b.channel2Triangles) && sameBytes(a.triangles, b.triangles) &&
         sameBytes(a.triangleValues1, b.triangleValues1) && sameBytes(a.triangleValues2, b.triangleValues2);
}

// Walks the corners in order and keeps next as the lowest index not yet seen. For {0, 1, 0}, {2,
// 1, 0} it goes 1, 2, 2, 3, 3, 3, which passes with three values; {0, 2, 1} fails at 2, because 1
// has not appeared yet.
std::string checkFirstUseOrder(const Table<Vector>& values, const Table<IndexTriple>& indices) {
  int32_t next = 0;
  for (const IndexTriple& triple : indices) {
    for (const int32_t index : triple) {
      if (index > next) return "index " + std::to_string(index) + " comes before " + std::to_string(next);
      next = std::max(next, index + 1);
    }
  }
  // No index was skipped on the way, so next equals the number of values in use, and a longer
  // table has unused ones at its end.
  if (next != values.count()) return std::to_string(values.count() - next) + " values unused";
  return {};
}

}  // namespace KUtils::TestMeshes
