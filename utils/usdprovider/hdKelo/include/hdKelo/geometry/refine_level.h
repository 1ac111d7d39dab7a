// The refine level a subdivision surface takes when neither the mesh nor the
// render settings name one, on the Hydra path and the direct walk alike.
#pragma once

#include <cstddef>

namespace HdKelo {

// Refinement stops adding levels once the refined mesh would pass this many
// triangles: each level makes about four of one, so a dense mesh (a scan)
// already holds the detail that refining would add, at 16 times its memory
// for two levels.
inline constexpr std::size_t kRefinedTriangleBudget = std::size_t{1} << 18;

// The default level (two) for a mesh of `triangles`, lowered level by level
// while the refined mesh would pass the budget; 0 for a mesh already past it.
constexpr int defaultRefineLevel(std::size_t triangles, int level = 2) {
    while (level > 0 && (triangles << (2 * level)) > kRefinedTriangleBudget) --level;
    return level;
}

}  // namespace HdKelo
