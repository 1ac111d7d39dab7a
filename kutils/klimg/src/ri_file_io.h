#pragma once
// Error helpers shared by the klimg reader and writers.

#include "kutils/error_code.h"

namespace klimg {

// A new record in front of `inner` (which may be success).
inline KUtils::ErrorCode wrapped(KUtils::ErrorCode inner, const char* where, int32_t code, const char* text) {
  KUtils::ErrorCode result;
  KUtils::ErrorCode::wrap(result, inner, where, code, "%s", text);
  return result;
}

}  // namespace klimg
