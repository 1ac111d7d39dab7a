#pragma once
// Vertex clustering: the unit cube is cut into a grid of cells, every cell's
// vertices merge into one representative, and triangles that no longer span
// three cells disappear.

#include <cstdint>
#include <vector>

#include "kutils/containers/hash_map.h"
#include "kutils/threads/multithreaded.h"
#include "usdprovider/simplifier.h"

namespace KUtils {

class ClusteringSimplifier final : public Simplifier {
 public:
  using Simplifier::Simplifier;

  void simplify(int32_t targetFaces) override;

  // The grid resolution for the target on the normalised mesh: 0 when the
  // mesh has fewer faces than the target, else at most 1000.
  int32_t chooseResolution(int32_t targetFaces) const;

 private:
  // The faces with a corner in one cell, and the cluster's vertex index.
  struct Cluster {
    std::vector<int32_t> faces;
    int32_t index = -1;
  };
  using ClusterMap = HashMap<int32_t, Cluster>;

  // A per-corner channel while the representatives are chosen: its
  // union-find (flattened before the job, read-only during it), the index
  // triples as they were and the remapped ones each cluster writes for the
  // corners in its own cell.
  struct ChannelRemap {
    Table<IndexTriple>* source = nullptr;
    std::vector<int32_t> parents;
    std::vector<IndexTriple> remapped;
  };

  // Chooses each cluster's representative; every cluster is taken by one
  // worker, in the order of the occupied cluster-map slots.
  class ChooseVertices final : public MultiThreaded {
   public:
    ChooseVertices(ClusteringSimplifier& simplifier, const ClusterMap& clusters, std::vector<Vector>& vertices);
    int32_t run(std::atomic<int32_t>* stop, std::atomic<int32_t>* progress, uint32_t threadIndex,
                int32_t numThreads) override;
    const char* getName() const override { return "SimplifierChooseVertices"; }

   private:
    ClusteringSimplifier& simplifier_;
    const ClusterMap& clusters_;
    std::vector<uint32_t> slots_;
    std::vector<Vector>& vertices_;
  };

  // The cells of all vertices at resolution r (ids as 64-bit integers: r
  // may exceed 1000 while the resolution is chosen).
  std::vector<int64_t> cellsAt(int32_t resolution) const;
  int32_t countKeptFaces(int32_t resolution) const;
  void joinAttributes(ChannelRemap& channel) const;
  // Writes the cluster's vertex and, when a mesh vertex was chosen, remaps
  // the channel elements of the corners in its cell; runs on the workers, so
  // it writes nothing another cluster writes or reads.
  void chooseCluster(int32_t cell, const Cluster& cluster, std::vector<Vector>& vertices);
  // The chosen mesh vertex, or -1 when no candidate was found.
  int32_t chooseRepresentative(int32_t cell, const std::vector<int32_t>& faces) const;
  double scoreVertex(int32_t vertex, const std::vector<int32_t>& faces) const;
  void remapAttributes(int32_t vertex, const Cluster& cluster, ChannelRemap& channel) const;

  int32_t resolution_ = 0;
  std::vector<int32_t> vertexCells_;
  std::vector<int32_t> vertexClusters_;
  ChannelRemap normals_;
  ChannelRemap mapCoordinates_;
};

}  // namespace KUtils
