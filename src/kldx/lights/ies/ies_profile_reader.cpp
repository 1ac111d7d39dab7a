// The IES LM-63 text reader. Files come from anywhere, so every count is
// checked against the bytes left before anything is allocated, and numbers
// that do not fit their type are refused rather than converted.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "ies_profile.h"
#include "kutils/strings/locale_guard.h"
#include "kutils/files/outside_file.h"

namespace KUtils {
namespace {

constexpr size_t kMaxLine = 511;
// The longest number text read; a longer run of number characters is refused.
constexpr size_t kMaxNumber = 511;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  size_t left() const { return bytes_.size() - pos_; }

  // The next line of at most 511 characters, with its line feed. A carriage
  // return not followed by a line feed ends the line, and reading resumes
  // after it. False at the end of the bytes.
  bool readLine(std::string_view& line) {
    if (pos_ >= bytes_.size()) return false;
    const size_t start = pos_;
    const size_t end = std::min(bytes_.size(), start + kMaxLine);
    size_t p = start;
    while (p < end) {
      const char c = bytes_[p++];
      if (c == '\n') break;
      if (c == '\r' && (p >= bytes_.size() || bytes_[p] != '\n')) {
        line = bytes_.substr(start, p - 1 - start);
        pos_ = p;
        return true;
      }
    }
    line = bytes_.substr(start, p - start);
    pos_ = p;
    return true;
  }

  // White space holding at most one comma.
  void skipSeparators() {
    skipSpace();
    if (pos_ < bytes_.size() && bytes_[pos_] == ',') {
      ++pos_;
      skipSpace();
    }
  }

  // An integer as the C "%i" conversion reads it (octal after a 0, hex
  // after 0x), refused outside the int range.
  bool readInt(int& out) {
    skipSeparators();
    char text[kMaxNumber + 1];
    copyNumber(text);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 0);
    const size_t used = static_cast<size_t>(end - text);
    if (used == 0 || used == kMaxNumber || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
    pos_ += used;
    out = static_cast<int>(value);
    return true;
  }

  // A finite real as the C "%f" conversion reads it.
  bool readReal(float& out) {
    skipSeparators();
    char text[kMaxNumber + 1];
    copyNumber(text);
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    const size_t used = static_cast<size_t>(end - text);
    const auto asFloat = static_cast<float>(value);
    if (used == 0 || used == kMaxNumber || !std::isfinite(asFloat)) return false;
    pos_ += used;
    out = asFloat;
    return true;
  }

 private:
  void skipSpace() {
    while (pos_ < bytes_.size() && isSpace(bytes_[pos_])) ++pos_;
  }
  // Up to kMaxNumber bytes from the cursor, ended by a zero byte.
  void copyNumber(char* text) const {
    const size_t n = std::min(left(), kMaxNumber);
    std::memcpy(text, bytes_.data() + pos_, n);
    text[n] = '\0';
  }

  std::string_view bytes_;
  size_t pos_ = 0;
};

// The luminous opening's shape code from the signs of the dimensions; some
// shapes also fix the signs of the dimensions they keep.
int classifyShape(bool lm63_2002, float& w, float& l, float h) {
  if (lm63_2002) {
    if (h < 0) {
      if (l == 0) {
        const int code = w == h ? 14 : 15;
        w = -std::fabs(w);
        return code;
      }
      if (w >= 0) return l == h ? 6 : 13;
      if (l > 0) return w == h ? 5 : 12;
      const int code = w == l && w == h ? 3 : 9;
      l = std::fabs(l);
      return code;
    }
    if (h > 0) {
      if (w < 0) {
        const int code = w == l ? 4 : 11;
        l = -std::fabs(l);
        return code;
      }
      l = std::fabs(l);
      return 16;
    }
    if (w < 0) {
      const int code = w == l ? 2 : 7;
      l = std::fabs(l);
      return code;
    }
    if (w == 0) return 0;
    l = std::fabs(l);
    return 1;
  }
  if (w < 0) {
    if (l == 0) return h == 0 ? 2 : h < 0 ? 3 : 4;
    if (l < 0) return 0;
    return h < 0 ? 9 : 7;
  }
  if (w == 0) {
    if (l < 0) return 0;
    if (l == 0) return h > 0 ? 16 : 0;
    return h == 0 ? 1 : h < 0 ? 5 : 16;
  }
  if (l < 0) return h < 0 ? 10 : 8;
  if (l == 0) return h == 0 ? 1 : h < 0 ? 6 : 16;
  return h == 0 ? 1 : h < 0 ? 0 : 16;
}

ErrorCode fieldError(const char* field) { return ErrorCode(nullptr, -1, "Error reading %s", field); }

}  // namespace

void IESProfile::clear() { *this = IESProfile(); }

