/*
 * Reduces a triangle mesh towards a face count by merging one end of an edge into the other, which
 * keeps its position. simplify normalises the mesh, has prepare build the face lists, connected
 * sets and border flags, and gives each connected set its own group of candidates. A queue of
 * groups picks where the next collapse happens; the group calls back into collapse, which rewrites
 * the triangles and has the group re-price the edges around them. Costs read the face lists,
 * normals and border flags, so collapse must bring these up to date before it evaluates an edge.
 * writeResult finally renumbers what is left and undoes the normalisation.
 */
#include "usdprovider/edge_collapse_simplifier.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "edge_collapse_group.h"
#include "union_find.h"

namespace KUtils {

namespace {

bool uses(const IndexTriple& corners, int32_t vertex) {
  return corners[0] == vertex || corners[1] == vertex || corners[2] == vertex;
}

// The corner of the triangle at the vertex (the first, should it repeat).
int cornerOf(const IndexTriple& corners, int32_t vertex) {
  // Also gives 2 for a vertex the triangle does not use, so callers make sure of that first.
  return corners[0] == vertex ? 0 : corners[1] == vertex ? 1 : 2;
}

bool threeDifferent(const IndexTriple& v) { return v[0] != v[1] && v[1] != v[2] && v[0] != v[2]; }

double squaredDistance(const Vector& a, const Vector& b) {
  const Vector d = a - b;
  return static_cast<double>(dot(d, d));
}

// Pieces in the piece queue: the one with the cheapest candidate on top.
struct LaterPiece {
  // The standard heap functions keep the greatest element on top, so the order is reversed: of
  // pieces with costs 5 and 2, the one with 5 counts as less and the one with 2 comes out first.
  bool operator()(const std::unique_ptr<EdgeCollapseGroup>& a, const std::unique_ptr<EdgeCollapseGroup>& b) const {
    return costBefore(b->cheapestCost(), a->cheapestCost());
  }
};

}  // namespace

bool EdgeCollapseSimplifier::isAlive(int32_t vertex) const { return collapsed_[static_cast<size_t>(vertex)] == 0; }

void EdgeCollapseSimplifier::prepare() {
  const auto vertices = static_cast<size_t>(mesh_.vertexCount());
  // A negative value marks a root, which simplify relies on to find one vertex for each connected
  // set.
  components_.assign(vertices, -1);
  vertexFaces_.build(mesh_.vertexCount(), mesh_.triangles);
  for (int32_t f = 0; f < mesh_.faceCount(); ++f) {
    const IndexTriple& v = mesh_.triangles[f].vertices;
    // Two joins connect all three corners, so any corner of a face later leads to the same root.
    UnionFind::join(components_, v[0], v[1]);
    UnionFind::join(components_, v[1], v[2]);
  }
  border_.assign(vertices, 0);
  constexpr int kEdges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (int32_t f = 0; f < mesh_.faceCount(); ++f) {
    SimplifierTriangle& triangle = mesh_.triangles[f];
    triangle.normal = mesh_.faceNormal(triangle.vertices);
    for (const auto& edge : kEdges) {
      const int32_t a = triangle.vertices[edge[0]];
      const int32_t b = triangle.vertices[edge[1]];
      const std::span<const int32_t> faces = vertexFaces_.of(a);
      const bool shared = std::any_of(faces.begin(), faces.end(), [&](int32_t other) {
        const IndexTriple& corners = mesh_.triangles[other].vertices;
        return other != f && uses(corners, a) && uses(corners, b);
      });
      // Flags belong to vertices, not edges. In a square of triangles 0 1 2 and 0 2 3 the diagonal
      // 0-2 is shared, yet all four vertices are marked through the outer edges.
      if (!shared) border_[static_cast<size_t>(a)] = border_[static_cast<size_t>(b)] = 1;
    }
  }
}

// Prices moving the end that is not `target` onto it, from the faces around the removed end.
// Nothing is changed, so evaluateEdge can ask for both directions.
double EdgeCollapseSimplifier::collapseCost(int32_t a, int32_t b, int32_t target) const {
  const int32_t removed = target == a ? b : a;
  const std::span<const int32_t> removedFaces = vertexFaces_.of(removed);
  const auto idsDiffer = [this](std::span<const int32_t> faces) {
    // An empty list gives false without reaching front().
    return std::any_of(faces.begin(), faces.end(), [&](int32_t f) {
      return mesh_.triangleValues1[f] != mesh_.triangleValues1[faces.front()];
    });
  };
  // The removed vertex lies where triangle values change while the target lies inside one value,
  // so the collapse would shift that boundary. Each vanishing face then adds its squared normal
  // length below.
  const bool materialBorder = mesh_.hasTriangleValues1() && idsDiffer(removedFaces) &&
                              !idsDiffer(vertexFaces_.of(target));

  // The map-coordinate elements of the removed vertex in the faces that
  // vanish: the seam it lies on.
  int32_t seam[2];
  int seamCount = 0;
  const bool maps = mesh_.hasChannel2();
  if (maps) {
    for (const int32_t f : removedFaces) {
      const IndexTriple& v = mesh_.triangles[f].vertices;
      if (!uses(v, target)) continue;
      const int32_t element = mesh_.channel2Triangles[f][cornerOf(v, removed)];
      // Keeps at most two different elements: faces with 7, 7 and 9 give the seam 7, 9. The break
      // at two keeps the array from overflowing.
      if (seamCount == 0 || (seamCount == 1 && element != seam[0])) seam[seamCount++] = element;
      if (seamCount == 2) break;
    }
  }

  const Vector& targetPosition = mesh_.positions[target];
  double cost = 0.0;
  for (const int32_t f : removedFaces) {
    const SimplifierTriangle& triangle = mesh_.triangles[f];
    // A face on both ends disappears, so it has no plane to deviate from; only the boundary charge
    // applies.
    if (uses(triangle.vertices, target)) {
      if (materialBorder) cost += static_cast<double>(dot(triangle.normal, triangle.normal));
      continue;
    }
    cost += planeDistance(triangle.normal, mesh_.positions[triangle.vertices[0]], targetPosition);
    if (!maps) continue;
    const int32_t element = mesh_.channel2Triangles[f][cornerOf(triangle.vertices, removed)];
    // A corner whose element is on the seam costs nothing extra. Any other is charged against each
    // seam element: squared distances of 4 and 1 add 0.4 + 0.1 = 0.5.
    if (std::find(seam, seam + seamCount, element) != seam + seamCount) continue;
    for (int i = 0; i < seamCount; ++i) {
      cost += 0.1 * squaredDistance(mesh_.channel2Values[seam[i]], mesh_.channel2Values[element]);
    }
  }

  const size_t lower = static_cast<size_t>(std::min(a, b));
  // Makes edges between two border vertices dearer, including an inner edge that merely joins
  // them. The amount does not depend on the target, so it never sways the direction. A normal of
  // length 6 and an edge of length 2 add 6 / 2 * 2 = 6.
  if (border_[static_cast<size_t>(a)] && border_[static_cast<size_t>(b)]) {
    double halfArea = 0.0;
    const std::span<const int32_t> lowerFaces = vertexFaces_.of(static_cast<int32_t>(lower));
    // Several faces may use the edge; searching the lower vertex's list from the back settles on
    // the same one whichever way round a and b were passed.
    for (auto f = lowerFaces.rbegin(); f != lowerFaces.rend(); ++f) {
      const SimplifierTriangle& triangle = mesh_.triangles[*f];
      if (uses(triangle.vertices, a) && uses(triangle.vertices, b)) {
        halfArea = static_cast<double>(length(triangle.normal)) / 2.0;
        break;
      }
    }
    cost += halfArea * std::sqrt(squaredDistance(mesh_.positions[a], mesh_.positions[b]));
  }
  return cost;
}

// Expects both ends alive, which collapseNext has checked. It first gathers pairs and edges from
// the old triangles, then rewrites them, and only then prices edges; mixing these steps would
// compare old corners with new ones.
int32_t EdgeCollapseSimplifier::collapse(EdgeCollapseGroup& group, const EdgeCollapseCandidate& candidate) {
  const int32_t a = candidate.lower;
  const int32_t b = candidate.higher;
  const int32_t target = candidate.target;
  const int32_t removed = target == a ? b : a;
  collapsed_[static_cast<size_t>(removed)] = 1;
  border_[static_cast<size_t>(target)] = border_[static_cast<size_t>(a)] || border_[static_cast<size_t>(b)];

  // A face that was already degenerate does not count as vanishing, so it is not reported as
  // removed a second time.
  const auto vanishes = [&](const IndexTriple& v) { return uses(v, a) && uses(v, b) && threeDifferent(v); };
  const auto replaced = [&](int32_t vertex) { return vertex == removed ? target : vertex; };
  const std::span<const int32_t> removedList = vertexFaces_.of(removed);
  // The span looks into the list that the next line clears, so the faces are copied first.
  removedFaces_.assign(removedList.begin(), removedList.end());
  vertexFaces_.clear(removed);
  const std::vector<int32_t>& removedFaces = removedFaces_;

  // Channel elements of the removed vertex that pair with the target's in
  // the vanishing faces, and the edges whose costs change.
  std::vector<std::pair<int32_t, int32_t>> normalPairs;
  std::vector<std::pair<int32_t, int32_t>> mapPairs;
  std::vector<std::pair<int32_t, int32_t>> edges;
  // Names edges as they will be after the collapse. With 7 merged into 3, edge 7-5 is collected as
  // 3-5, and 7-3 is dropped because both ends become 3.
  const auto collectEdge = [&](int32_t x, int32_t y) {
    x = replaced(x);
    y = replaced(y);
    if (x != y) edges.emplace_back(std::min(x, y), std::max(x, y));
  };
  // The removed vertex's own edges: their candidates can never collapse
  // again, and leaving them in the heap until they come to the top doubled
  // its size (about five such edges a collapse).
  std::vector<std::pair<int32_t, int32_t>> deadEdges;
  for (const int32_t f : removedFaces) {
    const IndexTriple& v = mesh_.triangles[f].vertices;
    for (const int32_t other : v) {
      if (other != removed) deadEdges.emplace_back(std::min(other, removed), std::max(other, removed));
    }
    if (!vanishes(v)) {
      collectEdge(v[0], v[1]);
      collectEdge(v[1], v[2]);
      collectEdge(v[0], v[2]);
      continue;
    }
    const int removedCorner = cornerOf(v, removed);
    const int targetCorner = cornerOf(v, target);
    if (mesh_.hasChannel1()) {
      normalPairs.emplace_back(mesh_.channel1Triangles[f][removedCorner], mesh_.channel1Triangles[f][targetCorner]);
    }
    if (mesh_.hasChannel2()) {
      mapPairs.emplace_back(mesh_.channel2Triangles[f][removedCorner], mesh_.channel2Triangles[f][targetCorner]);
    }
    // The corner numbers add up to 3, so corners 0 and 2 leave 1.
    const int32_t third = v[3 - removedCorner - targetCorner];
    // The third vertex loses a face, which alters the cost of its edges even in faces the removed
    // vertex never touched.
    for (const int32_t g : vertexFaces_.of(third)) {
      const IndexTriple& w = mesh_.triangles[g].vertices;
      if (vanishes(w)) continue;
      for (const int32_t other : w) {
        if (other != third) collectEdge(third, other);
      }
    }
  }

  // Moves a corner to the target's side of the seam it was on. With the pair 7, 4 an element 7
  // becomes 4, while an unpaired 9 stays, so a separate seam is not welded.
  const auto takePaired = [](int32_t& element, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
    const auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == element; });
    if (found != pairs.end()) element = found->second;
  };
  int32_t vanished = 0;
  for (const int32_t f : removedFaces) {
    SimplifierTriangle& triangle = mesh_.triangles[f];
    IndexTriple& v = triangle.vertices;
    if (vanishes(v)) {
      ++vanished;
      for (const int32_t corner : v) {
        // The removed vertex's own list is already empty; only the two other corners still name
        // the face.
        if (corner != removed) vertexFaces_.eraseFirst(corner, f);
      }
    } else if (!uses(v, target)) {
      vertexFaces_.push(target, f);
    }
    // Vanished faces are rewritten too: two of their corners become the target, and writeResult
    // recognises them by that.
    for (int j = 0; j < 3; ++j) {
      if (v[j] != removed) continue;
      if (mesh_.hasChannel1()) takePaired(mesh_.channel1Triangles[f][j], normalPairs);
      if (mesh_.hasChannel2()) takePaired(mesh_.channel2Triangles[f][j], mapPairs);
      v[j] = target;
    }
    // Must precede the pricing below, which measures distances to the planes of these normals.
    triangle.normal = mesh_.faceNormal(v);
  }

  std::sort(edges.begin(), edges.end());
  // Neighbouring faces collect the same edge more than once, and applyChanges needs each edge a
  // single time.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  // The costs below read the faces around both ends of every changed edge
  // and a corner of each. In a large mesh one collapse's neighbourhood spans
  // rows of faces far apart in memory: fetching them all first, then their
  // corners, lets their cache misses overlap.
  const auto eachFaceAround = [&](const auto& visit) {
    for (const auto& [x, y] : edges) {
      for (const int32_t end : {x, y}) {
        for (const int32_t f : vertexFaces_.of(end)) visit(mesh_.triangles[f]);
      }
    }
  };
  eachFaceAround([](const SimplifierTriangle& t) { __builtin_prefetch(&t); });
  eachFaceAround([&](const SimplifierTriangle& t) { __builtin_prefetch(&mesh_.positions[t.vertices[0]]); });
  std::vector<EdgeCollapseGroup::EdgeChange> changes;
  changes.reserve(edges.size());
  for (const auto& [x, y] : edges) {
    if (!vertexFaces_.empty(x) && !vertexFaces_.empty(y)) {
      changes.push_back({group.evaluateEdge(x, y), true});
    } else {
      EdgeCollapseCandidate gone;
      gone.lower = x;
      gone.higher = y;
      changes.push_back({gone, false});
    }
  }
  std::sort(deadEdges.begin(), deadEdges.end());
  deadEdges.erase(std::unique(deadEdges.begin(), deadEdges.end()), deadEdges.end());
  // These edges all name the removed vertex, which collectEdge has replaced everywhere in `edges`,
  // so no edge appears in both lists.
  for (const auto& [x, y] : deadEdges) {
    EdgeCollapseCandidate gone;
    gone.lower = x;
    gone.higher = y;
    changes.push_back({gone, false});
  }
  group.applyChanges(changes);
  return vanished;
}

