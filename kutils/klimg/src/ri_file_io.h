#pragma once
// Error helpers and block limits shared by the klimg reader and writers.

#include <cstdint>

#include "kutils/errors/error_code.h"

namespace klimg {

// The largest channel block the format holds.
inline constexpr int32_t kChannelBlockBytes = 33554432;
// deflate cannot do better than about 1032:1; a block claiming more than
// that of its payload is refused before anything is allocated.
inline constexpr int64_t kMaxInflateRatio = 1032;

// A new record in front of `inner` (which may be success).
inline KUtils::ErrorCode wrapped(KUtils::ErrorCode inner, const char* where, int32_t code, const char* text) {
  KUtils::ErrorCode result;
  KUtils::ErrorCode::wrap(result, inner, where, code, "%s", text);
  return result;
}

}  // namespace klimg
