/*
 * Instantiates MipMapBmpBuf for the pixel formats that KUTILS_MIPMAP_FORMATS lists.
 */
#include "kutils/mipmap/mip_map_bmp_buf.h"

namespace KUtils {

#define KUTILS_MIPMAP_INSTANTIATE(T) template class MipMapBmpBuf<T>;
KUTILS_MIPMAP_FORMATS(KUTILS_MIPMAP_INSTANTIATE)
#undef KUTILS_MIPMAP_INSTANTIATE

}  // namespace KUtils
