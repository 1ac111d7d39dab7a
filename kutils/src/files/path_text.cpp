#include "kutils/files/path_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace KUtils {
namespace {

constexpr int kMaxFrameWidth = 12;

size_t fileNameStart(std::string_view path) {
  const auto it = std::find_if(path.rbegin(), path.rend(), isPathSeparator);
  return static_cast<size_t>(path.rend() - it);
}

// Pass 1 of the normal form: a leading pair of separators stays a pair, every
// other run of separators becomes one.
std::string unifySeparators(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  size_t i = 0;
  if (path.size() >= 2 && isPathSeparator(path[0]) && isPathSeparator(path[1])) {
    out.append(2, kPathSeparator);
    i = 2;
  }
  bool inRun = false;
  for (; i < path.size(); ++i) {
    if (isPathSeparator(path[i])) {
      if (!inRun) out += kPathSeparator;
      inRun = true;
    } else {
      out += path[i];
      inRun = false;
    }
  }
  return out;
}

// Pass 2 of the normal form: resolves "." and ".." components. A component
// counts as preceded by a separator unless it is the first one of a path
// without a leading separator (such as a drive letter or the first name of a
// relative path).
std::string resolveDots(const std::string& unified) {
  const size_t leadLength = unified.find_first_not_of(kPathSeparator);
  if (leadLength == std::string::npos) return unified;
  const std::string_view lead(unified.data(), leadLength);

  std::vector<std::string_view> parts;
  for (size_t from = leadLength;;) {
    const size_t sep = unified.find(kPathSeparator, from);
    parts.emplace_back(unified.data() + from, (sep == std::string::npos ? unified.size() : sep) - from);
    if (sep == std::string::npos) break;
    from = sep + 1;
  }

  std::vector<std::string_view> kept;
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string_view part = parts[k];
    const bool last = k + 1 == parts.size();
    if (part.empty()) continue;  // only the last part can be empty: a trailing separator
    if (part == ".") {
      // "./" at the start of a relative path stays; a lone "." too.
      if (k == 0 && lead.empty()) kept.push_back(part);
      continue;
    }
    if (part != "..") {
      kept.push_back(part);
      continue;
    }
    const bool previousIsName = !kept.empty() && kept.back() != "..";
    const bool previousHasSeparator = kept.size() > 1 || !lead.empty();
    if (previousIsName && previousHasSeparator) {
      kept.pop_back();
    } else if (last || (kept.empty() ? lead.empty() : !previousIsName)) {
      // A trailing ".." that cannot remove its predecessor stays, and so do
      // the leading ".." components of a relative path.
      kept.push_back(part);
    }
    // Otherwise ".." directly follows the first component (a drive letter or
    // the root) and is dropped.
  }

  std::string out(lead);
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) out += kPathSeparator;
    out.append(kept[k]);
  }
  return out;
}

std::string normalized(const char* path) {
  if (path == nullptr || *path == '\0') return {};
  return resolveDots(unifySeparators(path));
}

CharString toCharString(const std::string& text) { return CharString(text.c_str()); }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// `frame` in exactly `width` characters: the lowest digits right-aligned,
// padded with `pad`. A negative signed value gets its '-' in the first
// position when zero-padded, directly before the digits otherwise.
std::string paddedNumber(uint64_t magnitude, bool negative, int width, char pad) {
  std::string field(static_cast<size_t>(width), pad);
  int position = width - 1;
  do {
    field[static_cast<size_t>(position--)] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 && position >= 0);
  if (negative) {
    if (pad == '0') {
      field[0] = '-';
    } else if (position >= 0) {
      field[static_cast<size_t>(position)] = '-';
    }
  }
  return field;
}

std::string frameText(int frame, int width, bool zeroPad, bool unsignedForm) {
  if (unsignedForm) {
    const auto value = static_cast<uint32_t>(frame);
    return width == 0 ? std::to_string(value) : paddedNumber(value, false, width, zeroPad ? '0' : ' ');
  }
  if (width == 0) return std::to_string(frame);
  const uint64_t magnitude = frame < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(frame)) : static_cast<uint64_t>(frame);
  return paddedNumber(magnitude, frame < 0, width, zeroPad ? '0' : ' ');
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the optional '0' flag and width digits of a frame directive.
size_t readWidth(const char* text, size_t i, bool& zeroPad, int& width) {
  zeroPad = text[i] == '0';
  if (zeroPad) ++i;
  width = 0;
  for (; isDigit(text[i]); ++i) width = std::min(width * 10 + (text[i] - '0'), kMaxFrameWidth);
  return i;
}

