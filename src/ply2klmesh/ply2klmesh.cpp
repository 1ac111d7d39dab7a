// ply2klmesh <input> <output.klmesh> [options]: converts a mesh or point
// cache of another tool into the renderer's mesh cache.
//   PLY, OBJ:  -flipYZ, -flipNormals, -smoothNormals with -smoothAngle <degrees>
//   Alembic:   -flipNormals, -frame <n> with -padding <digits>, -oneFramePerFile,
//              -alembicMode <0 Maya | 1 Houdini>, -subdivideAllMeshes with
//              -subdivisionLevel <n>, -subdivideUVs, -preserveGeomBorders with
//              -preserveMapBordersMode <none | internal | all>
// Houdini geometry, RealFlow and particle caches are not read (exit 2).
#include <string>
#include <vector>

#include "conversions.h"

int main(int argc, char** argv) { return runConverter(std::vector<std::string>(argv + 1, argv + argc)); }
