#pragma once
// The core's do-not-export marker. A plug-in that carries it (added to the
// plug-in with addInterface, tag 0) is a helper the user never created, and
// scene exporters leave it out.

#include <kutils/plugin_api/plugin_base.h>

#include <cstdint>

#include "kelo/memory.h"

namespace KUtils {

// The id under which a plug-in answers the marker.
inline constexpr uint64_t kDontExportInterfaceId = 2022031001;

class DontExportInterface final : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kDontExportInterfaceId; }
  // Shared by every plug-in that carries it, so it belongs to none (and a
  // holder letting go of it frees nothing).
  PluginBase* getOwner() const override { return nullptr; }
  const char* getInterfaceName() const override { return "EXT_DONT_EXPORT"; }
};

KELO_API extern DontExportInterface dontExportInterface;

}  // namespace KUtils
