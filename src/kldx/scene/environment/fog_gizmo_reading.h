#pragma once
// Reading an environment fog's gizmos from its plug-ins: the triangles that
// bound the fog, the settings of each gizmo, whether they change in time,
// and what a live link's edit of them reaches.

#include <functional>
#include <optional>
#include <vector>

#include "gpu/path/path_fog.h"
#include "kutils/maths/vector.h"
#include "kutils/strings/charstring.h"

namespace KUtils {
class KeloPlugin;
}

namespace kldx {

class PendingLiveLinkRecords;
struct LoadedAsset;

// Resolves the file name a gizmo's mesh file gives, as the fog's load
// resolves its files; empty: names are opened as they stand.
using FogGizmoPaths = std::function<KUtils::CharString(const char*)>;
// The resolution of the files of `asset`'s scene.
FogGizmoPaths fogGizmoPathsOf(const LoadedAsset& asset);
// When fog gizmos are read: the file's `time` (of its keys), the scene's
// frame `meshFrame` at its `frameRate`, which mesh files play at, and how
// mesh files are found.
struct FogGizmoTime {
  double time = 0.0;
  double meshFrame = 0.0;
  double frameRate = 24.0;
  FogGizmoPaths resolve;
};
// The triangles of the meshes (static meshes and mesh files) of `fog`'s
// "EnvFogMeshGizmo" plug-ins in world space (their transforms after the
// load's `base`, as its nodes are placed), each with the index of its
// gizmo, at `when`; none when it lists no gizmo (scene_fog_gizmos.cpp).
std::optional<std::vector<gpu::shaders::FogGizmoTriangle>> readFogGizmoTriangles(const KUtils::KeloPlugin& fog,
                                                                                const KUtils::Transform& base,
                                                                                const FogGizmoTime& when = {});
// The setting records of `fog`'s gizmos, in the order of their indices:
// each light a gizmo lists by the object id `lightObject` gives its
// plug-in (none: a light the scene lacks), and its fade-out radius.
std::vector<gpu::shaders::FogGizmoTriangle> readFogGizmoSettings(
    const KUtils::KeloPlugin& fog, const std::function<std::optional<uint32_t>(const KUtils::KeloPlugin&)>& lightObject);
// Whether a gizmo of `fog` has a keyed transform, a mesh with keyed
// vertices or a mesh file whose frame follows the time.
bool fogGizmosAreKeyed(const KUtils::KeloPlugin& fog, const FogGizmoTime& when = {});
// Records that each of `fog`'s gizmos depends on its geometry and every mesh
// that geometry wraps, so that a live link's edit of any of them reads the
// fog's gizmos again at once.
void recordFogGizmoDependencies(const KUtils::KeloPlugin& fog, PendingLiveLinkRecords& records);

}  // namespace kldx