void EdgeCollapseSimplifier::writeResult(const MeshNormalisation& normalisation) {
  // A vertex stays when a triangle with three different corners uses it;
  // every other triangle vanished in a collapse or came degenerate.
  std::vector<int32_t> numbers(static_cast<size_t>(mesh_.vertexCount()), -1);
  // Marks used vertices with 0 first and numbers them in order afterwards. If 1 of the vertices 0
  // to 3 is unused, the numbers become 0, -1, 1, 2.
  for (const SimplifierTriangle& triangle : mesh_.triangles) {
    if (!threeDifferent(triangle.vertices)) continue;
    for (const int32_t corner : triangle.vertices) numbers[static_cast<size_t>(corner)] = 0;
  }
  Table<Vector> positions;
  for (int32_t v = 0; v < mesh_.vertexCount(); ++v) {
    if (numbers[static_cast<size_t>(v)] < 0) continue;
    numbers[static_cast<size_t>(v)] = positions.count();
    positions.append(mesh_.positions[v]);
  }
  for (SimplifierTriangle& triangle : mesh_.triangles) {
    // Equal corners get equal numbers, so a degenerate triangle still shows as one to the call
    // below, even where its corners are now -1.
    for (int32_t& corner : triangle.vertices) corner = numbers[static_cast<size_t>(corner)];
  }
  mesh_.dropDegenerateTriangles();
  mesh_.positions = std::move(positions);
  if (mesh_.hasChannel1()) SimplifierMesh::compactAttributes(mesh_.channel1Values, mesh_.channel1Triangles);
  if (mesh_.hasChannel2()) SimplifierMesh::compactAttributes(mesh_.channel2Values, mesh_.channel2Triangles);
  mesh_.restore(normalisation);
}

