/*
 * Reduces a mesh towards a target number of faces with a method picked by number. The combined
 * method first clusters to a coarser goal and then collapses edges down to the target, both on the
 * same mesh in place.
 */
#include "usdprovider/simplifier.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "usdprovider/clustering_simplifier.h"
#include "usdprovider/edge_collapse_simplifier.h"

namespace KUtils {

void CombinedSimplifier::simplify(int32_t targetFaces) {
  // Saturated: four times a very large target would wrap around.
  const int64_t clusterTarget = std::clamp<int64_t>(int64_t{4} * targetFaces, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max());
  {
    // For a target of 1000 this pass aims at 4000 faces and leaves the rest to edge collapse. The
    // block ends the clustering object before the next pass works on the mesh.
    ClusteringSimplifier clustering(mesh_);
    clustering.setThreadCount(threadCount());
    clustering.simplify(static_cast<int32_t>(clusterTarget));
  }
  EdgeCollapseSimplifier(mesh_).simplify(targetFaces);
}

bool simplifyMesh(SimplifierMesh& mesh, int32_t kind, int32_t targetFaces) {
  std::unique_ptr<Simplifier> simplifier;
  switch (kind) {
    case 1:
      simplifier = std::make_unique<ClusteringSimplifier>(mesh);
      break;
    case 2:
      simplifier = std::make_unique<EdgeCollapseSimplifier>(mesh);
      break;
    case 3:
      simplifier = std::make_unique<CombinedSimplifier>(mesh);
      break;
    default:
      return false;
  }
  // Checked before any pass runs, so false means either an unknown kind or a mesh with
  // inconsistent tables, and no simplification was done.
  if (!mesh.isValid()) return false;
  simplifier->simplify(targetFaces);
  return true;
}

}  // namespace KUtils
