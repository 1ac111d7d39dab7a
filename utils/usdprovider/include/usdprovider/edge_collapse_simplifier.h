#pragma once
// Edge collapses, cheapest first: each connected piece of the mesh keeps a
// queue of candidate edges, and a queue of the pieces decides which piece
// collapses next. A border vertex only ever absorbs its neighbour.

#include <cstdint>
#include <vector>

#include "usdprovider/simplifier.h"
#include "usdprovider/vertex_face_lists.h"

namespace KUtils {

class EdgeCollapseGroup;

// Collapsing the edge (lower, higher) into `target`, one of its two ends.
struct EdgeCollapseCandidate {
  int32_t lower = 0;
  int32_t higher = 0;
  double cost = 0.0;
  int32_t target = 0;
};

class EdgeCollapseSimplifier final : public Simplifier {
 public:
  using Simplifier::Simplifier;

  void simplify(int32_t targetFaces) override;

 private:
  friend class EdgeCollapseGroup;

  void prepare();
  // The cost of collapsing the edge a-b into `target`.
  double collapseCost(int32_t a, int32_t b, int32_t target) const;
  // Collapses the candidate's edge; returns the number of faces that vanish.
  int32_t collapse(EdgeCollapseGroup& group, const EdgeCollapseCandidate& candidate);
  void writeResult(const MeshNormalisation& normalisation);
  // Whether the vertex has not been collapsed into another.
  bool isAlive(int32_t vertex) const;

  std::vector<int32_t> components_;
  VertexFaceLists vertexFaces_;
  std::vector<int32_t> removedFaces_;  // collapse's copy of the removed vertex's faces, kept for its space
  std::vector<uint8_t> border_;
  // 1 for a vertex collapsed into another, which never lives again.
  std::vector<uint8_t> collapsed_;
};

}  // namespace KUtils
