#pragma once
// Plug-ins that keep plug-ins of their own in a local plug-in manager offer
// it to callers that walk every manager of a scene.

#include <cstdint>
#include <vector>

#include "kelo/parameter_list.h"

namespace KUtils {

inline constexpr uint64_t kLocalPluginManagerInterfaceId = 2017032021;

class KeloLocalPluginManagerInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kLocalPluginManagerInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_LOCAL_PLUGIN_MANAGER"; }
  // Appends the plug-in's managers to `managers` for a walk of kind `kind`.
  virtual void collectPluginManagers(std::vector<PluginManager*>& managers, int kind) = 0;

  // A manager of the renderer's own instances over the renderer's manager.
  static PluginManager* newLocalPluginManager(KeloRenderer* renderer) {
    return KUtils::newLocalPluginManager(renderer);
  }
  // Deletes the manager through its own self-delete, whichever function made
  // it, and leaves the pointer null.
  static void deleteLocalPluginManager(PluginManager*& manager) {
    KUtils::deletePluginManager(manager);
    manager = nullptr;
  }
};

}  // namespace KUtils
