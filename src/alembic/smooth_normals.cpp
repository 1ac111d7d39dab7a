// Smooth vertex normals: the plain area-weighted sums and the angle-limited
// fans that walk the smooth edges around each corner's vertex.
#include "alembic/smooth_normals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "meshfiles/mesh_channel_ids.h"

namespace KUtils {
namespace {

// A face normal's cross product scaled to unit length; a zero vector (a
// degenerate triangle) stays as it is.
Vector unitOrZero(const Vector& n) {
  // Only the direction is kept, so every triangle passed through here weighs the same whatever its
  // area.
  const float length = KUtils::length(n);
  // A nonzero vector's largest component is far below 1e18 times its length, so the test holds for
  // a length of 0 and no division by zero follows. (0, 0, 4) has length 4 and becomes (0, 0, 1).
  const float largest = std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)});
  return largest >= length * 1e18f ? n : n * (1.0f / length);
}

// The result is left unscaled: its length is twice the triangle's area, which is what weights the
// plain sums. Corners (0,0,0), (2,0,0), (0,2,0) give (0, 0, 4) for an area of 2. The corner
// indices are used unchecked.
Vector faceCross(const SmoothedNormalsMeshInfo& info, const SmoothTriangle& face) {
  const Vector& p0 = *info.getVertex(face[0]);
  return cross(*info.getVertex(face[1]) - p0, *info.getVertex(face[2]) - p0);
}

// An undirected edge. triangle1 is the triangle that added it; triangle2 stays -1 until a second
// one arrives, and a third changes neither.
struct Edge {
  int32_t first = 0;
  int32_t second = 0;
  int32_t triangle1 = -1;
  int32_t triangle2 = -1;
};

// The edge table with its per-vertex chains, keyed by the lower vertex.
class EdgeTable {
 public:
  // heads_ has one slot per vertex, so the count must not be negative; the caller clamps it. The
  // reserve is just a size hint, and the vector may grow past it.
  EdgeTable(int32_t vertices, int32_t triangles) : heads_(static_cast<size_t>(vertices), -1) {
    edges.reserve(3 * static_cast<size_t>(std::min(vertices, triangles)));
  }
  // The edge of (a, b), -1 when it is not in the table.
  int32_t find(int32_t a, int32_t b) const {
    // Ordering the ends makes (a, b) and (b, a) the same edge, as neighbouring triangles usually
    // run along it in opposite directions.
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    for (int32_t at = heads_[static_cast<size_t>(lo)]; at >= 0; at = chain_[static_cast<size_t>(at)].next)
      if (chain_[static_cast<size_t>(at)].higher == hi) return chain_[static_cast<size_t>(at)].edge;
    return -1;
  }
  // Does not look for an existing entry, so call find first. The new link goes to the head of the
  // lower vertex's chain, and the returned index stays valid because edges are not removed.
  int32_t add(int32_t a, int32_t b, int32_t triangle) {
    const auto e = static_cast<int32_t>(edges.size());
    edges.push_back({a, b, triangle, -1});
    const int32_t lo = std::min(a, b);
    chain_.push_back({std::max(a, b), heads_[static_cast<size_t>(lo)], e});
    heads_[static_cast<size_t>(lo)] = static_cast<int32_t>(chain_.size()) - 1;
    return e;
  }
  std::vector<Edge> edges;

 private:
  struct Link {
    int32_t higher, next, edge;
  };
  std::vector<int32_t> heads_;
  std::vector<Link> chain_;
};

}  // namespace

// In the plain mode all three corners receive the triangle's full cross product, so large
// triangles pull a shared vertex's normal towards their own. Scaling to unit length is left to
// endVertexNormals.
void computeSmoothedNormals(SmoothedNormalsMeshCreator& creator, const SmoothedNormalsMeshInfo& info) {
  if (info.angleLimited) return computeAngleLimitedNormals(creator, info);
  creator.beginVertexNormals(info.vertexCount);
  for (int32_t t = 0; t < info.triangleCount; ++t) {
    const SmoothTriangle face = info.getFace(t);
    const Vector n = faceCross(info, face);
    for (const int32_t v : face) creator.addVertexNormal(v, n);
  }
  creator.endVertexNormals();
}