ErrorCode readIESProfileBytes(IESProfile& profile, std::string_view bytes, const char* fileName) {
  kldx::LocaleGuard numericC;
  profile.clear();
  Cursor in(bytes);

  bool lm63_2002 = false;
  std::string_view line;
  for (;;) {
    if (!in.readLine(line))
      return ErrorCode(nullptr, -1, "File \"%s\" does not contain photometric data", fileName);
    if (line.find("LM-63-2002") != std::string_view::npos) lm63_2002 = true;
    if (line.size() >= 5 && equalsIgnoringCase(line.substr(0, 5), "TILT=")) break;
  }
  // Only whether the word is INCLUDE matters: a tilt file name or NONE
  // skips nothing.
  std::string_view word = line.substr(5);
  while (!word.empty() && isSpace(word.front())) word.remove_prefix(1);
  size_t wordEnd = 0;
  while (wordEnd < word.size() && !isSpace(word[wordEnd])) ++wordEnd;
  if (equalsIgnoringCase(word.substr(0, wordEnd), "INCLUDE")) {
    // Lamp-to-luminaire geometry, tilt angle count, tilt angles, factors.
    for (int i = 0; i < 4; ++i) {
      if (!in.readLine(line)) return ErrorCode(nullptr, -1, "Error in IES profile format \"%s\"", fileName);
    }
  }

  int lamps = 0, verticalCount = 0, horizontalCount = 0, type = 0, units = 0;
  float lumens = 0, multiplier = 0, w = 0, l = 0, h = 0, ballast = 0, reserved = 0, watts = 0;
  if (!in.readInt(lamps)) return fieldError("number of lamps");
  if (!in.readReal(lumens)) return fieldError("lumens per lamp");
  if (!in.readReal(multiplier)) return fieldError("candela multiplier");
  // Every later number takes at least two bytes (a separator and a digit):
  // counts whose lists cannot be in the bytes left are refused here, before
  // they size anything.
  if (!in.readInt(verticalCount) || verticalCount < 1 || 2 * int64_t{verticalCount} > int64_t(in.left()))
    return fieldError("number of vertical angles");
  if (!in.readInt(horizontalCount) || horizontalCount < 1 ||
      2 * (int64_t{verticalCount} + horizontalCount + int64_t{verticalCount} * horizontalCount) > int64_t(in.left()))
    return fieldError("number of horizontal angles");
  if (!in.readInt(type)) return fieldError("photometric type");
  if (!in.readInt(units)) return fieldError("units type");
  if (!in.readReal(w)) return fieldError("width");
  if (!in.readReal(l)) return fieldError("length");
  if (!in.readReal(h)) return fieldError("height");

  uint32_t flags = (static_cast<uint32_t>(type) & IESProfile::kPhotometricTypeMask) |
                   (lm63_2002 ? IESProfile::kLM63_2002 : 0u);
  if (w == 0 && h == 0 && l < 0) {
    w = l;
    l = 0;
  }
  const double prescribed = static_cast<double>(lamps) * lumens;
  if (!std::isfinite(static_cast<float>(prescribed))) return fieldError("lumens per lamp");
  if (units == 1) flags |= IESProfile::kFeet;
  flags |= static_cast<uint32_t>(classifyShape(lm63_2002, w, l, h)) << IESProfile::kShapeShift;

  if (!in.readReal(ballast)) return fieldError("ballast factor");
  if (!in.readReal(reserved)) return fieldError("reserved value");
  if (!in.readReal(watts)) return fieldError("input watts");

  std::vector<float> vertical(static_cast<size_t>(verticalCount));
  for (float& a : vertical) {
    if (!in.readReal(a)) return fieldError("vertical angle");
  }
  std::vector<float> horizontal(static_cast<size_t>(horizontalCount));
  for (float& a : horizontal) {
    if (!in.readReal(a)) return fieldError("horizontal angle");
  }

  const float first = horizontal.front();
  const float last = horizontal.back();
  float offset = 0;
  bool rotate = false;
  if ((flags & IESProfile::kPhotometricTypeMask) == IESProfile::kTypeC) {
    if (last < 1e-6f) {
      flags |= IESProfile::kRotationallySymmetric;
    } else if (last < 90.001f) {
      flags |= IESProfile::kMirrorY | IESProfile::kMirrorX;
    } else if (last < 180.001f) {
      flags |= IESProfile::kMirrorY;
    } else if (std::fabs(last - 270.0f) < 1e-6f && std::fabs(first - 90.0f) < 0.001f) {
      offset = static_cast<float>(M_PI / 2);
      rotate = true;
      flags |= IESProfile::kMirrorY;
    }
  } else if (std::fabs(first) < 1e-5f && last <= 90.0001f) {
    flags |= IESProfile::kMirrorY;
  }

  const float scale = ballast * multiplier;
  std::vector<float> candela(vertical.size() * horizontal.size());
  float maximum = 0;
  for (float& c : candela) {
    float raw = 0;
    if (!in.readReal(raw)) return fieldError("intensity value");
    c = raw * scale;
    if (!std::isfinite(c)) return fieldError("intensity value");
    maximum = std::max(maximum, c);
  }

  profile.flags_ = flags;
  profile.vertical_ = std::move(vertical);
  profile.horizontal_ = std::move(horizontal);
  profile.candela_ = std::move(candela);
  profile.maxCandela_ = maximum;
  profile.horizontalOffset_ = offset;
  profile.rotateXY_ = rotate;
  profile.prescribedPower_ = static_cast<float>(prescribed);
  profile.width_ = w;
  profile.length_ = l;
  profile.height_ = h;
  return {};
}

ErrorCode IESProfile::load(const char* fileName) { return kldx::readIESProfile(*this, fileName); }

}  // namespace KUtils

namespace kldx {

KUtils::ErrorCode readIESProfile(KUtils::IESProfile& profile, const char* fileName) {
  profile.clear();
  if (!fileName || !*fileName) return KUtils::ErrorCode(nullptr, -1, "No IES profile specified");
  std::string bytes;
  if (const std::string failure = KUtils::readOutsideFile(fileName, KUtils::kMaxProfileFileBytes, bytes);
      !failure.empty()) {
    KUtils::ErrorCode cause(nullptr, -1, "%s", failure.c_str());
    KUtils::ErrorCode error;
    KUtils::ErrorCode::wrap(error, cause, nullptr, -1, "Cannot open IES profile \"%s\"", fileName);
    return error;
  }
  return KUtils::readIESProfileBytes(profile, bytes, fileName);
}

}  // namespace kldx
