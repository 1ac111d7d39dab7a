/*
 * Empties the list and marks it unloaded, without a current index.
 */
#include "kutils/pixels/image_file_list.h"

namespace KUtils {

void ImageFileList::clear() {
  frames.setCount(0);
  names.freeMem();
  loaded = false;
  currentIndex = -1;
}

}  // namespace KUtils
