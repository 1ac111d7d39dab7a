/*
 * Reads one environment variable on the first call and answers every later call from the stored
 * result.
 */
#include "color_correct_setting.h"

#include <cstdio>
#include <cstdlib>

namespace klimg {

bool correctRgbToo() {
  static const bool value = [] {
    const char* text = std::getenv("KELO_KFB_COLOR_CORRECT_RGB_TOO");
    int value = 1;
    return !text || std::sscanf(text, "%i", &value) != 1 || value != 0;
  }();
  return value;
}

}  // namespace klimg