// Appends to a caller buffer, dropping what does not fit before the
// terminator.
class BoundedOutput {
 public:
  BoundedOutput(char* buffer, int size) : buffer_(buffer), limit_(static_cast<size_t>(size - 1)) {}
  ~BoundedOutput() { buffer_[length_] = '\0'; }
  BoundedOutput(const BoundedOutput&) = delete;
  BoundedOutput& operator=(const BoundedOutput&) = delete;

  void put(char c) {
    if (length_ < limit_) buffer_[length_++] = c;
  }
  void put(std::string_view text) {
    for (const char c : text) put(c);
  }

 private:
  char* buffer_;
  size_t limit_;
  size_t length_ = 0;
};

}  // namespace

bool isAbsolutePath(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  return path[1] == ':' || path[0] == '/' || (path[0] == '\\' && path[1] == '\\');
}

bool isRelativePath(const char* path) { return !isAbsolutePath(path); }

std::string toNativePath(const char* path) {
  std::string native(path != nullptr ? path : "");
  std::replace_if(native.begin(), native.end(), isPathSeparator, kPathSeparator);
  return native;
}

CharString normalizePath(const char* path) { return toCharString(normalized(path)); }

CharString joinPath(const char* directory, const char* relativePath) {
  if (directory == nullptr || *directory == '\0') return normalizePath(relativePath);
  if (relativePath == nullptr || *relativePath == '\0') return normalizePath(directory);
  // Absoluteness is judged on the text as given: a single leading backslash
  // (root-relative on Windows) joins, a leading '/' does not.
  if (isAbsolutePath(relativePath)) return normalizePath(relativePath);
  std::string joined = normalized(directory);
  // The root ("/") already ends in a separator: "/" and "x" join to "/x",
  // never to "//x", which would read as a UNC prefix.
  if (joined.empty() || joined.back() != kPathSeparator) joined += kPathSeparator;
  joined += normalized(relativePath);
  return toCharString(resolveDots(joined));
}

CharString getPathDirectory(const char* path) {
  const std::string n = normalized(path);
  const size_t sep = n.rfind(kPathSeparator);
  if (sep == std::string::npos) return CharString();
  // A leading '/' is the root: the directory of "/x" (and of "/") is "/".
  return toCharString(n.substr(0, sep == 0 ? 1 : sep));
}

CharString getPathFileName(const char* path) {
  const std::string n = normalized(path);
  return toCharString(n.substr(fileNameStart(n)));
}

CharString getFileExtension(const char* path) {
  const std::string n = normalized(path);
  const std::string_view name = std::string_view(n).substr(fileNameStart(n));
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? CharString() : toCharString(std::string(name.substr(dot + 1)));
}

// The dot that starts the extension of the last component, or npos.
size_t extensionDot(std::string_view text) {
  const size_t nameStart = fileNameStart(text);
  const size_t dot = text.rfind('.');
  // `dot == nameStart` also covers a dot in the first position.
  if (dot == std::string_view::npos || dot <= nameStart || dot + 1 == text.size()) return std::string_view::npos;
  return dot;
}

CharString replaceExtension(const char* path, const char* extension) {
  if (path == nullptr) return CharString();
  const std::string_view text(path);
  const size_t dot = extensionDot(text);
  if (dot == std::string_view::npos) return CharString(path);
  std::string out(text.substr(0, dot));
  if (extension != nullptr && *extension != '\0') {
    out += '.';
    out += extension;
  }
  return toCharString(out);
}

CharString changeExtension(const char* path, const char* extension) {
  if (path == nullptr && extension == nullptr) return CharString();
  std::string out(path != nullptr ? path : "");
  if (const size_t dot = out.rfind('.'); dot != std::string::npos) out.resize(dot + 1);
  if (extension != nullptr) out += extension;
  return toCharString(out);
}

CharString insertBeforeExtension(const char* path, const char* insert) {
  if (path == nullptr) return CharString();
  std::string out(path);
  const size_t dot = extensionDot(out);
  out.insert(dot == std::string_view::npos ? out.size() : dot, insert ? insert : "");
  return toCharString(out);
}

bool pathsEqual(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (*a == '\0' || *b == '\0') return *a == *b;
  return equalsIgnoringAsciiCase(normalized(a), normalized(b));
}

