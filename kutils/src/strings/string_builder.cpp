#include "kutils/strings/string_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

#include "kutils/strings/base64.h"

namespace KUtils {
namespace {

// The longest text a builder holds: its length must fit the int lengths of
// the strings it is turned into.
constexpr int64_t kMaxLength = std::numeric_limits<int32_t>::max() - 1;

int64_t roundUp(int64_t size, int64_t block) { return (size + block - 1) / block * block; }

}  // namespace

StringBuilder::StringBuilder(int64_t blockSize, float growthFactor)
    : m_blockSize(clampBlockSize(blockSize)),
      m_growthFactor(growthFactor > 1.0f ? std::min(growthFactor, kMaxGrowthFactor) : 0.0f) {}

StringBuilder::StringBuilder(const StringBuilder& other)
    : m_blockSize(other.m_blockSize), m_growthFactor(other.m_growthFactor) {
  copyFrom(other);
}

StringBuilder& StringBuilder::operator=(const StringBuilder& other) {
  if (this == &other) return *this;
  reset();
  copyFrom(other);
  return *this;
}

StringBuilder::~StringBuilder() { reset(); }

int64_t StringBuilder::clampBlockSize(int64_t blockSize) {
  return std::clamp(blockSize, kMinBlockSize, kMaxBlockSize);
}

void StringBuilder::reset() noexcept {
  if (!(m_flags & kCallerBuffer)) delete[] m_buffer;
  m_buffer = nullptr;
  m_flags = 0;
  m_capacity = 0;
  m_length = 0;
}

void StringBuilder::copyFrom(const StringBuilder& other) {
  if (!other.m_buffer) return;
  const int64_t capacity = roundUp(other.m_capacity, other.m_blockSize);
  m_buffer = new char[static_cast<size_t>(capacity)];
  std::memcpy(m_buffer, other.m_buffer, static_cast<size_t>(other.m_length) + 1);
  m_blockSize = other.m_blockSize;
  m_growthFactor = other.m_growthFactor;
  m_flags = other.m_flags & ~(kCallerBuffer | kKeepText);
  m_capacity = capacity;
  m_length = other.m_length;
}

void StringBuilder::attach(char* buffer, int64_t capacity, uint32_t flags) {
  reset();
  m_blockSize = 1024;
  m_growthFactor = 0.0f;
  m_flags = flags | kCallerBuffer;
  m_buffer = buffer;
  m_capacity = capacity;
  if (flags & kKeepText) {
    m_length = static_cast<int64_t>(std::strlen(buffer));
  } else {
    buffer[0] = '\0';
  }
}

void StringBuilder::grow(int64_t size) {
  if (size > kMaxLength + 1) throw std::bad_alloc();
  // Never below the text already held.
  size = std::max(size, m_length + 1);
  int64_t capacity = roundUp(size, m_blockSize);
  if (m_growthFactor > 1.0f) {
    const auto scaled = static_cast<int64_t>(static_cast<double>(m_capacity) * m_growthFactor);
    if (scaled > capacity) capacity = roundUp(scaled, m_blockSize);
  }
  char* const buffer = new char[static_cast<size_t>(capacity)];
  if (m_buffer) {
    std::memcpy(buffer, m_buffer, static_cast<size_t>(m_length) + 1);
    if (m_flags & kCallerBuffer) {
      m_flags &= ~(kCallerBuffer | kKeepText);
    } else {
      delete[] m_buffer;
    }
  } else {
    buffer[0] = '\0';
  }
  m_buffer = buffer;
  m_capacity = capacity;
}

const void* StringBuilder::reserveMore(int64_t added, const void* source) {
  if (added > kMaxLength - m_length) throw std::bad_alloc();
  if (m_buffer && m_length + added + 1 <= m_capacity) return source;
  // A source inside the text moves with it to the new buffer.
  const auto* p = static_cast<const char*>(source);
  const std::less<const char*> less;
  const bool inside = m_buffer && p && !less(p, m_buffer) && !less(m_buffer + m_length, p);
  const int64_t offset = inside ? p - m_buffer : 0;
  grow(m_length + added + 1);
  return inside ? m_buffer + offset : source;
}

void StringBuilder::appendRaw(const char* text, int64_t n) {
  if (n <= 0) return;
  text = static_cast<const char*>(reserveMore(n, text));
  std::memcpy(m_buffer + m_length, text, static_cast<size_t>(n));
  m_length += n;
  m_buffer[m_length] = '\0';
}

StringBuilder& StringBuilder::append(const char* text) {
  if (text) appendRaw(text, static_cast<int64_t>(std::strlen(text)));
  return *this;
}

StringBuilder& StringBuilder::appendN(const char* text, int64_t n) {
  if (text && n > 0) appendRaw(text, static_cast<int64_t>(strnlen(text, static_cast<size_t>(n))));
  return *this;
}

StringBuilder& StringBuilder::appendChar(char c, int64_t n) {
  if (c == '\0' || n <= 0) return *this;
  reserveMore(n, nullptr);
  std::memset(m_buffer + m_length, c, static_cast<size_t>(n));
  m_length += n;
  m_buffer[m_length] = '\0';
  return *this;
}

StringBuilder& StringBuilder::appendInt(int32_t value, int radix) {
  if (radix < 2 || radix > 16) return *this;
  // 32 binary digits and a sign at most.
  char digits[34];
  int n = 0;
  const auto base = static_cast<uint32_t>(radix);
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[n++] = "0123456789abcdef"[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  if (value < 0 && radix == 10) digits[n++] = '-';
  std::reverse(digits, digits + n);
  appendRaw(digits, n);
  return *this;
}

StringBuilder& StringBuilder::appendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  appendFormatV(format, args);
  va_end(args);
  return *this;
}

StringBuilder& StringBuilder::appendFormatV(const char* format, va_list args) {
  if (!format || format[0] == '\0') return *this;
  va_list attempt;
  va_copy(attempt, args);
  int needed;
  if (m_buffer && m_capacity - m_length > 0) {
    const auto room = static_cast<size_t>(m_capacity - m_length);
    needed = std::vsnprintf(m_buffer + m_length, room, format, attempt);
    if (needed >= 0 && static_cast<size_t>(needed) < room) {
      m_length += needed;
      va_end(attempt);
      return *this;
    }
    m_buffer[m_length] = '\0';
  } else {
    needed = std::vsnprintf(nullptr, 0, format, attempt);
  }
  va_end(attempt);
  if (needed < 0) return *this;
  grow(m_length + needed + 1);
  const int written = std::vsnprintf(m_buffer + m_length,
                                     static_cast<size_t>(m_capacity - m_length), format, args);
  if (written > 0) m_length += written;
  return *this;
}

StringBuilder& StringBuilder::appendFloat(double value) { return appendFormat("%f", value); }

StringBuilder& StringBuilder::appendBytes(const void* data, int64_t count, uint32_t flags) {
  if (!data || count <= 0) return *this;
  if (flags & kBase64) {
    count = std::min<int64_t>(count, INT32_MAX);
    const int64_t n = base64EncodedLength(count);
    data = reserveMore(n, data);
    base64Encode(data, count, m_buffer + m_length, '+', '/', '=');
    m_length += n;
  } else {
    const char* const digits = (flags & kHexUpperCase) ? "0123456789ABCDEF" : "0123456789abcdef";
    if (count > kMaxLength / 2) throw std::bad_alloc();
    data = reserveMore(2 * count, data);
    const auto* bytes = static_cast<const unsigned char*>(data);
    char* out = m_buffer + m_length;
    for (int64_t i = 0; i < count; ++i) {
      const unsigned char b = (flags & kHexReversed) ? bytes[count - 1 - i] : bytes[i];
      *out++ = digits[b >> 4];
      *out++ = digits[b & 15];
    }
    m_length += 2 * count;
  }
  m_buffer[m_length] = '\0';
  return *this;
}

void StringBuilder::setLength(int64_t n) {
  if (n < 0) n = std::max<int64_t>(m_length + n, 0);
  if (n < m_length) {
    m_length = n;
    m_buffer[n] = '\0';
  } else if (n > m_length && (!m_buffer || n > m_capacity)) {
    grow(n);
  }
}

}  // namespace KUtils
