#include "kutils/mipmap/filter_settings.h"

#include <strings.h>

#include <cstdlib>

namespace KUtils {

namespace {

struct FilteringOverride {
  bool present = false;
  int32_t filter = 0;
};

FilteringOverride readOverride() {
  FilteringOverride o;
  if (const char* text = std::getenv("KELO_TEX_FILTERING")) {
    o.present = true;
    if (strcasecmp(text, "1") == 0) o.filter = 1;
    if (strcasecmp(text, "2") == 0) o.filter = 2;
  }
  return o;
}

}  // namespace

int32_t getTexFilteringOverride(int32_t requested) {
  // Lookups on many threads reach the first call at once: one reads.
  static const FilteringOverride o = readOverride();
  return o.present ? o.filter : requested;
}

}  // namespace KUtils