void EdgeCollapseSimplifier::simplify(int32_t targetFaces) {
  const MeshNormalisation normalisation = mesh_.normalise();
  collapsed_.assign(static_cast<size_t>(mesh_.vertexCount()), 0);
  prepare();

  // One piece per connected set of faces, named by its root vertex.
  std::vector<std::unique_ptr<EdgeCollapseGroup>> queue;
  std::vector<EdgeCollapseGroup*> pieceOfRoot(static_cast<size_t>(mesh_.vertexCount()), nullptr);
  for (int32_t v = 0; v < mesh_.vertexCount(); ++v) {
    if (components_[static_cast<size_t>(v)] >= 0 || vertexFaces_.empty(v)) continue;
    queue.push_back(std::make_unique<EdgeCollapseGroup>(v, *this));
    pieceOfRoot[static_cast<size_t>(v)] = queue.back().get();
  }
  for (int32_t f = 0; f < mesh_.faceCount(); ++f) {
    // The root always has a piece: only faces join vertices, so every member of a face's set has a
    // face of its own.
    const int32_t root = UnionFind::find(components_, mesh_.triangles[f].vertices[0]);
    pieceOfRoot[static_cast<size_t>(root)]->addFace(f);
  }
  // Built only now, since each face added can change a piece's cheapest cost and so its place.
  std::make_heap(queue.begin(), queue.end(), LaterPiece());

  const int64_t target = targetFaces;
  int64_t budget = mesh_.faceCount() - target;
  while (budget > 0 && !queue.empty()) {
    // The piece leaves the queue while it collapses, because its key changes and the heap would
    // not notice. One without candidates does not return.
    std::pop_heap(queue.begin(), queue.end(), LaterPiece());
    std::unique_ptr<EdgeCollapseGroup> piece = std::move(queue.back());
    queue.pop_back();
    if (queue.empty()) {
      // The last piece is reduced to the target on its own.
      piece->finish(piece->faceCount() - target);
      break;
    }
    budget -= piece->collapseNext();
    if (!piece->hasCandidates()) continue;
    queue.push_back(std::move(piece));
    std::push_heap(queue.begin(), queue.end(), LaterPiece());
  }
  // Pieces are left here only once the budget is spent, when together they hold at most the
  // target's faces. Each budget is therefore zero or less, and only collapses that cost exactly 0
  // still happen: with a target of 100, pieces of 60 and 40 get -40 and -60.
  while (!queue.empty()) {
    std::pop_heap(queue.begin(), queue.end(), LaterPiece());
    queue.back()->finish(queue.back()->faceCount() - target);
    queue.pop_back();
  }
  writeResult(normalisation);
}

}  // namespace KUtils
