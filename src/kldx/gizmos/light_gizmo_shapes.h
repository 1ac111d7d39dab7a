#pragma once
// The wire models of the light gizmos, one per light kind, in one line-list
// mesh whose indices are its vertex numbers; lights shine along local -z.
#include "gizmo_mesh.h"
#include "kldx/gizmos/scene_raster_gizmos.h"

namespace kldx {

// Empties `mesh` and fills it with the shapes of light kinds 0 to 11 (kinds
// sharing a shape share its range); `table` gets each kind's range.
void buildLightShapes(GizmoMesh& mesh, LightMeshTable& table);

}  // namespace kldx