CharString substituteFrameNumber(const char* pattern, int frame) {
  if (pattern == nullptr) return CharString();
  std::string out;
  static constexpr std::string_view kFrameTag = "<frame";
  for (size_t i = 0; pattern[i] != '\0';) {
    const char c = pattern[i];
    if (c == '%') {
      if (pattern[i + 1] == '%') {
        out += "%%";
        i += 2;
        continue;
      }
      bool zeroPad;
      int width;
      const size_t j = readWidth(pattern, i + 1, zeroPad, width);
      if (pattern[j] != '\0' && std::strchr("diuDIU", pattern[j]) != nullptr) {
        const bool unsignedForm = pattern[j] == 'u' || pattern[j] == 'U';
        out += frameText(frame, width, zeroPad, unsignedForm);
        i = j + 1;
        continue;
      }
    } else if (c == '<') {
      if (std::strncmp(pattern + i, kFrameTag.data(), kFrameTag.size()) != 0) {
        // Not a frame tag: the '<' and the character after it are copied.
        out += c;
        if (pattern[i + 1] != '\0') out += pattern[++i];
        ++i;
        continue;
      }
      bool zeroPad;
      int width;
      const size_t j = readWidth(pattern, i + kFrameTag.size(), zeroPad, width);
      if (pattern[j] == '>') {
        out += frameText(frame, width, zeroPad, false);
        i = j + 1;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return toCharString(out);
}

void collapseSeparators(char* buffer) {
  char* out = buffer;
  for (const char* p = buffer; *p != '\0'; ++p) {
    if (!(isPathSeparator(p[0]) && isPathSeparator(p[1]))) *out++ = *p;
  }
  *out = '\0';
}

void stripTrailingSeparators(char* buffer, int size) {
  if (size <= 0) return;
  const size_t length = strnlen(buffer, static_cast<size_t>(size));
  if (length == static_cast<size_t>(size)) return;
  for (size_t end = length; end > 1 && isPathSeparator(buffer[end - 1]); --end) buffer[end - 1] = '\0';
}

int setPathSeparators(char* buffer, char separator) {
  if (separator == '\0') separator = kPathSeparator;
  int changed = 0;
  size_t out = 0;
  for (size_t i = 0; buffer[i] != '\0'; ++i) {
    const char c = buffer[i];
    if (!isPathSeparator(c)) {
      buffer[out++] = c;
      continue;
    }
    // Repeated separators go, except the second one of a leading pair.
    const bool repeated = out > 1 && buffer[out - 1] == separator;
    if (repeated || c != separator) ++changed;
    if (!repeated) buffer[out++] = separator;
  }
  buffer[out] = '\0';
  return changed;
}

void appendPath(char* buffer, const char* component, int size) {
  if (size <= 0) return;
  const size_t length = strnlen(buffer, static_cast<size_t>(size));
  if (length == static_cast<size_t>(size)) return;
  if (component == nullptr) component = "";
  BoundedOutput out(buffer + length, size - static_cast<int>(length));
  if (length > 0 && !isPathSeparator(buffer[length - 1]) && *component != '\0') out.put(kPathSeparator);
  out.put(isPathSeparator(*component) ? component + 1 : component);
}

void substituteHashFrameNumber(const char* pattern, int width, int frame, char* output, int outputSize,
                               bool insertDot) {
  if (output == nullptr || outputSize <= 0) return;
  BoundedOutput out(output, outputSize);
  if (pattern == nullptr) return;
  const std::string_view text(pattern);
  const size_t nameStart = fileNameStart(text);
  const std::string_view directory = text.substr(0, nameStart);
  const std::string_view name = text.substr(nameStart);

  if (width <= 0) {
    out.put(directory);
    for (const char c : name) {
      if (c != '#') out.put(c);
    }
    return;
  }

  // Padding beyond the output cannot show; a width past the output size and
  // the longest number gives the same text without building a huge one.
  const int padded = static_cast<int>(std::min<int64_t>(width, int64_t{outputSize} + 12));
  const int length = std::snprintf(nullptr, 0, "%0*i", padded, frame);
  std::string number(static_cast<size_t>(length), '\0');
  std::snprintf(number.data(), number.size() + 1, "%0*i", padded, frame);

  if (name.find('#') != std::string_view::npos) {
    out.put(directory);
    for (const char c : name) {
      if (c == '#') {
        out.put(number);
      } else {
        out.put(c);
      }
    }
    return;
  }
  // No '#': the number goes before the extension, whose dot must be the first
  // dot or separator met from the end, past the first character.
  const size_t mark = text.find_last_of("./\\");
  if (mark == std::string_view::npos || mark == 0 || text[mark] != '.') {
    out.put(text);
    out.put(number);
    return;
  }
  out.put(text.substr(0, mark));
  if (insertDot && text[mark - 1] != '.') out.put('.');
  out.put(number);
  out.put(text.substr(mark));
}

}  // namespace KUtils