void computeAngleLimitedNormals(SmoothedNormalsMeshCreator& creator, const SmoothedNormalsMeshInfo& info) {
  // Comparing cosines avoids an acos per edge. A limit of 60 degrees gives 0.5: normals 45 degrees
  // apart (dot 0.707) are smooth, normals 90 degrees apart (dot 0) are not.
  const float threshold = std::cos(info.angle * 0.017453294f);
  const auto triangles = static_cast<size_t>(std::max(info.triangleCount, 0));
  std::vector<SmoothTriangle> faces(triangles);
  std::vector<Vector> faceNormals(triangles);
  for (size_t t = 0; t < triangles; ++t) {
    faces[t] = info.getFace(static_cast<int32_t>(t));
    faceNormals[t] = unitOrZero(faceCross(info, faces[t]));
  }

  EdgeTable table(std::max(info.vertexCount, 0), static_cast<int32_t>(triangles));
  std::vector<SmoothTriangle> triangleEdges(triangles, SmoothTriangle{-1, -1, -1});
  std::vector<bool> smooth;
  for (size_t t = 0; t < triangles; ++t) {
    const SmoothTriangle& f = faces[t];
    // A triangle that repeats a vertex has no three proper edges. It keeps -1 in triangleEdges,
    // which the corner loop below takes as the mark of a degenerate triangle.
    if (f[0] == f[1] || f[1] == f[2] || f[0] == f[2]) continue;
    for (int k = 0; k < 3; ++k) {
      const int32_t a = f[static_cast<size_t>(k)], b = f[static_cast<size_t>((k + 1) % 3)];
      int32_t e = table.find(a, b);
      if (e < 0) {
        e = table.add(a, b, static_cast<int32_t>(t));
        // One flag is pushed per added edge, so smooth and table.edges share their indices. An
        // edge with a single triangle stays false and is not crossed.
        smooth.push_back(false);
      } else if (Edge& edge = table.edges[static_cast<size_t>(e)]; edge.triangle2 == -1) {
        edge.triangle2 = static_cast<int32_t>(t);
        // A NaN product is not within the angle.
        smooth[static_cast<size_t>(e)] = dot(faceNormals[static_cast<size_t>(edge.triangle1)], faceNormals[t]) >= threshold;
      } else {
        // This is final: triangle2 is already set, so no later triangle can reach the branch that
        // compares normals.
        smooth[static_cast<size_t>(e)] = false;  // three or more triangles meet here
      }
      triangleEdges[t][static_cast<size_t>(k)] = e;
    }
  }

  SplitNormals normals;
  CornerNormalIds cornerIds;
  // ids is indexed by triangle as one flat array, hence a single allocation for the whole count.
  // Without triangles it is null, the fill covers an empty range and the loops do not run.
  SmoothTriangle* ids = triangles ? cornerIds.allocate(static_cast<int32_t>(triangles)) : nullptr;
  std::fill(ids, ids + triangles, SmoothTriangle{-1, -1, -1});
  // Per edge and end (0 lower, 1 higher vertex): crossed from its first
  // triangle, crossed from its second.
  std::vector<std::array<bool, 4>> crossed(table.edges.size(), {false, false, false, false});
  std::deque<int32_t> queue;
  // Moves the walk around v over edge e, away from triangle `from`. An edge lies in the fans of
  // both its end vertices, so each end has its own flags; an edge crossed one way is not crossed
  // back, which stops two arms that meet in a closed fan.
  const auto tryCross = [&](int32_t e, int32_t v, int32_t from) {
    const Edge& edge = table.edges[static_cast<size_t>(e)];
    const size_t end = v == std::max(edge.first, edge.second) ? 1 : 0;
    auto& flags = crossed[static_cast<size_t>(e)];
    if (from == edge.triangle1 && !flags[2 * end + 1]) {
      queue.push_back(edge.triangle2);
      flags[2 * end] = true;
    } else if (from == edge.triangle2 && !flags[2 * end]) {
      queue.push_back(edge.triangle1);
      flags[2 * end + 1] = true;
    }
  };
  // Queues the neighbours of t that share a smooth edge ending at v; the edge opposite v is
  // skipped. A smooth edge has both triangles set, so -1 is not queued.
  const auto crossAround = [&](int32_t t, int32_t v) {
    for (const int32_t e : triangleEdges[static_cast<size_t>(t)]) {
      const Edge& edge = table.edges[static_cast<size_t>(e)];
      if ((edge.first == v || edge.second == v) && smooth[static_cast<size_t>(e)]) tryCross(e, v, t);
    }
  };
  int32_t degenerate = -1;
  for (size_t t = 0; t < triangles; ++t) {
    const SmoothTriangle& edges = triangleEdges[t];
    // All degenerate triangles share one normal, allocated when the first is met. With finite
    // positions a repeated vertex makes the cross product zero.
    if (edges[0] < 0 || edges[1] < 0 || edges[2] < 0) {
      if (degenerate < 0) {
        degenerate = static_cast<int32_t>(normals.size());
        *normals.allocate(1) = faceNormals[t];
      }
      ids[t] = {degenerate, degenerate, degenerate};
      continue;
    }
    for (size_t k = 0; k < 3; ++k) {
      // An earlier fan has already reached this corner and given it an id.
      if (ids[t][k] != -1) continue;
      const int32_t v = faces[t][k];
      // Read before allocating, so that the size is the index of the normal about to be added.
      const auto id = static_cast<int32_t>(normals.size());
      Vector* sum = normals.allocate(1);
      *sum = faceNormals[t];
      ids[t][k] = id;
      queue.clear();
      crossAround(static_cast<int32_t>(t), v);
      while (!queue.empty()) {
        const int32_t g = queue.front();
        queue.pop_front();
        // A walk this wide is cut where it stands.
        if (queue.size() > 100) {
          // The popped triangle and those still queued add nothing here; any of their corners
          // without an id gets one in a later turn of the outer loop.
          queue.clear();
          break;
        }
        *sum += faceNormals[static_cast<size_t>(g)];
        // The three corners differ, so at most one matches v. A corner that already has an id
        // keeps it.
        for (size_t c = 0; c < 3; ++c) {
          if (faces[static_cast<size_t>(g)][c] == v && ids[g][c] == -1) {
            ids[g][c] = id;
            break;
          }
        }
        crossAround(g, v);
      }
    }
  }
  creator.setSplitNormals(normals, cornerIds);
}

