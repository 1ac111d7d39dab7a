// Refitting bottom-level structures whose vertices moved in place (live-link
// vertex updates); in offline animation rendering they are rebuilt instead,
// for the best structures.
#include <cstdint>
#include <vector>

#include "kldx/accel/geometry_buffer_set.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/scene/frame/scene_health.h"
#include "kldx/scene/frame/scene_structure_refit.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_roles.h"
#include "kldx/services/scene_services.h"

namespace kldx {

void SceneStructureRefit::refitBLASes(const std::vector<BLASWrapper*>& geometries) {
  if (!parts_.roles.loadStructures || geometries.empty()) return;
  const bool offline = parts_.topLevel && parts_.topLevel->offlineAnimation();
  // The builds' temporary buffers, which the recorded work still reads.
  TableOfTmpResources temporaries;
  int64_t totals[2] = {0, 0};
  for (BLASWrapper* geometry : geometries) {
    if (!geometry->scheduleBuildBLAS(offline ? BuildFull : BuildRefit, parts_.hub.threadManager, &temporaries,
                                     totals, false)) {
      logError("Failed to refit the structure of '%s'.", geometry->name().ptr());
      parts_.health.markBroken();
      continue;
    }
    if (offline) parts_.roles.loadStructures->refreshBLASAddresses(geometry);
  }
  parts_.roles.loadStructures->requestRefit();
  for (RenderDevice* device : parts_.devices.devices) {
    for (size_t i = 0; i < temporaries.size(); ++i) device->directWrapper->holdBuffer(temporaries[i], 0);
  }
}

}  // namespace kldx
