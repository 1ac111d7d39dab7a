/*
 * Builds procedural meshes as descriptions with one index list per attribute, which the
 * BLASWrapper methods at the end pass to addMeshGeometry, returning its result. The builders share
 * no state. Every stream carries three indices per triangle, and entry i of each list in a mesh
 * describes the same triangle corner, so a change to a loop or a winding has to reach all of that
 * mesh's lists and its triangle count.
 */
#include "kldx/accel/primitive_meshes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kldx/accel/blas_wrapper.h"

namespace kldx {

namespace {

MeshStream stream(MeshStreamKind kind, std::vector<KUtils::Vector> data, std::vector<int32_t> indices) {
  MeshStream s;
  s.kind = kind;
  s.data = std::move(data);
  s.indices = std::move(indices);
  return s;
}

MeshGeometryDesc named(const char* name, int32_t triangles) {
  MeshGeometryDesc desc;
  desc.name = name;
  desc.triangleCount = triangles;
  return desc;
}

}  // namespace

// `size` is the full edge length, centred on the origin. The position indices take the sides in
// the order -z, -y, +x, +y, -x, +z, and the normals are listed in that same order.
MeshGeometryDesc cubeGeometry(float size) {
  const float h = size * 0.5f;
  std::vector<int32_t> normals;
  // Six entries a side cover the corners of its two triangles: side 2 fills entries 12 to 17, the
  // +x triangles.
  for (int32_t side = 0; side < 6; ++side) normals.insert(normals.end(), 6, side);
  MeshGeometryDesc desc = named("cube", 12);
  desc.streams.push_back(stream(StreamPositions,
                                {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                                 {-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}},
                                {0, 1, 2, 0, 2, 3, 0, 5, 1, 0, 4, 5, 1, 6, 2, 1, 5, 6,
                                 2, 7, 3, 2, 6, 7, 3, 4, 0, 3, 7, 4, 4, 6, 5, 4, 7, 6}));
  desc.streams.push_back(
      stream(StreamNormals, {{0, 0, -1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, normals));
  return desc;
}

MeshGeometryDesc rectangleGeometry(float width, float height) {
  const float a = width * 0.5f, b = height * 0.5f;
  // Positions and UVs list the four corners in the same order, so one index list serves both.
  const std::vector<int32_t> triangles{0, 2, 1, 0, 3, 2};
  MeshGeometryDesc desc = named("rectangle", 2);
  desc.streams.push_back(stream(StreamPositions, {{-a, -b, 0}, {a, -b, 0}, {a, b, 0}, {-a, b, 0}}, triangles));
  desc.streams.push_back(stream(StreamNormals, {{0, 0, -1}}, std::vector<int32_t>(6, 0)));
  desc.streams.push_back(stream(StreamUVs, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, triangles));
  return desc;
}

MeshGeometryDesc sphereGeometry(float radius, int32_t segments) {
  // The count comes from scene files: bounded so the vertex and index counts
  // stay well inside int32_t and the tables inside memory.
  const int32_t n = std::clamp(segments, 3, kMaxSphereSegments);
  const auto unit = [n](int32_t ring, int32_t column) {
    const float lat = static_cast<float>(ring) / static_cast<float>(n) * std::numbers::pi_v<float> -
                      std::numbers::pi_v<float> / 2;
    const float lon = static_cast<float>(column) / static_cast<float>(n) * 2 * std::numbers::pi_v<float>;
    return KUtils::Vector{std::cos(lon) * std::cos(lat), std::sin(lon) * std::cos(lat), std::sin(lat)};
  };
  // Each pole is stored once because all columns coincide there: n = 3 gives 1 + 2 * 3 + 1 = 8
  // vertices, with `north` at index 7.
  std::vector<KUtils::Vector> normals{unit(0, 0)};
  for (int32_t r = 1; r < n; ++r) {
    for (int32_t k = 0; k < n; ++k) normals.push_back(unit(r, k));
  }
  normals.push_back(unit(n, 0));
  const int32_t north = (n - 1) * n + 1;
  // Holds for rings 1 to n - 1 only. The column wraps, so the last cell closes onto column 0
  // without a duplicate vertex: for n = 3, at(1, 3) is 1 and at(2, 2) is 6.
  const auto at = [n](int32_t ring, int32_t column) { return 1 + (ring - 1) * n + column % n; };

  std::vector<int32_t> triangles;
  for (int32_t k = 0; k < n; ++k) triangles.insert(triangles.end(), {0, at(1, k + 1), at(1, k)});
  // These n - 2 bands of 2n triangles and the two polar fans of n add up to the 2n(n - 1) declared
  // below, 12 for n = 3.
  for (int32_t r = 1; r <= n - 2; ++r) {
    for (int32_t k = 0; k < n; ++k) {
      triangles.insert(triangles.end(), {at(r, k), at(r, k + 1), at(r + 1, k + 1)});
      triangles.insert(triangles.end(), {at(r, k), at(r + 1, k + 1), at(r + 1, k)});
    }
  }
  for (int32_t k = 0; k < n; ++k) triangles.insert(triangles.end(), {at(n - 1, k), at(n - 1, k + 1), north});

  std::vector<KUtils::Vector> positions;
  for (const KUtils::Vector& v : normals) positions.push_back(v * radius);
  MeshGeometryDesc desc = named("sphere", 2 * n * (n - 1));
  desc.streams.push_back(stream(StreamPositions, std::move(positions), triangles));
  // Moved only now: the loop above scaled these normals into positions, and the position stream
  // needed its own copy of the indices.
  desc.streams.push_back(stream(StreamNormals, std::move(normals), std::move(triangles)));
  return desc;
}

void fillGridGeometry(MeshGeometryDesc& desc, const KUtils::Vector& axisU, const KUtils::Vector& axisV,
                      const KUtils::Vector& normal, float width, float height) {
  constexpr int32_t kCells = 64, kRow = kCells + 1;
  std::vector<KUtils::Vector> positions, uvws;
  for (int32_t j = 0; j < kRow; ++j) {
    for (int32_t i = 0; i < kRow; ++i) {
      const float u = static_cast<float>(i) * width / kCells - width / 2;
      const float v = static_cast<float>(j) * height / kCells - height / 2;
      positions.push_back(axisU * u + axisV * v);
      uvws.push_back({static_cast<float>(i) / kCells, static_cast<float>(j) / kCells, 0});
    }
  }
  // With axes whose cross product points away from `normal`, each triangle's corners are listed in
  // reverse. A dot product of exactly 0 keeps the unreversed order.
  const bool flipped = dot(normal, cross(axisU, axisV)) < 0;
  std::vector<int32_t> triangles;
  for (int32_t r = 0; r < kCells; ++r) {
    for (int32_t c = 0; c < kCells; ++c) {
      // Lower corner of the cell. Cell 0 has the corners 0, 1, 66 and 65, as a row holds 65
      // vertices.
      const int32_t a = r * kRow + c;
      if (flipped) {
        triangles.insert(triangles.end(), {a + kRow + 1, a + 1, a, a, a + kRow, a + kRow + 1});
      } else {
        triangles.insert(triangles.end(), {a, a + 1, a + kRow + 1, a + kRow + 1, a + kRow, a});
      }
    }
  }
  desc.triangleCount = 2 * kCells * kCells;
  // Streams already in the description are replaced, while its name stays.
  desc.streams.clear();
  desc.streams.push_back(stream(StreamPositions, std::move(positions), triangles));
  desc.streams.push_back(stream(StreamNormals, std::vector<KUtils::Vector>(kRow * kRow, normal), triangles));
  desc.streams.push_back(stream(StreamUVs, std::move(uvws), std::move(triangles)));
}

int32_t BLASWrapper::addCubeGeometry(float size) { return addMeshGeometry(cubeGeometry(size), false, nullptr, nullptr); }

int32_t BLASWrapper::addRectangleGeometry(float width, float height) {
  return addMeshGeometry(rectangleGeometry(width, height), false, nullptr, nullptr);
}

int32_t BLASWrapper::addSphereGeometry(float radius, int32_t segments) {
  return addMeshGeometry(sphereGeometry(radius, segments), false, nullptr, nullptr);
}

}  // namespace kldx
