#include "description/command_line_separator.h"

#include <climits>
#include <cstring>
#include <string>

namespace {

constexpr int kDouble = 1;
constexpr int kSingle = 2;
constexpr int kEscape = 4;
constexpr char kArgumentBreak = '\x01';

bool isBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

}  // namespace

KUtils::ErrorCode CommandLineSeparator::parse(const char* text) {
  m_lines.clear();
  if (text == nullptr || *text == '\0') return {};
  const size_t n = strnlen(text, INT_MAX);
  // First pass: where the command lines end, and whether any word exists.
  std::vector<size_t> ends;
  bool word = false;
  int s = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    int t = s & ~kEscape;
    const bool escaped = (s & kEscape) != 0;
    if (c == '"') {
      if (!escaped) t ^= kDouble;
    } else if (c == '\'') {
      if (!escaped) t ^= kSingle;
    } else if (c == '\\') {
      if (!escaped) t |= kEscape;
    } else if (c == ';') {
      if (s == 0) ends.push_back(i);
    } else if (!isBlank(c)) {
      word = true;
    }
    s = t;
  }
  if (s != 0)
    return KUtils::ErrorCode("CommandLineSeparator::parse", s, "The command line was not finished after an open quote");
  ends.push_back(n);
  if (!word) return {};

  size_t begin = 0;
  for (size_t end : ends) {
    std::string buffer;
    buffer.reserve(256);
    bool boundary = true;
    int m = 0;
    for (size_t i = begin; i < end; ++i) {
      const char c = text[i];
      int t = m & ~kEscape;
      const bool escaped = (m & kEscape) != 0;
      if (isBlank(c)) {
        if (m != 0) {
          buffer += c;
          boundary = false;
        } else if (!boundary) {
          buffer += kArgumentBreak;
          boundary = true;
        }
      } else if (c == '"' || c == '\'') {
        if (escaped) {
          buffer += c;
          boundary = false;
        } else {
          t ^= c == '"' ? kDouble : kSingle;
        }
      } else if (c == '\\') {
        if (escaped) {
          buffer += c;
          boundary = false;
        } else {
          t |= kEscape;
        }
      } else {
        buffer += c;
        boundary = false;
      }
      m = t;
    }
    if (buffer.empty() || buffer.back() != kArgumentBreak) buffer += kArgumentBreak;
    Arguments args;
    size_t start = 0;
    for (size_t k = 0; k < buffer.size(); ++k) {
      if (buffer[k] != kArgumentBreak) continue;
      // An empty piece is a null argument.
      args.push_back(k > start ? KUtils::CharString(buffer.substr(start, k - start).c_str()) : KUtils::CharString());
      start = k + 1;
    }
    m_lines.push_back(std::move(args));
    begin = end + 1;
  }
  return {};
}

KUtils::ErrorCode CommandLineSeparator::separateSingle(const char* text, Arguments& args) {
  if (text == nullptr || *text == '\0') return {};
  CommandLineSeparator separator;
  if (KUtils::ErrorCode error = separator.parse(text)) return error;
  if (separator.count() != 1)
    return KUtils::ErrorCode("CommandLineSeparator::separateSingle", -1, "There are multiple input command lines.");
  Arguments& parsed = separator.m_lines.front();
  args.insert(args.end(), parsed.begin(), parsed.end());
  return {};
}
