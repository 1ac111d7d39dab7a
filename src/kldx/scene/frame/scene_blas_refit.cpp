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
#include "kldx/scene/scene.h"

namespace kldx {

void SceneFrameUpdate::refitBLASes(const std::vector<BLASWrapper*>& geometries) {
  if (!scene_.loadStructures || geometries.empty()) return;
  const bool offline = scene_.mainTLAS && scene_.mainTLAS->offlineAnimation();
  // The builds' temporary buffers, which the recorded work still reads.
  TableOfTmpResources temporaries;
  int64_t totals[2] = {0, 0};
  for (BLASWrapper* geometry : geometries) {
    if (!geometry->scheduleBuildBLAS(offline ? BuildFull : BuildRefit, scene_.hubData.threadManager, &temporaries,
                                     totals, false)) {
      logError("Failed to refit the structure of '%s'.", geometry->name().ptr());
      scene_.sceneState = Scene::kBroken;
      continue;
    }
    if (offline) scene_.loadStructures->refreshBLASAddresses(geometry);
  }
  scene_.loadStructures->requestRefit();
  for (RenderDevice* device : scene_.devices) {
    for (size_t i = 0; i < temporaries.size(); ++i) device->directWrapper->holdBuffer(temporaries[i], 0);
  }
}

}  // namespace kldx
