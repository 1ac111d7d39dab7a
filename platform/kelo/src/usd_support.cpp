#include "kelo/usd_support.h"

namespace KUtils {

ErrorCode keloInitUSDSupport(void*, void*) {
  return ErrorCode("KUtils::keloInitUSDSupport", 1, "USD support is not available");
}

}  // namespace KUtils
