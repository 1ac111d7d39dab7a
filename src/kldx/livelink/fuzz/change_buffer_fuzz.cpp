// Feeds arbitrary bytes as change buffers to the distributed renderer over a
// small scene, then collects and consumes the changes as the real-time scene
// would each frame. The first byte chooses how the rest is cut into buffers.
#include <kelo/scene.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "kldx/livelink/tirsel_kelo_distributed_renderer.h"
#include "kutils/plugin_host/plugin_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  PluginManager* manager = KUtils::newDefaultPluginManager();
  {
    KUtils::KeloScene scene(manager, nullptr, 0);
    kldx::TirselKeloDistributedRenderer renderer(scene);
    renderer.activate();
    const size_t pieces = 1 + data[0] % 4;
    std::span<const uint8_t> rest(data + 1, size - 1);
    const size_t step = rest.size() / pieces + 1;
    while (!rest.empty()) {
      const size_t n = rest.size() < step ? rest.size() : step;
      renderer.applyPreRenderSceneChanges(rest.first(n));
      rest = rest.subspan(n);
      renderer.nodeMap().registerNodeInstance(1, 1, 1);
      kldx::CollectedChanges changes;
      renderer.collectChanges(changes);
      renderer.changesConsumed();
    }
    renderer.deactivate();
  }
  KUtils::deletePluginManager(manager);
  return 0;
}
