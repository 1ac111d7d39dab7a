/*
 * Gathers the renderer plug-ins of a scene into a set, then walks their parameters and invalidates
 * each value cache it finds. The set holds a plug-in once however often the enumeration visits it,
 * and callers that already have a set can enter at the second step. A null scene gives an empty
 * set, so only the timing is logged.
 */
#include "param_cache_clearing.h"

#include "kldx/render_log.h"
#include "kutils/system/precise_timer.h"

namespace kldx {

using namespace KUtils;

namespace {

class CollectPluginsCallback final : public EnumPluginsCallback {
 public:
  explicit CollectPluginsCallback(PluginSet& set) : set_(set) {}
  int32_t visit(Plugin* plugin) override {
    if (KeloPluginInterface* iface = getKeloPluginInterface(plugin)) set_.insert(static_cast<KeloPlugin*>(iface));
    return 1;
  }

 private:
  PluginSet& set_;
};

}  // namespace

void clearKeloSceneParamCaches(KeloScene* scene) {
  PluginSet plugins(10, 0.8f, 0.25f);
  CollectPluginsCallback collect(plugins);
  if (scene) scene->enumPlugins(&collect);
  clearPluginParamCaches(plugins);
}

void clearPluginParamCaches(const PluginSet& plugins) {
  PreciseTimer timer;
  for (uint32_t slot = 0; slot < plugins.bucketCount(); ++slot) {
    // The loop runs over raw hash slots, so unoccupied ones must be skipped before their key is
    // read.
    if (!plugins.isUsed(slot)) continue;
    KeloParameterList* list = plugins.key(slot)->getParameterList();
    if (!list) continue;
    for (int i = 0; i < list->getNumParams(); ++i) {
      KeloPluginParameter* param = list->getParam(i);
      PluginInterface* cache = param ? param->getInterface(kParamCacheInterfaceId) : nullptr;
      // The cast is valid only for a real interface pointer, so null and marker results are
      // filtered out first.
      if (cache && !isKindMarker(cache)) static_cast<KeloParamCacheInterface*>(cache)->invalidate();
    }
  }
  logDev("Clearing Kelo scene parameter cache took %.2f seconds.",
         static_cast<double>(timer.elapsed(PreciseTimer::kMilliseconds)) / 1000.0);
}

}  // namespace kldx
