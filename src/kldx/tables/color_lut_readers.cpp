// The three file readers of ColorLUT. They skip malformed lines and record
// only faults that end reading (an XML error, a mesh out of order); whether
// the table is complete is decided after reading.
#include <strings.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "color_lut.h"
#include "kldx/params/parse_float.h"
#include "kutils/streams/pbuf_stream.h"
#include "kutils/documents/pxml.h"

namespace kldx {

namespace {

// Cuts text into lines as a fixed buffer of `capacity` bytes reads them: a
// longer line comes out as several pieces. A piece ends at its first NUL, as
// the C text it would be.
class LineReader {
 public:
  LineReader(std::string_view text, size_t capacity) : text_(text), capacity_(capacity) {}

  bool next(std::string& line) {
    if (position_ >= text_.size()) return false;
    lineNumber_ = nextLineNumber_;
    size_t end = position_;
    const size_t limit = std::min(text_.size(), position_ + capacity_ - 1);
    while (end < limit && text_[end++] != '\n') {
    }
    line.assign(text_.substr(position_, end - position_));
    if (end > position_ && text_[end - 1] == '\n') ++nextLineNumber_;
    position_ = end;
    line.resize(std::min(line.size(), line.find('\0')));
    return true;
  }

  // 1-based line of the file the last piece came from.
  int lineNumber() const { return lineNumber_; }

