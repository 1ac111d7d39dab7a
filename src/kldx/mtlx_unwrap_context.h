#pragma once
// What unwrapping MaterialX wrapper nodes needs of the scene: the scene's
// sequence record and plug-in manager (handed on to the wrappers), the update
// counter that the per-frame update raises, the wrappers already prepared in
// this update, and whether an unsupported node was met. The scene owns one;
// one thread at a time uses it.

#include <kutils/params/tirsel_mtlx_access.h>

#include <cstdint>

#include "kutils/hash_set.h"

namespace kldx {

struct MtlxUnwrapContext {
  MtlxUnwrapContext(const KUtils::KeloSequenceData* sequenceData, PluginManager* pluginManager)
      : sequence(sequenceData), manager(pluginManager) {}

  const KUtils::KeloSequenceData* sequence;
  PluginManager* manager;
  int32_t updateCounter = 0;
  KUtils::HashSet<TirselMtlXAccessInterface*> prepared{10, 0.8f, 0.25f};
  uint8_t unsupportedNode = 0;
};

}  // namespace kldx
