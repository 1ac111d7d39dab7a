/*
 * Instantiates MipMapTiledBuf for the pixel formats that KUTILS_MIPMAP_TILED_FORMATS lists.
 */
#include "kutils/mipmap/mip_map_tiled_buf.h"

namespace KUtils {

#define KUTILS_MIPMAP_TILED_INSTANTIATE(T) template class MipMapTiledBuf<T>;
KUTILS_MIPMAP_TILED_FORMATS(KUTILS_MIPMAP_TILED_INSTANTIATE)
#undef KUTILS_MIPMAP_TILED_INSTANTIATE

}  // namespace KUtils