 private:
  std::string_view text_;
  size_t capacity_;
  size_t position_ = 0;
  int lineNumber_ = 0;
  int nextLineNumber_ = 1;
};

bool skipped(const std::string& line) {
  return line.empty() || line[0] == '\n' || line[0] == '\r' || line[0] == '#';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

enum class IntResult { Read, None, Overflow };

// A decimal integer after white space, with an optional sign.
IntResult readInt(const char*& p, int32_t& out) {
  const char* q = p;
  while (isSpace(*q)) ++q;
  bool negative = false;
  if (*q == '-' || *q == '+') negative = *q++ == '-';
  if (!isDigit(*q)) return IntResult::None;
  int64_t value = 0;
  bool overflow = false;
  for (; isDigit(*q); ++q) {
    value = value * 10 + (*q - '0');
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
      overflow = true;
      value = 0;
    }
  }
  p = q;
  if (negative) value = -value;
  if (overflow || value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
    return IntResult::Overflow;
  }
  out = static_cast<int32_t>(value);
  return IntResult::Read;
}

// The integers at the start of a line, up to the first non-integer. False
// when one of them does not fit 32 bits: the line is malformed.
bool readIntegers(const std::string& line, std::vector<int32_t>& values) {
  values.clear();
  const char* p = line.c_str();
  int32_t value = 0;
  for (;;) {
    switch (readInt(p, value)) {
      case IntResult::Read:
        values.push_back(value);
        break;
      case IntResult::None:
        return true;
      case IntResult::Overflow:
        return false;
    }
  }
}

// Up to `count` finite floats; false when one read is not finite.
bool readFloats(const char* p, float* out, int count, int& read) {
  read = 0;
  for (float value = 0; read < count && parseFloat(&p, value); ++read) {
    if (!std::isfinite(value)) return false;
    out[read] = value;
  }
  return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int hexValue(char c) {
  if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

}  // namespace

void ColorLUT::readCube(std::string_view text) {
  LineReader reader(text, 512);
  std::string line;
  while (reader.next(line)) {
    if (skipped(line)) continue;
    const char* p = line.c_str();
    while (isSpace(*p)) ++p;
    const char* tokenEnd = p;
    while (*tokenEnd && !isSpace(*tokenEnd)) ++tokenEnd;
    const std::string_view token(p, static_cast<size_t>(tokenEnd - p));
    if (equalsIgnoringCase(token, "title")) continue;
    const bool size3D = equalsIgnoringCase(token, "lut_3d_size");
    if (size3D || equalsIgnoringCase(token, "lut_1d_size")) {
      int32_t size = 0;
      const char* q = tokenEnd;
      if (readInt(q, size) == IntResult::Overflow) continue;
      size_ = size;
      is3D_ = size3D;
      sizeName_ = token;
      continue;
    }
    const bool minimum = equalsIgnoringCase(token, "domain_min");
    if (minimum || equalsIgnoringCase(token, "domain_max")) {
      float values[3];
      int read = 0;
      if (!readFloats(tokenEnd, values, 3, read)) continue;
      Vec3& domain = minimum ? domainMin_ : domainMax_;
      for (int i = 0; i < 3; ++i) domain[i] = i < read ? values[i] : (minimum ? 0.0f : 1.0f);
      continue;
    }
    float rgb[3];
    int read = 0;
    if (readFloats(line.c_str(), rgb, 3, read) && read == 3) entries_.append({rgb[0], rgb[1], rgb[2]});
  }
}

void ColorLUT::read3dl(std::string_view text) {
  LineReader reader(text, 2048);
  std::string line;
  std::vector<int32_t> values;
  bool meshFound = false;
  while (reader.next(line)) {
    if (skipped(line) || !readIntegers(line, values) || values.size() < 3) continue;
    if (meshFound) {
      entries_.append({values[0] / 4096.0f, values[1] / 4096.0f, values[2] / 4096.0f});
      continue;
    }
    // The input mesh: its values are in the output bit depth, whose full
    // scale is the next power of two above the last value, minus one.
    meshFound = true;
    const int32_t n = static_cast<int32_t>(values.size());
    const int64_t last = values.back();
    const int64_t depth = last < 1 ? 1 : std::bit_ceil(static_cast<uint64_t>(last) + 1);
    const float fullScale = static_cast<float>(std::max<int64_t>(depth - 1, 1));
    size_ = n;
    is3D_ = true;
    sizeName_ = "3D mesh size";
    meshPositions_.setCount(n, true);
    meshReciprocals_.setCount(n - 1, true);
    for (int32_t i = 0; i < n; ++i) {
      meshPositions_[i] = static_cast<float>(values[i]) / fullScale;
      if (std::fabs(static_cast<float>(i) / static_cast<float>(n - 1) - meshPositions_[i]) > 0.005f) {
        nonUniformMesh_ = true;
      }
      if (i > 0 && meshPositions_[i] < meshPositions_[i - 1]) {
        reset();
        error_ = "mesh not monotonic at line " + std::to_string(reader.lineNumber());
        return;
      }
    }
    for (int32_t i = 0; i + 1 < n; ++i) {
      const float step = meshPositions_[i + 1] - meshPositions_[i];
      meshReciprocals_[i] = step > 0 ? 1.0f / step : 0.0f;
    }
  }
  // The file lists blue fastest; the table wants red fastest.
  if (size_ >= 2 && size_ <= kMax3DSize) {
    const int64_t s = size_;
    if (entries_.count() == s * s * s) {
      KUtils::Table<Rgb> reordered;
      reordered.setCount(entries_.count(), true);
      for (int64_t r = 0; r < s; ++r) {
        for (int64_t g = 0; g < s; ++g) {
          for (int64_t b = 0; b < s; ++b) {
            reordered[static_cast<int32_t>(b * s * s + g * s + r)] = entries_[static_cast<int32_t>(r * s * s + g * s + b)];
          }
        }
      }
      entries_.swap(reordered);
      stride_ = size_ * size_;
    }
  }
}

void ColorLUT::readLook(std::string_view text) {
  std::vector<char> document(text.begin(), text.end());
  PBufStream stream;
  stream.setBuffer(document.data(), static_cast<int32_t>(document.size()));
  PXML xml;
  if (const KUtils::ErrorCode parsed = xml.ParseStreamStrict(stream, PXML::FlagsStrict)) {
    error_ = parsed.toString().ptr();
    return;
  }
  const int32_t lut = xml.findPath("look/LUT", -1, nullptr);
  if (lut < 0) {
    error_ = "no look/LUT element";
    return;
  }
  const int32_t sizeNode = xml.findNext(lut, "size", -1);
  const int32_t dataNode = xml.findNext(lut, "data", -1);
  const char* sizeText = sizeNode >= 0 ? xml.getNode(sizeNode).getText() : nullptr;
  const char* dataText = dataNode >= 0 ? xml.getNode(dataNode).getText() : nullptr;
  if (!sizeText || !dataText) {
    error_ = "look/LUT needs size and data";
    return;
  }
  is3D_ = true;
  sizeName_ = "look size";
  // The size is written as a quoted integer, such as "33".
  int32_t size = 0;
  const char* p = sizeText + 1;
  if (sizeText[0] != '"' || !isDigit(*p) || readInt(p, size) != IntResult::Read) return;
  size_ = size;

  // Each run of eight hex digits is one little-endian float; other
  // characters are skipped.
  std::vector<float> values;
  uint32_t bits = 0;
  int digits = 0;
  for (const char* c = dataText; *c; ++c) {
    const int v = hexValue(*c);
    if (v < 0) continue;
    const int byte = digits / 2;
    const int shift = byte * 8 + (digits % 2 == 0 ? 4 : 0);
    bits |= static_cast<uint32_t>(v) << shift;
    if (++digits == 8) {
      values.push_back(std::bit_cast<float>(bits));
      bits = 0;
      digits = 0;
    }
  }
  const int64_t e = size_;
  const auto valid = [](float v) { return std::isfinite(v) && v > -1e6f && v < 1e6f; };
  for (size_t i = 0; i + 3 <= values.size(); i += 3) {
    Rgb entry = {values[i], values[i + 1], values[i + 2]};
    if (!valid(entry.r) || !valid(entry.g) || !valid(entry.b)) {
      // The identity colour of the entry's grid position.
      entry = {0, 0, 0};
      if (e >= 2) {
        const int64_t index = static_cast<int64_t>(i / 3);
        const int64_t m = index % (e * e);
        const float last = static_cast<float>(e - 1);
        entry.r = domainMin_[0] + static_cast<float>(m % e) / last * (domainMax_[0] - domainMin_[0]);
        entry.g = domainMin_[1] + static_cast<float>(m / e) / last * (domainMax_[1] - domainMin_[1]);
        entry.b = domainMin_[2] + static_cast<float>(index / (e * e)) / last * (domainMax_[2] - domainMin_[2]);
      }
    }
    entries_.append(entry);
  }
}

}  // namespace kldx
