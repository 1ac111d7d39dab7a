/*
 * Adds the live-link interface to the base plug-in renderer, whose own interfaces stay reachable.
 */
#include "kldx/livelink/tirsel_kelo_plugin_renderer.h"

namespace kldx {

TirselKeloPluginRenderer::TirselKeloPluginRenderer(PluginManager* manager) : KeloPluginRenderer(manager) {
  init(getPluginManager());
  liveLink_ = 1;
}

TirselKeloPluginRenderer::~TirselKeloPluginRenderer() { liveLink_ = 0; }

PluginInterface* TirselKeloPluginRenderer::getInterface(uint64_t id) const {
  if (id == KUtils::kLiveLinkInterfaceId) {
    // The cast selects the LiveLinkInterface base subobject, whose address can differ from the
    // renderer's own.
    return const_cast<KUtils::LiveLinkInterface*>(static_cast<const KUtils::LiveLinkInterface*>(this));
  }
  return KeloPluginRenderer::getInterface(id);
}

}  // namespace kldx
