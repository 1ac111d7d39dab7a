/*
 * Rebuilds polygons from a triangle mesh by joining triangles across hidden edges. Groups are
 * merged under their lowest triangle, then each group is turned into one loop of vertices: a pair
 * directly, a larger group by walking its visible edges. A group that gives no proper loop falls
 * back to single triangles. The loops and groups are finally laid out in two shared pools that the
 * polygons point into.
 */
#include "meshfiles/mesh_polygons.h"

#include <algorithm>
#include <unordered_map>

#include "meshfiles/mesh_info.h"

namespace KUtils {

namespace {

// The key is the same for both directions of an edge: (7, 3) and (3, 7) both put 3 in the upper
// and 7 in the lower 32 bits.
uint64_t pairKey(int32_t a, int32_t b) {
  const auto low = static_cast<uint32_t>(std::min(a, b));
  const auto high = static_cast<uint32_t>(std::max(a, b));
  return uint64_t{low} << 32 | high;
}

// The vertices of a group of k >= 3 triangles: the loop of their visible
// edges, or empty when they do not form one loop of k + 2 vertices.
std::vector<int32_t> walkVisibleEdges(const MeshInfoSubdiv& mesh, const std::vector<int32_t>& group) {
  const int32_t* faces = mesh.getFaces();
  std::unordered_map<int32_t, std::vector<int32_t>> neighbours;
  int32_t start = -1;
  for (int32_t t : group) {
    for (int32_t e = 0; e < 3; ++e) {
      if (!mesh.getEdgeVisibility(t, e)) continue;
      const int32_t a = faces[3 * t + e];
      const int32_t b = faces[3 * t + (e + 1) % 3];
      if (start < 0) start = a;
      for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
        std::vector<int32_t>& list = neighbours[from];
        // A vertex of a simple loop has two neighbours; further ones are dropped, and the checks
        // on the walk decide whether a loop results.
        if (list.size() < 2) list.push_back(to);
      }
    }
  }
  const size_t wanted = group.size() + 2;
  std::vector<int32_t> loop;
  if (start < 0) return loop;
  int32_t previous = start;
  // The first edge recorded leads from `start` to its successor, so the walk follows the winding
  // of the triangle that edge belongs to.
  int32_t current = neighbours[start].front();
  loop.push_back(start);
  // The length limit ends a walk that circles without coming back to the start.
  while (current != start && loop.size() <= wanted) {
    loop.push_back(current);
    const std::vector<int32_t>& next = neighbours[current];
    if (next.size() != 2) return {};
    const int32_t following = next[0] == previous ? next[1] : next[0];
    previous = current;
    current = following;
  }
  // Three triangles must give exactly five vertices; a shorter loop means the visible edges form
  // more than one outline.
  if (current != start || loop.size() != wanted) return {};
  std::vector<int32_t> sorted = loop;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return {};
  return loop;
}

// The quad of two triangles: the first one turned so that its shared edge
// comes last, then the second triangle's other vertex.
std::vector<int32_t> quadOf(const int32_t* faces, int32_t first, int32_t second) {
  const int32_t* a = faces + 3 * first;
  const int32_t* b = faces + 3 * second;
  int32_t extra = -1;
  for (int32_t i = 0; i < 3; ++i) {
    if (b[i] != a[0] && b[i] != a[1] && b[i] != a[2]) extra = b[i];
  }
  int32_t shared = 2;
  for (int32_t e = 0; e < 3; ++e) {
    const int32_t p = a[e];
    const int32_t q = a[(e + 1) % 3];
    const bool inSecond = (p == b[0] || p == b[1] || p == b[2]) && (q == b[0] || q == b[1] || q == b[2]);
    if (inSecond) shared = e;
  }
  // Both triangles use the same vertices, so there is no fourth one and the caller splits the
  // pair.
  if (extra < 0) return {};
  // For triangles (0, 1, 2) and (2, 1, 3) the shared edge is 1-2, and the quad is 2, 0, 1, 3.
  return {a[(shared + 1) % 3], a[(shared + 2) % 3], a[shared], extra};
}

}  // namespace

