#pragma once
// The renderer the live link 1 server renders with: it renders nothing
// itself and says it is a live-link renderer, so that the server keeps
// fetching a host's changes after its scene.

#include <kelo/plugin_renderer.h>

#include <cstdint>

namespace kldx {

class TirselKeloPluginRenderer : public KUtils::KeloPluginRenderer, public KUtils::LiveLinkInterface {
 public:
  explicit TirselKeloPluginRenderer(PluginManager* manager);
  ~TirselKeloPluginRenderer() override;

  PluginInterface* getInterface(uint64_t id) const override;
  PluginBase* getOwner() const override { return const_cast<TirselKeloPluginRenderer*>(this); }
  int32_t isLiveLink() const override { return liveLink_; }

 private:
  // 1 once the base renderer is ready.
  int32_t liveLink_ = 0;
};

}  // namespace kldx
