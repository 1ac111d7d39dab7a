#pragma once
// Offered by every MaterialX node plug-in: the plug-in that the node wraps
// (built with the node's helper network on first use) and the reset of the
// node's per-update state.

#include <kelo/parameter_list.h>
#include <kelo/scene.h>

inline constexpr uint64_t kTirselMtlXAccessInterfaceId = KUtils::kMtlxAccessInterfaceId;  // 2024070801

class TirselMtlXAccessInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kTirselMtlXAccessInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_TIRSEL_MTLX_ACCESS"; }
  // The wrapped plug-in, or null. `outputName` (in and out) names the output
  // asked for; the node may change it to its wrapped plug-in's output.
  virtual KUtils::KeloPlugin* getWrappedPlugin(PluginManager* manager, const KUtils::KeloSequenceData* sequence,
                                               const char** outputName) = 0;
  // Resets the node's per-update state.
  virtual void prepare() = 0;
};
