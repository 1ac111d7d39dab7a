/*
 * Prepares polygon meshes and their map channels for subdivision: it builds edge tables, splits
 * vertices where the surface is not manifold, and carries corner and crease sharpness along. The
 * tables are built on first use and kept until cleared; the edge list, sorted by vertex pair,
 * feeds both the boundary counts and the edge groups. prepare() renumbers polygons, triangles and
 * sharpness, then hands the result to commitRepair(). A map channel restates the mesh polygons in
 * its own vertex numbers and takes its sharpness from the geometry's descriptor or from its own
 * borders.
 */
#include "meshfiles/subdivision_topology.h"

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>

namespace KUtils {

namespace {

bool byPair(const EdgeRecord& a, const EdgeRecord& b) { return a.low != b.low ? a.low < b.low : a.high < b.high; }

bool samePair(const EdgeRecord& a, const EdgeRecord& b) { return a.low == b.low && a.high == b.high; }

}  // namespace

// Splitting vertices in prepare() renumbers polygon corners without adding any, so the total holds
// afterwards.
void TopologyDescriptor::countFaceVertices() {
  faceVertexTotal = 0;
  for (int32_t p = 0; p < polygonCount(); ++p) faceVertexTotal += polygonRecords()[p].vertexCount;
}

void TopologyDescriptor::buildEdgeTable() {
  // A filled table is kept as it is, so code that renumbers polygon vertices has to clear it, or
  // the old numbers stay in use.
  if (!edges.empty()) return;
  for (int32_t p = 0; p < polygonCount(); ++p) {
    const MeshPolygon& polygon = polygonRecords()[p];
    for (int32_t j = 0; j < polygon.vertexCount; ++j) {
      const int32_t a = polygon.vertices[j];
      // Wraps round, so the last corner's edge ends at corner 0: a triangle 2, 1, 3 gives the
      // pairs 1-2, 1-3 and 2-3 for corners 0, 1 and 2.
      const int32_t b = polygon.vertices[(j + 1) % polygon.vertexCount];
      edges.push_back({std::min(a, b), std::max(a, b), p, j});
    }
  }
  // Stable: the edges of a pair keep their polygon order.
  std::stable_sort(edges.begin(), edges.end(), byPair);
}

void TopologyDescriptor::countBoundaryEdges() {
  if (!boundaryEdges.empty()) return;
  buildEdgeTable();
  boundaryEdges.assign(static_cast<size_t>(std::max(vertexCount(), 0)), 0);
  // Equal pairs are neighbours after the sort, and a run of one is an edge with a single polygon.
  // Triangles 0, 1, 2 and 2, 1, 3 share only the pair 1-2, so each of the four vertices ends with
  // a count of 2.
  for (size_t i = 0; i < edges.size();) {
    size_t end = i + 1;
    while (end < edges.size() && samePair(edges[end], edges[i])) ++end;
    if (end - i == 1) {
      ++boundaryEdges[static_cast<size_t>(edges[i].low)];
      ++boundaryEdges[static_cast<size_t>(edges[i].high)];
    }
    i = end;
  }
}

void TopologyDescriptor::buildEdgeGroups() {
  if (!edgeGroups.empty()) return;
  buildEdgeTable();
  for (size_t i = 0; i < edges.size();) {
    size_t end = i + 1;
    while (end < edges.size() && samePair(edges[end], edges[i])) ++end;
    // Holds the run's length and the index of its first edge; the group's other records follow
    // directly after that one. For triangles 0, 1, 2 and 2, 1, 3 the pair 1-2 gives {2, 2}, behind
    // 0-1 and 0-2.
    edgeGroups.push_back({static_cast<int32_t>(end - i), static_cast<int32_t>(i)});
    i = end;
  }
}

void TopologyDescriptor::addBorderCorners() {
  countBoundaryEdges();
  for (int32_t v = 0; v < static_cast<int32_t>(boundaryEdges.size()); ++v) {
    // Vertices with any other count are not pinned. Pins are appended, so a vertex that is already
    // a corner is listed again.
    if (boundaryEdges[static_cast<size_t>(v)] == 2) {
      cornerVertices.push_back(v);
      cornerSharpness.push_back(kPinnedSharpness);
    }
  }
}

void TopologyDescriptor::dropInvalidSharpness() {
  // remapCorners() and remapCreases() index their tables with these numbers unchecked, so anything
  // outside 0 to n - 1 has to go first. Weights are copied together with their vertices to keep
  // the arrays parallel.
  const int32_t n = vertexCount();
  auto valid = [n](int32_t v) { return v >= 0 && v < n; };
  std::vector<int32_t> corners;
  std::vector<float> cornerWeights;
  for (size_t i = 0; i < cornerVertices.size(); ++i) {
    if (valid(cornerVertices[i])) {
      corners.push_back(cornerVertices[i]);
      cornerWeights.push_back(cornerSharpness[i]);
    }
  }
  cornerVertices = std::move(corners);
  cornerSharpness = std::move(cornerWeights);
  std::vector<int32_t> creases;
  std::vector<float> creaseWeights;
  for (size_t i = 0; i < creaseSharpness.size(); ++i) {
    // One bad end drops the whole pair and its weight.
    if (valid(creaseVertices[2 * i]) && valid(creaseVertices[2 * i + 1])) {
      creases.insert(creases.end(), {creaseVertices[2 * i], creaseVertices[2 * i + 1]});
      creaseWeights.push_back(creaseSharpness[i]);
    }
  }
  creaseVertices = std::move(creases);
  creaseSharpness = std::move(creaseWeights);
}

// Splitting a vertex pulls its two-polygon edges apart, which gives the unsplit vertex at the
// other end two new boundary edges for each. The score follows that number, starting from the
// present boundary count, and a vertex that passes 2 has to be split as well. The edge groups and
// boundary counts must already exist in the old numbering.
void TopologyDescriptor::spreadSplitMarks(std::vector<int32_t>& marked) {
  const size_t n = marked.size();
  std::vector<int32_t> score(boundaryEdges.begin(), boundaryEdges.end());
  // The other ends of every edge used by exactly two polygons, per vertex.
  std::vector<std::vector<int32_t>> neighbours(n);
  for (const EdgeGroup& group : edgeGroups) {
    if (group.count != 2) continue;
    const EdgeRecord& edge = edges[static_cast<size_t>(group.first)];
    neighbours[static_cast<size_t>(edge.low)].push_back(edge.high);
    neighbours[static_cast<size_t>(edge.high)].push_back(edge.low);
  }
  std::deque<int32_t> queue;
  for (size_t v = 0; v < n; ++v) {
    if (marked[v]) queue.push_back(static_cast<int32_t>(v));
  }
  while (!queue.empty()) {
    const int32_t v = queue.front();
    queue.pop_front();
    for (int32_t other : neighbours[static_cast<size_t>(v)]) {
      if (marked[static_cast<size_t>(other)]) continue;
      score[static_cast<size_t>(other)] += 2;
      // A vertex without boundary edges is marked at its second marked neighbour (0 + 2 + 2 = 4),
      // one with two boundary edges at the first (2 + 2 = 4). Marked vertices are skipped above,
      // so each enters the queue at most once and the loop ends.
      if (score[static_cast<size_t>(other)] > 2) {
        marked[static_cast<size_t>(other)] = 1;
        queue.push_back(other);
      }
    }
  }
}

void TopologyDescriptor::prepare() {
  countBoundaryEdges();
  const int32_t n = vertexCount();
  // Either sign is enough for a repair: a vertex with three or more boundary edges, or an edge
  // with more than two polygons. With neither, the mesh is left alone and the tables stay filled
  // for later use.
  bool nonManifold = std::any_of(boundaryEdges.begin(), boundaryEdges.end(), [](int32_t count) { return count >= 3; });
  buildEdgeGroups();
  for (const EdgeGroup& group : edgeGroups) nonManifold |= group.count > 2;
  if (!nonManifold) return;

  std::vector<int32_t> marked(static_cast<size_t>(n), 0);
  for (const EdgeGroup& group : edgeGroups) {
    if (group.count < 3) continue;
    const EdgeRecord& edge = edges[static_cast<size_t>(group.first)];
    marked[static_cast<size_t>(edge.low)] = marked[static_cast<size_t>(edge.high)] = 1;
  }
  for (int32_t v = 0; v < n; ++v) {
    if (boundaryEdges[static_cast<size_t>(v)] >= 3) marked[static_cast<size_t>(v)] = 1;
  }
  spreadSplitMarks(marked);

  std::vector<int32_t> corners(static_cast<size_t>(n), 0);
  for (int32_t p = 0; p < polygonCount(); ++p) {
    const MeshPolygon& polygon = polygonRecords()[p];
    for (int32_t j = 0; j < polygon.vertexCount; ++j) ++corners[static_cast<size_t>(polygon.vertices[j])];
  }
  std::vector<int32_t> firstNew(static_cast<size_t>(n) + 1, 0);
  // Gives a marked vertex one copy per polygon corner and numbers all copies in sequence. If
  // vertex 1 of four is marked and has 3 corners, firstNew becomes 0, 1, 4, 5, 6 and repairedFrom
  // 0, 1, 1, 1, 2, 3.
  for (int32_t v = 0; v < n; ++v) {
    const int32_t copies = marked[static_cast<size_t>(v)] ? std::max(corners[static_cast<size_t>(v)], 1) : 1;
    firstNew[static_cast<size_t>(v) + 1] = firstNew[static_cast<size_t>(v)] + copies;
  }
  const int32_t total = firstNew[static_cast<size_t>(n)];
  // The copy each vertex hands out next; for an unmarked vertex it never advances, so all its
  // corners keep sharing one number.
  std::vector<int32_t> next(firstNew.begin(), firstNew.end() - 1);
  repairedFrom.assign(static_cast<size_t>(total), 0);
  for (int32_t v = 0; v < n; ++v) {
    for (int32_t i = firstNew[static_cast<size_t>(v)]; i < firstNew[static_cast<size_t>(v) + 1]; ++i) {
      repairedFrom[static_cast<size_t>(i)] = v;
    }
  }
  // Read before the repaired arrays exist: a channel answers with them.
  const int32_t* sourceTriangles = triangleIndices();
  const MeshVector3* sourceVertices = vertexData();
  SharedInts triangles;
  triangles.allocate(3 * triangleCount());
  std::copy_n(sourceTriangles, 3 * triangleCount(), triangles.begin());
  for (int32_t p = 0; p < polygonCount(); ++p) {
    const MeshPolygon& polygon = polygonRecords()[p];
    if (polygon.vertexCount < 3) continue;
    // Triangles come before the corners: they must read next before the loop below advances it, or
    // a polygon's triangles and corners would name different copies.
    for (int32_t k = 0; k < polygon.triangleCount; ++k) {
      const int32_t t = polygon.triangles[k];
      for (int32_t c = 0; c < 3; ++c) {
        int32_t& index = triangles[3 * t + c];
        index = next[static_cast<size_t>(index)];
      }
    }
    for (int32_t j = 0; j < polygon.vertexCount; ++j) {
      const int32_t v = polygon.vertices[j];
      polygon.vertices[j] = next[static_cast<size_t>(v)];
      if (marked[static_cast<size_t>(v)]) ++next[static_cast<size_t>(v)];
    }
  }
  SharedVectors vertices;
  vertices.allocate(total);
  for (int32_t i = 0; i < total; ++i) vertices[i] = sourceVertices[repairedFrom[static_cast<size_t>(i)]];
  // Both arrays must be set before commitRepair(), which passes them on.
  repairedTriangles = triangles;
  repairedVertices = vertices;
  remapCorners(marked, firstNew);
  remapCreases(marked, firstNew);
  commitRepair();
  // The tables named the old vertices.
  edges.clear();
  edgeGroups.clear();
  boundaryEdges.clear();
}

void TopologyDescriptor::remapCorners(const std::vector<int32_t>& marked, const std::vector<int32_t>& firstNew) {
  // Existing entries move first, while the list holds only old numbers. A marked vertex's entry
  // goes to its first copy, which the loop below lists again with the pinned sharpness.
  for (int32_t& v : cornerVertices) v = firstNew[static_cast<size_t>(v)];
  for (size_t v = 0; v < marked.size(); ++v) {
    if (!marked[v]) continue;
    for (int32_t i = firstNew[v]; i < firstNew[v + 1]; ++i) {
      cornerVertices.push_back(i);
      cornerSharpness.push_back(kPinnedSharpness);
    }
  }
}

void TopologyDescriptor::remapCreases(const std::vector<int32_t>& marked, const std::vector<int32_t>& firstNew) {
  std::vector<int32_t> vertices;
  std::vector<float> sharpness;
  for (size_t i = 0; i < creaseSharpness.size(); ++i) {
    const auto a = static_cast<size_t>(creaseVertices[2 * i]);
    const auto b = static_cast<size_t>(creaseVertices[2 * i + 1]);
    // With both ends split the crease is dropped; remapCorners() has by then pinned every copy of
    // both.
    if (marked[a] && marked[b]) continue;
    if (!marked[a] && !marked[b]) {
      vertices.insert(vertices.end(), {firstNew[a], firstNew[b]});
      sharpness.push_back(creaseSharpness[i]);
      continue;
    }
    const size_t split = marked[a] ? a : b;
    const int32_t kept = firstNew[marked[a] ? b : a];
    // The crease is repeated from each copy to the unsplit end: copies 4, 5 and 6 with kept 9 give
    // 4-9, 5-9 and 6-9, all with the old sharpness.
    for (int32_t copy = firstNew[split]; copy < firstNew[split + 1]; ++copy) {
      vertices.insert(vertices.end(), {copy, kept});
      sharpness.push_back(creaseSharpness[i]);
    }
  }
  creaseVertices = std::move(vertices);
  creaseSharpness = std::move(sharpness);
}

GeometryDescriptor::GeometryDescriptor(MeshInfoSubdiv& mesh) : mesh_(mesh), velocities_(mesh.getVelocities()) {
  countFaceVertices();
  const SharedInts corners = mesh.getCornerVertices();
  const SharedFloats cornerWeights = mesh.getCornerSharpness();
  // Vertices and weights are taken only when their counts fit, otherwise the list stays empty;
  // creases need two vertices per weight.
  if (corners.count() == cornerWeights.count()) {
    cornerVertices.assign(corners.begin(), corners.end());
    cornerSharpness.assign(cornerWeights.begin(), cornerWeights.end());
  }
  const SharedInts creases = mesh.getCreaseVertices();
  const SharedFloats creaseWeights = mesh.getCreaseSharpness();
  if (creases.count() == 2 * creaseWeights.count()) {
    creaseVertices.assign(creases.begin(), creases.end());
    creaseSharpness.assign(creaseWeights.begin(), creaseWeights.end());
  }
  // commitRepair() looks velocities up by vertex number, so there must be one per vertex or none
  // at all.
  if (velocities_.count() != mesh.getNumVertices()) velocities_.release();
  dropInvalidSharpness();
}

void GeometryDescriptor::commitRepair() {
  // Velocities follow the vertices their copies came from.
  if (velocities_.count() > 0) {
    SharedVectors copied;
    copied.allocate(static_cast<int32_t>(repairedFrom.size()));
    for (size_t i = 0; i < repairedFrom.size(); ++i) {
      copied[static_cast<int32_t>(i)] = velocities_[repairedFrom[i]];
    }
    velocities_ = copied;
  }
  mesh_.setVertices(repairedVertices);
  mesh_.setFaces(repairedTriangles);
  mesh_.clearNormals();
}

MapChannelDescriptor::MapChannelDescriptor(MeshInfoSubdiv& mesh, MapChannelBase& channel)
    : mesh_(mesh), channel_(channel) {
  buildPolygons();
  countFaceVertices();
}

void MapChannelDescriptor::buildPolygons() {
  const MeshPolygon* source = mesh_.getPolygons();
  const int32_t* faces = mesh_.getFaces();
  const int32_t* channelFaces = channel_.getFaces();
  size_t total = 0;
  for (int32_t p = 0; p < mesh_.getNumPolygons(); ++p) total += static_cast<size_t>(source[p].vertexCount);
  // Sized once in advance, because the records point into the pool and growing it later could move
  // it from under them.
  vertexPool_.resize(total);
  size_t at = 0;
  for (int32_t p = 0; p < mesh_.getNumPolygons(); ++p) {
    const MeshPolygon& polygon = source[p];
    std::unordered_map<int32_t, int32_t> toChannel;
    for (int32_t k = 0; k < polygon.triangleCount; ++k) {
      const int32_t t = polygon.triangles[k];
      // The triangles link the two numberings: mesh triangle 5, 6, 7 over channel triangle 0, 1, 2
      // turns polygon corner 6 into channel vertex 1. The map starts afresh for each polygon, as a
      // mesh vertex may have another channel vertex in the next one.
      for (int32_t c = 0; c < 3; ++c) toChannel[faces[3 * t + c]] = channelFaces[3 * t + c];
    }
    MeshPolygon mapped = polygon;
    // Separate corner storage, so renumbering the channel's corners leaves the mesh's polygons
    // alone.
    mapped.vertices = vertexPool_.data() + at;
    for (int32_t j = 0; j < polygon.vertexCount; ++j) {
      const auto found = toChannel.find(polygon.vertices[j]);
      // A corner that none of the polygon's triangles use falls back to channel vertex 0.
      mapped.vertices[j] = found == toChannel.end() ? 0 : found->second;
    }
    at += static_cast<size_t>(polygon.vertexCount);
    polygons_.push_back(mapped);
  }
}

int32_t MapChannelDescriptor::channelVertex(int32_t polygon, int32_t corner) const {
  const MeshPolygon& record = polygons_[static_cast<size_t>(polygon)];
  // The modulo lets callers ask for corner + 1: in a polygon of 4 vertices, corner 4 is corner 0
  // again.
  return record.vertices[corner % record.vertexCount];
}

void MapChannelDescriptor::copyCorners(const TopologyDescriptor& geometry) {
  // Without geometry corners the channel keeps the list it has.
  if (geometry.cornerVertices.empty()) return;
  std::vector<float> value(static_cast<size_t>(std::max(vertexCount(), 0)), 0.0f);
  for (size_t i = 0; i < cornerVertices.size(); ++i) value[static_cast<size_t>(cornerVertices[i])] = cornerSharpness[i];
  std::unordered_map<int32_t, float> sharp;
  for (size_t i = 0; i < geometry.cornerVertices.size(); ++i) {
    float& s = sharp[geometry.cornerVertices[i]];
    s = std::max(s, geometry.cornerSharpness[i]);
  }
  const int32_t* faces = mesh_.getFaces();
  const int32_t* channelFaces = triangleIndices();
  // Entry i is the same triangle corner in both index arrays, which ties a mesh vertex to its
  // channel vertices; on a seam one sharp vertex reaches several. Where values meet, the largest
  // wins, the channel's own included.
  for (int32_t i = 0; i < 3 * triangleCount(); ++i) {
    const auto found = sharp.find(faces[i]);
    if (found == sharp.end()) continue;
    float& v = value[static_cast<size_t>(channelFaces[i])];
    v = std::max(v, found->second);
  }
  cornerVertices.clear();
  cornerSharpness.clear();
  // Rebuilds the list in ascending order with each vertex once, leaving out weights close to zero.
  for (size_t v = 0; v < value.size(); ++v) {
    if (value[v] > 0.000001f) {
      cornerVertices.push_back(static_cast<int32_t>(v));
      cornerSharpness.push_back(value[v]);
    }
  }
}

void MapChannelDescriptor::copyCreases(const TopologyDescriptor& geometry) {
  // Returns before the lists are cleared, so the channel's own creases survive.
  if (geometry.creaseSharpness.empty() || geometry.creaseVertices.size() != 2 * geometry.creaseSharpness.size()) {
    return;
  }
  // The mesh polygons' edges by their vertex pair.
  std::multimap<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> polygonEdges;
  const MeshPolygon* polygons = mesh_.getPolygons();
  for (int32_t p = 0; p < mesh_.getNumPolygons(); ++p) {
    for (int32_t j = 0; j < polygons[p].vertexCount; ++j) {
      const int32_t a = polygons[p].vertices[j];
      const int32_t b = polygons[p].vertices[(j + 1) % polygons[p].vertexCount];
      // Stores polygon and corner instead of vertices, so that the same edge can be looked up in
      // polygons_, which keeps the mesh's polygon order.
      polygonEdges.insert({{std::min(a, b), std::max(a, b)}, {p, j}});
    }
  }
  creaseVertices.clear();
  creaseSharpness.clear();
  for (size_t i = 0; i < geometry.creaseSharpness.size(); ++i) {
    const int32_t a = geometry.creaseVertices[2 * i];
    const int32_t b = geometry.creaseVertices[2 * i + 1];
    const auto [first, last] = polygonEdges.equal_range({std::min(a, b), std::max(a, b)});
    // An edge shared by two polygons gives two creases: the same channel pair twice, or two
    // different pairs along a seam. A crease that matches no polygon edge gives none.
    for (auto edge = first; edge != last; ++edge) {
      const auto [polygon, corner] = edge->second;
      creaseVertices.insert(creaseVertices.end(), {channelVertex(polygon, corner), channelVertex(polygon, corner + 1)});
      creaseSharpness.push_back(geometry.creaseSharpness[i]);
    }
  }
}

// Mode 1 pins both sides of seams, mode 2 the ends of the channel's own open edges; other values
// add nothing. Mode 1 reads the geometry's edges and groups as they stand, so buildEdgeGroups()
// must have filled them; with empty tables nothing is pinned.
void MapChannelDescriptor::pinBorders(const TopologyDescriptor& geometry, int32_t mode) {
  if (mode == 1) {
    std::vector<uint8_t> marked(static_cast<size_t>(std::max(vertexCount(), 0)), 0);
    const MeshPolygon* polygons = mesh_.getPolygons();
    // The channel vertex at geometry vertex v of polygon p.
    auto at = [&](int32_t p, int32_t v) {
      for (int32_t j = 0; j < polygons[p].vertexCount; ++j) {
        if (polygons[p].vertices[j] == v) return channelVertex(p, j);
      }
      return -1;
    };
    for (const EdgeGroup& group : geometry.edgeGroups) {
      if (group.count != 2) continue;
      const EdgeRecord& one = geometry.edges[static_cast<size_t>(group.first)];
      const EdgeRecord& two = geometry.edges[static_cast<size_t>(group.first) + 1];
      // Both polygons are asked for the same geometry ends, since they may run along the edge in
      // opposite directions. Results 3, 4, 3, 9 differ at the high end, so 3, 4 and 9 are all
      // marked.
      const int32_t ends[4] = {at(one.polygon, one.low), at(one.polygon, one.high), at(two.polygon, one.low),
                               at(two.polygon, one.high)};
      if (ends[0] == ends[2] && ends[1] == ends[3]) continue;
      for (int32_t v : ends) {
        if (v >= 0) marked[static_cast<size_t>(v)] = 1;
      }
    }
    for (size_t v = 0; v < marked.size(); ++v) {
      if (marked[v]) {
        cornerVertices.push_back(static_cast<int32_t>(v));
        cornerSharpness.push_back(kPinnedSharpness);
      }
    }
  } else if (mode == 2) {
    // buildEdgeGroups() would keep filled tables, so both are cleared to make it read the
    // channel's present polygons.
    edges.clear();
    edgeGroups.clear();
    buildEdgeGroups();
    for (const EdgeGroup& group : edgeGroups) {
      if (group.count != 1) continue;
      const EdgeRecord& edge = edges[static_cast<size_t>(group.first)];
      // A vertex between two open edges is listed twice here, unlike in mode 1, where the marks
      // remove repeats.
      cornerVertices.insert(cornerVertices.end(), {edge.low, edge.high});
      cornerSharpness.insert(cornerSharpness.end(), {kPinnedSharpness, kPinnedSharpness});
    }
  }
}

// Replaces the corner list instead of extending it; creases stay as they are.
void MapChannelDescriptor::pinAll() {
  cornerVertices.clear();
  cornerSharpness.clear();
  for (int32_t v = 0; v < vertexCount(); ++v) {
    cornerVertices.push_back(v);
    cornerSharpness.push_back(kPinnedSharpness);
  }
}

}  // namespace KUtils