MeshPolygons buildMeshPolygons(const MeshInfoSubdiv& mesh) {
  const int32_t triangles = mesh.getNumFaces();
  const int32_t* faces = mesh.getFaces();
  std::vector<int32_t> root(static_cast<size_t>(triangles));
  std::vector<std::vector<int32_t>> members(static_cast<size_t>(triangles));
  for (int32_t t = 0; t < triangles; ++t) {
    root[static_cast<size_t>(t)] = t;
    members[static_cast<size_t>(t)] = {t};
  }
  auto merge = [&](int32_t a, int32_t b) {
    a = root[static_cast<size_t>(a)];
    b = root[static_cast<size_t>(b)];
    if (a == b) return;
    // The lower root wins, so a group is always found under its lowest triangle. Roots are
    // rewritten for each member, so one lookup is enough.
    if (b < a) std::swap(a, b);
    std::vector<int32_t> joined;
    std::merge(members[a].begin(), members[a].end(), members[b].begin(), members[b].end(), std::back_inserter(joined));
    for (int32_t t : members[b]) root[static_cast<size_t>(t)] = a;
    members[a] = std::move(joined);
    members[b].clear();
  };
  std::unordered_map<uint64_t, int32_t> open;
  for (int32_t t = 0; t < triangles; ++t) {
    // Unmatched edges are published after all three are tested, so a triangle cannot be paired
    // with itself.
    std::vector<uint64_t> waiting;
    for (int32_t e = 0; e < 3; ++e) {
      if (mesh.getEdgeVisibility(t, e)) continue;
      const uint64_t key = pairKey(faces[3 * t + e], faces[3 * t + (e + 1) % 3]);
      if (const auto found = open.find(key); found != open.end()) {
        const int32_t other = found->second;
        // A matched edge is closed, so a third triangle on it waits for a new partner.
        open.erase(found);
        merge(other, t);
      } else {
        waiting.push_back(key);
      }
    }
    for (uint64_t key : waiting) open[key] = root[static_cast<size_t>(t)];
  }

  // Polygons in root order; their vertices and triangles, then the views.
  const SharedInts starts = mesh.getNgonStarts();
  int32_t nextStart = 0;
  std::vector<std::vector<int32_t>> vertices;
  std::vector<std::vector<int32_t>> groups;
  auto single = [&](int32_t t) {
    vertices.push_back({faces[3 * t], faces[3 * t + 1], faces[3 * t + 2]});
    groups.push_back({t});
  };
  for (int32_t t = 0; t < triangles; ++t) {
    const std::vector<int32_t>& group = members[static_cast<size_t>(t)];
    if (root[static_cast<size_t>(t)] != t) continue;
    if (group.size() == 1) {
      single(t);
      continue;
    }
    std::vector<int32_t> loop = group.size() == 2 ? quadOf(faces, group[0], group[1]) : walkVisibleEdges(mesh, group);
    if (group.size() >= 3) {
      // One start is used up per group of three or more, even when its loop is empty, to keep the
      // list in step. Start 9 turns 4, 7, 9, 2, 5 into 9, 2, 5, 4, 7; a start not in the loop
      // changes nothing.
      const int32_t start = nextStart < starts.count() ? starts[nextStart++] : -1;
      if (const auto at = std::find(loop.begin(), loop.end(), start); at != loop.end()) {
        std::rotate(loop.begin(), at, loop.end());
      }
    }
    if (loop.empty()) {
      for (int32_t member : group) single(member);
      continue;
    }
    vertices.push_back(std::move(loop));
    groups.push_back(group);
  }

  MeshPolygons result;
  for (size_t i = 0; i < vertices.size(); ++i) {
    result.vertexPool.insert(result.vertexPool.end(), vertices[i].begin(), vertices[i].end());
    result.trianglePool.insert(result.trianglePool.end(), groups[i].begin(), groups[i].end());
  }
  // Pointers are taken after both pools are full, since growth would move them. Moving the result
  // keeps the pools' storage and thus the pointers.
  size_t vertexAt = 0;
  size_t triangleAt = 0;
  for (size_t i = 0; i < vertices.size(); ++i) {
    MeshPolygon polygon;
    polygon.vertexCount = static_cast<int32_t>(vertices[i].size());
    polygon.vertices = result.vertexPool.data() + vertexAt;
    polygon.triangleCount = static_cast<int32_t>(groups[i].size());
    polygon.triangles = result.trianglePool.data() + triangleAt;
    vertexAt += vertices[i].size();
    triangleAt += groups[i].size();
    result.polygons.push_back(polygon);
  }
  return result;
}

}  // namespace KUtils
