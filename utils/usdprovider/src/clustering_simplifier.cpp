/*
 * Reduces a mesh's face count by laying a uniform grid over it and merging the vertices of each
 * cell into one. simplify() drives the work: it normalises the mesh, picks a grid resolution from
 * the wanted face count, groups vertices and faces by cell, lets worker threads choose a position
 * for each cell, then rewrites the indices and drops collapsed faces. The workers share the mesh,
 * the cell and cluster numbers and the attribute sets read-only, and write to separate places.
 * Grid arithmetic expects coordinates in [0, 1], so it must run between normalise() and restore().
 */
#include "usdprovider/clustering_simplifier.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "kutils/threads/thread_manager.h"
#include "union_find.h"

namespace KUtils {

namespace {

constexpr int32_t kFirstResolution = 50;
constexpr int32_t kMaxResolution = 1000;
// Resolutions computed from the first count are capped here: four halvings
// still leave them above the final cap, so the answer is the same.
constexpr double kResolutionLimit = 1 << 20;
// A third of a cell's edge: the search for a representative splits each cell into 3 × 3 × 3 boxes.
constexpr float kSubCellStep = 0.33333334f;
// Widens each box a little on both sides, so that a vertex which rounding puts just outside its
// box is still found.
constexpr float kInsideTolerance = 1e-6f;

// The cell coordinate of x in [0, 1] at resolution r; non-finite and
// negative coordinates take cell 0, so no conversion is undefined.
int32_t cellCoordinate(float x, int32_t resolution) {
  const float scaled = static_cast<float>(resolution) * x;
  if (!std::isfinite(scaled) || scaled < 0.0f) return 0;
  // The upper bound belongs to the last cell: at resolution 50, x = 1 scales to 50 and takes cell
  // 49.
  if (scaled >= static_cast<float>(resolution)) return resolution - 1;
  return static_cast<int32_t>(scaled);
}

// The lowest corner of a cell.
Vector cellCorner(int32_t cell, int32_t resolution) {
  // Undoes the numbering x + r·y + r²·z of cellsAt(). At resolution 50, cell 2651 is x 1, y 3, z
  // 1, whose corner is (0.02, 0.06, 0.02).
  const int32_t r = resolution;
  const float size = 1.0f / static_cast<float>(r);
  return {static_cast<float>(cell % r) * size, static_cast<float>((cell / r) % r) * size,
          static_cast<float>((cell / r / r) % r) * size};
}

// A face keeps its area only when its corners fall in three different cells; with two in one cell
// it collapses to an edge or a point.
bool threeDifferent(int64_t a, int64_t b, int64_t c) { return a != b && b != c && a != c; }

}  // namespace

// The cell number of each vertex, in vertex order. The numbers are 64-bit because
// chooseResolution() may try resolutions up to 2^20, where they come close to 2^60.
std::vector<int64_t> ClusteringSimplifier::cellsAt(int32_t resolution) const {
  std::vector<int64_t> cells(static_cast<size_t>(mesh_.vertexCount()));
  const int64_t r = resolution;
  for (int32_t i = 0; i < mesh_.vertexCount(); ++i) {
    const Vector& p = mesh_.positions[i];
    cells[static_cast<size_t>(i)] = cellCoordinate(p.x, resolution) + r * cellCoordinate(p.y, resolution) +
                                    r * r * cellCoordinate(p.z, resolution);
  }
  return cells;
}

// Predicts the face count a resolution would leave, without changing the mesh. Each call visits
// all vertices and faces, so chooseResolution() limits how often it asks.
int32_t ClusteringSimplifier::countKeptFaces(int32_t resolution) const {
  const std::vector<int64_t> cells = cellsAt(resolution);
  int32_t kept = 0;
  for (const SimplifierTriangle& triangle : mesh_.triangles) {
    const IndexTriple& v = triangle.vertices;
    kept += threeDifferent(cells[static_cast<size_t>(v[0])], cells[static_cast<size_t>(v[1])],
                           cells[static_cast<size_t>(v[2])]);
  }
  return kept;
}

// Searches for a grid that keeps between half and twice the target. Returns 0, which simplify()
// takes as "leave the mesh alone", when there are already fewer faces than the target; a mesh with
// exactly that many is still clustered.
int32_t ClusteringSimplifier::chooseResolution(int32_t targetFaces) const {
  if (mesh_.faceCount() < targetFaces) return 0;
  const int64_t target = targetFaces;
  int32_t resolution = kFirstResolution;
  int32_t kept = countKeptFaces(resolution);
  if (kept == 0) {
    // Every face lies inside one cell at the first resolution: take the
    // finest grid.
    resolution = kMaxResolution;
  } else {
    // A first guess in proportion to the count: with 4000 faces kept at 50 and a target of 1000,
    // ceil(12.5) gives 13. The loop below corrects it by doubling or halving. The lower clamp
    // keeps the result from becoming 0, which has its own meaning to the caller.
    const double scaled = std::ceil(static_cast<double>(resolution) * static_cast<double>(target) / kept);
    resolution = static_cast<int32_t>(std::clamp(scaled, 1.0, kResolutionLimit));
  }
  kept = countKeptFaces(resolution);
  for (int round = 0; round < 4; ++round) {
    if (kept < target / 2) {
      resolution *= 2;
      // Past the cap another count would be wasted, as the result is cut to 1000 anyway: 600
      // doubles to 1200 and stops here. Exactly 1000 is still counted and may be halved again.
      if (resolution > 998 && resolution != kMaxResolution) break;
    } else if (kept <= 2 * target) {
      break;
    } else {
      // A grid of one cell keeps no face, so it is never halved unless the
      // target is negative; it stays at one cell.
      resolution = std::max(resolution / 2, 1);
    }
    // No round follows the fourth, so its count would go unused.
    if (round < 3) kept = countKeptFaces(resolution);
  }
  return std::min(resolution, kMaxResolution);
}

// Joins the elements at the two ends of each face edge that lies within one cell. Chains of such
// edges put elements of different vertices in one set, which remapAttributes() later replaces by a
// single element.
void ClusteringSimplifier::joinAttributes(ChannelRemap& channel) const {
  const Table<IndexTriple>& elements = *channel.source;
  for (int32_t f = 0; f < mesh_.faceCount(); ++f) {
    const IndexTriple& v = mesh_.triangles[f].vertices;
    for (int j = 0; j < 3; ++j) {
      const int k = (j + 1) % 3;
      if (vertexCells_[static_cast<size_t>(v[j])] == vertexCells_[static_cast<size_t>(v[k])]) {
        UnionFind::join(channel.parents, elements[f][j], elements[f][k]);
      }
    }
  }
}

// Rates a vertex as the cell's representative; the lowest score wins. The base is the summed
// distance to the planes of the cell's faces. Vertices where per-face values or channel 2 indices
// differ are favoured, so that such borders survive: a base of 2.0 becomes 0.2 on a channel 2 seam
// and 12.0 off it.
double ClusteringSimplifier::scoreVertex(int32_t vertex, const std::vector<int32_t>& faces) const {
  const Vector& p = mesh_.positions[vertex];
  double score = 0.0;
  for (const int32_t f : faces) {
    const SimplifierTriangle& triangle = mesh_.triangles[f];
    score += planeDistance(triangle.normal, mesh_.positions[triangle.vertices[0]], p);
  }
  // Whether the corners at the vertex disagree in a per-face table.
  const auto differsAtVertex = [&](auto&& valueAt) {
    // A separate flag is needed because the default value of `first` could equal a real one.
    bool seen = false;
    decltype(valueAt(0, 0)) first{};
    for (const int32_t f : faces) {
      const IndexTriple& v = mesh_.triangles[f].vertices;
      for (int j = 0; j < 3; ++j) {
        if (v[j] != vertex) continue;
        const auto value = valueAt(f, j);
        if (!seen) {
          first = value;
          seen = true;
        } else if (value != first) {
          return true;
        }
      }
    }
    return false;
  };
  if (mesh_.hasTriangleValues1() && differsAtVertex([this](int32_t f, int) { return mesh_.triangleValues1[f]; })) {
    score *= 0.1;
  }
  if (mesh_.hasChannel2()) {
    const bool seam = differsAtVertex([this](int32_t f, int j) { return (*mapCoordinates_.source)[f][j]; });
    return seam ? score * 0.1 : score + 10.0;
  }
  return score;
}

// Tries at most one vertex from each of the cell's 27 boxes, the first met in face order, which
// bounds the scoring work in crowded cells. Returns -1 when no box holds a corner, as for a vertex
// with non-finite coordinates, which is put in cell 0 but passes no box test.
int32_t ClusteringSimplifier::chooseRepresentative(int32_t cell, const std::vector<int32_t>& faces) const {
  const Vector corner = cellCorner(cell, resolution_);
  const float step = (1.0f / static_cast<float>(resolution_)) * kSubCellStep;
  double best = 1e99;
  int32_t chosen = -1;
  for (int sx = 0; sx < 3; ++sx) {
    for (int sy = 0; sy < 3; ++sy) {
      for (int sz = 0; sz < 3; ++sz) {
        const Vector low = corner + Vector{static_cast<float>(sx) * step, static_cast<float>(sy) * step,
                                           static_cast<float>(sz) * step};
        const Vector high = low + Vector{step, step, step};
        const auto inside = [&](const Vector& p) {
          return p.x >= low.x - kInsideTolerance && p.x < high.x + kInsideTolerance &&
                 p.y >= low.y - kInsideTolerance && p.y < high.y + kInsideTolerance &&
                 p.z >= low.z - kInsideTolerance && p.z < high.z + kInsideTolerance;
        };
        int32_t candidate = -1;
        for (const int32_t f : faces) {
          for (const int32_t v : mesh_.triangles[f].vertices) {
            if (inside(mesh_.positions[v])) {
              candidate = v;
              break;
            }
          }
          if (candidate >= 0) break;
        }
        if (candidate < 0) continue;
        const double score = scoreVertex(candidate, faces);
        // The strict comparison lets the earlier box win a tie, so the choice does not depend on
        // thread timing.
        if (score < best) {
          best = score;
          chosen = candidate;
        }
      }
    }
  }
  return chosen;
}

// Moves the cluster's corners onto the attribute elements used at the chosen vertex. The first
// pass notes, for each joined set, an element found at that vertex, the last one winning; the
// second gives it to the cluster's corners of the same set. With 5 and 9 joined and 9 at the
// chosen vertex, a corner holding 5 gets 9. Corners of other sets keep their element.
void ClusteringSimplifier::remapAttributes(int32_t vertex, const Cluster& cluster, ChannelRemap& channel) const {
  const Table<IndexTriple>& source = *channel.source;
  std::vector<std::pair<int32_t, int32_t>> rootToElement;
  for (const int32_t f : cluster.faces) {
    const IndexTriple& v = mesh_.triangles[f].vertices;
    for (int j = 0; j < 3; ++j) {
      if (v[j] != vertex) continue;
      const int32_t element = source[f][j];
      const int32_t root = UnionFind::flatRoot(channel.parents, element);
      const auto found = std::find_if(rootToElement.begin(), rootToElement.end(),
                                      [root](const auto& entry) { return entry.first == root; });
      if (found == rootToElement.end()) {
        rootToElement.emplace_back(root, element);
      } else {
        found->second = element;
      }
    }
  }
  for (const int32_t f : cluster.faces) {
    const IndexTriple& v = mesh_.triangles[f].vertices;
    for (int j = 0; j < 3; ++j) {
      // A face that spans cells is listed in several clusters. Writing only this cluster's corners
      // keeps workers off each other's entries, and writing to `remapped` leaves the source
      // unchanged for those still reading it.
      if (vertexClusters_[static_cast<size_t>(v[j])] != cluster.index) continue;
      const int32_t root = UnionFind::flatRoot(channel.parents, source[f][j]);
      const auto found = std::find_if(rootToElement.begin(), rootToElement.end(),
                                      [root](const auto& entry) { return entry.first == root; });
      if (found != rootToElement.end()) channel.remapped[static_cast<size_t>(f)][j] = found->second;
    }
  }
}

void ClusteringSimplifier::chooseCluster(int32_t cell, const Cluster& cluster, std::vector<Vector>& vertices) {
  const int32_t chosen = chooseRepresentative(cell, cluster.faces);
  if (chosen < 0) {
    // Without a representative the cell's lowest corner stands in, and the attributes stay as they
    // were.
    vertices[static_cast<size_t>(cluster.index)] = cellCorner(cell, resolution_);
    return;
  }
  vertices[static_cast<size_t>(cluster.index)] = mesh_.positions[chosen];
  if (mesh_.hasChannel1()) remapAttributes(chosen, cluster, normals_);
  if (mesh_.hasChannel2()) remapAttributes(chosen, cluster, mapCoordinates_);
}

ClusteringSimplifier::ChooseVertices::ChooseVertices(ClusteringSimplifier& simplifier, const ClusterMap& clusters,
                                                     std::vector<Vector>& vertices)
    : simplifier_(simplifier), clusters_(clusters), vertices_(vertices) {
  // Gathers the occupied slots so that workers can divide them by position. The map must not
  // change while the job runs, as the slots would no longer fit it.
  slots_.reserve(clusters.count());
  for (uint32_t slot = 0; slot < clusters.bucketCount(); ++slot) {
    if (clusters.isUsed(slot)) slots_.push_back(slot);
  }
}

int32_t ClusteringSimplifier::ChooseVertices::run(std::atomic<int32_t>* stop, std::atomic<int32_t>* /*progress*/,
                                                  uint32_t threadIndex, int32_t numThreads) {
  // Workers take interleaved slots: of four, worker 1 handles 1, 5, 9 and so on. The minimum of 1
  // keeps the loop advancing when the thread count is 0.
  const size_t stride = static_cast<size_t>(std::max(numThreads, 1));
  for (size_t i = threadIndex; i < slots_.size(); i += stride) {
    if (stop && stop->load(std::memory_order_relaxed) != 0) break;
    simplifier_.chooseCluster(clusters_.key(slots_[i]), clusters_.value(slots_[i]), vertices_);
  }
  return 0;
}

void ClusteringSimplifier::simplify(int32_t targetFaces) {
  const MeshNormalisation normalisation = mesh_.normalise();
  resolution_ = chooseResolution(targetFaces);
  if (resolution_ == 0) {
    mesh_.restore(normalisation);
    return;
  }
  const std::vector<int64_t> cells = cellsAt(resolution_);
  vertexCells_.assign(cells.begin(), cells.end());  // below 1000^3: fits

  // Elements of a channel that meet across an edge inside one cell belong
  // together; the sets are flattened so that the workers only read them.
  const auto prepareChannel = [this](ChannelRemap& channel, Table<Vector>& values, Table<IndexTriple>& indices) {
    channel.source = &indices;
    channel.parents.assign(static_cast<size_t>(values.count()), -1);
    joinAttributes(channel);
    UnionFind::flatten(channel.parents);
    // Starts as a copy, so corners that no cluster remaps keep their element.
    channel.remapped.assign(indices.begin(), indices.end());
  };
  if (mesh_.hasChannel1()) prepareChannel(normals_, mesh_.channel1Values, mesh_.channel1Triangles);
  if (mesh_.hasChannel2()) prepareChannel(mapCoordinates_, mesh_.channel2Values, mesh_.channel2Triangles);

  ClusterMap clusters(10, 0.8f);
  // Vertices that no face uses stay at -1 and get no cluster, hence no position in the result.
  vertexClusters_.assign(static_cast<size_t>(mesh_.vertexCount()), -1);
  int32_t clusterCount = 0;
  for (int32_t f = 0; f < mesh_.faceCount(); ++f) {
    SimplifierTriangle& triangle = mesh_.triangles[f];
    // Set for all faces before the job starts, since scoreVertex() reads the normals of any face
    // in a cell.
    triangle.normal = mesh_.faceNormal(triangle.vertices);
    int32_t corners[3];
    for (int j = 0; j < 3; ++j) {
      const int32_t vertex = triangle.vertices[j];
      corners[j] = vertexCells_[static_cast<size_t>(vertex)];
      uint32_t slot = clusters.find(corners[j]);
      // Clusters are numbered in the order their cells are first met, which fixes the new vertex
      // numbers.
      if (slot == clusters.bucketCount()) slot = clusters.insert(corners[j], Cluster{{}, clusterCount++});
      vertexClusters_[static_cast<size_t>(vertex)] = clusters.value(slot).index;
    }
    // Lists the face once for each different cell it touches: corners in cells 7, 7 and 12 add it
    // to 7 and to 12. A repeat would count its plane twice in the scores.
    clusters.value(clusters.find(corners[0])).faces.push_back(f);
    if (corners[1] != corners[0]) clusters.value(clusters.find(corners[1])).faces.push_back(f);
    if (corners[2] != corners[0] && corners[2] != corners[1]) {
      clusters.value(clusters.find(corners[2])).faces.push_back(f);
    }
  }

  std::vector<Vector> vertices(static_cast<size_t>(clusterCount));
  {
    ChooseVertices job(*this, clusters, vertices);
    const std::unique_ptr<ThreadManager> manager(newThreadManager());
    manager->runJob(threadCount(), &job, nullptr, 0);
  }

  // Only now may the old vertex numbers go, because the workers looked up positions and clusters
  // by them.
  for (SimplifierTriangle& triangle : mesh_.triangles) {
    for (int32_t& vertex : triangle.vertices) vertex = vertexClusters_[static_cast<size_t>(vertex)];
  }
  const auto takeRemapped = [](ChannelRemap& channel) {
    std::copy(channel.remapped.begin(), channel.remapped.end(), channel.source->begin());
  };
  // Must come before the degenerate faces are dropped: `remapped` is indexed by the old face
  // numbers.
  if (mesh_.hasChannel1()) takeRemapped(normals_);
  if (mesh_.hasChannel2()) takeRemapped(mapCoordinates_);
  mesh_.dropDegenerateTriangles();

  Table<Vector> positions;
  positions.setCount(clusterCount, true);
  std::copy(vertices.begin(), vertices.end(), positions.begin());
  mesh_.positions = std::move(positions);
  if (mesh_.hasChannel1()) SimplifierMesh::compactAttributes(mesh_.channel1Values, mesh_.channel1Triangles);
  if (mesh_.hasChannel2()) SimplifierMesh::compactAttributes(mesh_.channel2Values, mesh_.channel2Triangles);
  // The chosen positions and cell corners are still in normalised space, so the scale is undone
  // last.
  mesh_.restore(normalisation);
}

}  // namespace KUtils
