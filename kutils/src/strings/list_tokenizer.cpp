#include "kutils/strings/list_tokenizer.h"

#include <cstring>

namespace KUtils {

const char* ListTokenizer::start(const char* text) {
  list_ = text;
  end_ = text != nullptr ? static_cast<int32_t>(strnlen(text, kMaxListLength)) : 0;
  position_ = 0;
  return next();
}

const char* ListTokenizer::next() {
  if (list_ == nullptr) return nullptr;
  while (position_ < end_) {
    const char* from = list_ + position_;
    const auto* semicolon = static_cast<const char*>(std::memchr(from, ';', static_cast<size_t>(end_ - position_)));
    const int32_t length = semicolon != nullptr ? static_cast<int32_t>(semicolon - from) : end_ - position_;
    position_ = semicolon != nullptr ? position_ + length + 1 : end_;
    if (length > 0) {
      const int32_t kept = length < kTokenCapacity - 1 ? length : kTokenCapacity - 1;
      std::memcpy(token_, from, static_cast<size_t>(kept));
      token_[kept] = '\0';
      return token_;
    }
  }
  return nullptr;
}

}  // namespace KUtils
