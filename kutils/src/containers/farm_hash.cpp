#include "kutils/containers/farm_hash.h"

// libfarmhash exports its variants without declaring them. The xo variant is
// the one whose results the SSE4.1 build returns below 512 bytes; the
// library's portable entry point is built with a debugging tweak that changes
// every result, and its SSE4.1 entry point is not usable in this build.
namespace farmhashxo {
uint64_t Hash64(const char* s, size_t len);
}

namespace KUtils {

uint64_t farmHash64(const char* data, size_t length) { return farmhashxo::Hash64(data, length); }

}  // namespace KUtils
