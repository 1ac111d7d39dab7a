#pragma once
// Mesh simplifiers: each reduces a SimplifierMesh in place towards a target
// triangle count.

#include <cstdint>

#include "usdprovider/simplifier_mesh.h"

namespace KUtils {

class Simplifier {
 public:
  explicit Simplifier(SimplifierMesh& mesh) : mesh_(mesh) {}
  Simplifier(const Simplifier&) = delete;
  Simplifier& operator=(const Simplifier&) = delete;
  virtual ~Simplifier() = default;

  // Reduces the mesh, which must be valid (SimplifierMesh::isValid).
  virtual void simplify(int32_t /*targetFaces*/) {}

  // Worker threads of the parallel steps; 0 takes the thread pool's default.
  int32_t threadCount() const { return threadCount_; }
  void setThreadCount(int32_t count) { threadCount_ = count; }

 protected:
  SimplifierMesh& mesh_;

 private:
  int32_t threadCount_ = 0;
};

// Vertex clustering towards four times the target, then edge collapses to
// the target.
class CombinedSimplifier final : public Simplifier {
 public:
  using Simplifier::Simplifier;
  void simplify(int32_t targetFaces) override;
};

// Kind 1 clusters vertices, 2 collapses edges, 3 does both. Answers false and
// leaves the mesh as it was for any other kind and for a mesh with an index
// outside its table.
bool simplifyMesh(SimplifierMesh& mesh, int32_t kind, int32_t targetFaces);

}  // namespace KUtils