// From 179.999 degrees up the limit is off and the area-weighted mode runs: 180 selects it, 45 the
// fans. Both arrays are borrowed and must outlive the buffer.
SmoothMeshInfoBuffer::SmoothMeshInfoBuffer(int32_t vertices, int32_t triangles, float smoothingAngle,
                                           const Vector* positions, const SmoothTriangle* corners)
    : positions_(positions), corners_(corners) {
  vertexCount = vertices;
  triangleCount = triangles;
  angle = smoothingAngle;
  angleLimited = smoothingAngle < 179.999f;
}

// The computations index positions and edge chains with these corners unchecked, so run this on
// untested input first. It stops at the first bad corner.
bool isValidTriangleIndexing(const SmoothMeshInfoBuffer& buffer) {
  for (int32_t t = 0; t < buffer.triangleCount; ++t)
    for (const int32_t c : buffer.getFace(t))
      if (c < 0 || c >= buffer.vertexCount) return false;
  return true;
}

// Three floats make the 12 bytes of an element. addVertexNormal reads an element before writing
// it, so the sums rely on starting from zero. A negative count gives no elements.
void MeshVoxelSmoothMeshCreator::beginVertexNormals(int32_t vertexCount) {
  normals_.init(12, static_cast<uint32_t>(std::max(vertexCount, 0)), ChannelId::kNormals, ChannelId::kTriangles,
                MeshChannel::kVertexLike, true);
}

void MeshVoxelSmoothMeshCreator::addVertexNormal(int32_t vertex, const Vector& normal) {
  // The sign is tested before the cast, which would turn -1 into a huge index. The offsets below
  // are 64-bit because 12 bytes times 400 million vertices no longer fits in 32.
  if (vertex < 0 || static_cast<uint32_t>(vertex) >= normals_.numElements) return;
  Vector n;
  std::memcpy(&n, normals_.data + 12 * uint64_t(vertex), 12);
  n += normal;
  std::memcpy(normals_.data + 12 * uint64_t(vertex), &n, 12);
}

void MeshVoxelSmoothMeshCreator::endVertexNormals() {
  for (uint32_t i = 0; i < normals_.numElements; ++i) {
    Vector n;
    std::memcpy(&n, normals_.data + 12 * uint64_t{i}, 12);
    // The sum becomes a unit vector here; a zero sum stays zero.
    n = unitOrZero(n);
    std::memcpy(normals_.data + 12 * uint64_t{i}, &n, 12);
  }
}

// The ids are indices into the normals, so both sequences must be written in the order they were
// allocated. The fan sums arrive unscaled and are brought to unit length in place, changing the
// caller's sequence too.
void MeshVoxelSmoothMeshCreator::setSplitNormals(SplitNormals& normals, CornerNormalIds& cornerNormalIds) {
  normals_.init(12, normals.size(), ChannelId::kNormals, ChannelId::kNormalTriangles, MeshChannel::kVertexLike, true);
  normalTriangles_.init(12, cornerNormalIds.size(), ChannelId::kNormalTriangles, 0, MeshChannel::kTriangles, true);
  uint64_t at = 0;
  normals.forEach([&](Vector& n) {
    n = unitOrZero(n);
    std::memcpy(normals_.data + 12 * at++, &n, 12);
  });
  at = 0;
  cornerNormalIds.forEach([&](SmoothTriangle& ids) { std::memcpy(normalTriangles_.data + 12 * at++, ids.data(), 12); });
}

}  // namespace KUtils
