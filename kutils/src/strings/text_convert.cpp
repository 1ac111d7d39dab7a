#include "kutils/strings/text_convert.h"

#include <cstdint>

namespace KUtils {
namespace {

// Invalid UTF-8 bytes become the code points kByteEscape + byte.
constexpr char32_t kByteEscape = 0x100000;
constexpr char32_t kByteEscapeLast = kByteEscape + 0xFF;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Largest value that is overlong for a sequence of n continuation bytes.
constexpr char32_t kOverlongLimit[6] = {0, 0x7F, 0x7FF, 0xFFFF, 0x1FFFFF, 0x3FFFFFF};

// Continuation bytes announced by a lead byte; -1 for a byte that cannot lead.
int continuationCount(unsigned char lead) {
  if (lead < 0x80) return 0;
  if (lead < 0xC0) return -1;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  if (lead < 0xFE) return 5;
  return -1;
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Writes units into a bounded output, or only counts them without one. Once a
// unit does not fit, everything after it is dropped.
class Utf16Sink {
 public:
  Utf16Sink(char16_t* output, int capacity) : output_(output), capacity_(capacity) {}

  void put(char32_t codePoint) {
    if (codePoint <= 0xFFFF) {
      write(1, static_cast<char16_t>(codePoint), 0);
    } else {
      const char32_t v = codePoint - 0x10000;
      write(2, static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }

  int finish() {
    if (output_ != nullptr && count_ < capacity_) output_[count_] = u'\0';
    return count_;
  }

 private:
  void write(int units, char16_t first, char16_t second) {
    if (full_) return;
    if (output_ != nullptr) {
      // A pair is written only when the terminator still fits after it.
      const int needed = units == 1 ? 1 : 3;
      if (count_ + needed > capacity_) {
        full_ = true;
        return;
      }
      output_[count_] = first;
      if (units == 2) output_[count_ + 1] = second;
    }
    count_ += units;
  }

  char16_t* output_;
  int capacity_;
  int count_ = 0;
  bool full_ = false;
};

class Utf8Sink {
 public:
  Utf8Sink(char* output, int capacity) : output_(output), capacity_(capacity) {}

  void put(char32_t codePoint) {
    char bytes[4];
    int n;
    if (codePoint >= kByteEscape && codePoint <= kByteEscapeLast) {
      bytes[0] = static_cast<char>(codePoint - kByteEscape);
      n = 1;
    } else if (codePoint <= 0x7F) {
      bytes[0] = static_cast<char>(codePoint);
      n = 1;
    } else if (codePoint <= 0x7FF) {
      bytes[0] = static_cast<char>(0xC0 | (codePoint >> 6));
      bytes[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
      n = 2;
    } else if (codePoint <= 0xFFFF) {
      bytes[0] = static_cast<char>(0xE0 | (codePoint >> 12));
      bytes[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
      n = 3;
    } else {
      bytes[0] = static_cast<char>(0xF0 | (codePoint >> 18));
      bytes[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
      bytes[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
      n = 4;
    }
    if (full_) return;
    if (output_ != nullptr) {
      if (count_ + n > capacity_) {
        full_ = true;
        return;
      }
      for (int i = 0; i < n; ++i) output_[count_ + i] = bytes[i];
    }
    count_ += n;
  }

  int finish() {
    if (output_ != nullptr && count_ < capacity_) output_[count_] = '\0';
    return count_;
  }

 private:
  char* output_;
  int capacity_;
  int count_ = 0;
  bool full_ = false;
};

}  // namespace

int utf8ToWide(const char* text, char16_t* output, int capacity) {
  Utf16Sink sink(output, capacity);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (p != nullptr && *p != 0) {
    const int n = continuationCount(*p);
    if (n <= 0) {
      sink.put(n == 0 ? char32_t{*p} : kByteEscape + *p);
      ++p;
      continue;
    }
    char32_t codePoint = *p & (0x3F >> n);
    int i = 1;
    for (; i <= n && isContinuation(p[i]); ++i) codePoint = (codePoint << 6) | (p[i] & 0x3F);
    const bool valid = i > n && codePoint > kOverlongLimit[n] && codePoint <= kMaxCodePoint &&
                       (codePoint < kByteEscape || codePoint > kByteEscapeLast);
    if (valid) {
      sink.put(codePoint);
    } else {
      // Every byte read so far is kept as it is; the byte that broke the
      // sequence (if any) is decoded afresh.
      for (int k = 0; k < i; ++k) sink.put(kByteEscape + p[k]);
    }
    p += i;
  }
  return sink.finish();
}

int wideToUtf8(const char16_t* text, char* output, int capacity) {
  Utf8Sink sink(output, capacity);
  const char16_t* p = text;
  while (p != nullptr && *p != 0) {
    const char32_t first = *p;
    // Only a high surrogate followed by a low one forms a pair; any other
    // surrogate stands alone, so that every UTF-16 text produced from bytes
    // converts back to those bytes.
    if (isHighSurrogate(first) && isLowSurrogate(p[1])) {
      sink.put((first << 10) + p[1] - 0x35FDC00);
      p += 2;
    } else {
      sink.put(first);
      ++p;
    }
  }
  return sink.finish();
}

}  // namespace KUtils
