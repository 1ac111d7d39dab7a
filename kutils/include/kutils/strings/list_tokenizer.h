#pragma once
// Walks a list separated by ';' (folder lists, file masks) token by token.

#include <cstdint>

namespace KUtils {

class ListTokenizer {
 public:
  static constexpr int32_t kMaxListLength = 51200;
  static constexpr int kTokenCapacity = 1024;

  // Starts on `text` (not owned; at most kMaxListLength characters are looked
  // at) and returns the first token, or null.
  const char* start(const char* text);

  // The next non-empty token, cut to kTokenCapacity - 1 characters, or null
  // at the end. The pointer stays valid until the next call.
  const char* next();

 private:
  const char* list_ = nullptr;
  char token_[kTokenCapacity] = {};
  int32_t position_ = 0;
  int32_t end_ = 0;
};

}  // namespace KUtils
