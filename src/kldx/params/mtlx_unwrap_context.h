#pragma once
// What unwrapping MaterialX wrapper nodes needs of the scene: the scene's
// sequence record and plug-in manager (handed on to the wrappers), the update
// counter that the per-frame update raises, the wrappers already prepared in
// this update, and whether an unsupported node was met. The scene owns one;
// one thread at a time uses it.

#include <kelo/colour_space.h>
#include <kelo/renderer.h>
#include <kutils/params/tirsel_mtlx_access.h>

#include <cstdint>

#include "kutils/containers/hash_set.h"

namespace kldx {

// The sequence record a scene's wrappers are prepared in, with the renderer
// core's colour-space manager attached to it while it lives: image nodes
// turn their files' colour-space names into transfer functions through it.
class MtlxSequence {
 public:
  MtlxSequence() { KUtils::setColorSpaceManager(&sequence_, &colorSpaces_); }
  ~MtlxSequence() { KUtils::setColorSpaceManager(&sequence_, nullptr); }
  MtlxSequence(const MtlxSequence&) = delete;
  MtlxSequence& operator=(const MtlxSequence&) = delete;

  const KUtils::KeloSequenceData* get() const { return &sequence_; }

 private:
  KUtils::KeloSequenceData sequence_;
  KUtils::NamedColorSpaceManager colorSpaces_;
};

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
