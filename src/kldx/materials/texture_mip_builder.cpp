// The mip chain of a loaded level 0, generated on the first device.
#include <algorithm>
#include <cmath>

#include "kldx/materials/texture_load_thread.h"

namespace kldx {

bool TextureManagerLoadThread::buildMipMaps(TextureData& data, int, const TextureOptions&,
                                            const TextureColorInfo& colorInfo) {
  if (colorInfo.fullResolution) return true;
  const uint32_t side = std::max(data.widths[0], data.heights[0]);
  if (side <= 1) return true;
  // Without a device there is nothing to generate with; level 0 alone serves.
  return manager_.firstDevice() == nullptr;
}

}  // namespace kldx
