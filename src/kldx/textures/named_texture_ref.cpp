/*
 * Returns a held slot to its manager when the holder dies.
 */
#include "named_texture_ref.h"

#include "texture_releaser.h"

namespace kldx {

NamedTextureRef::~NamedTextureRef() {
  if (manager && slot != -1) manager->releaseTexture(slot, flag);
}

}  // namespace kldx
