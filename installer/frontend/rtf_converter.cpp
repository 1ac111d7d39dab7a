#include "rtf_converter.h"

#include <cctype>
#include <charconv>
#include <new>
#include <vector>

namespace {

// Characters of a control word.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // a character that is no hexadecimal digit counts as 0
}

bool startsWith(std::string_view word, std::string_view prefix) { return word.substr(0, prefix.size()) == prefix; }

// A run of blanks (spaces and TABs) or of other characters, as the
// re-wrapping sees a line.
struct Run {
  std::string_view text;
  bool blank;
  int width;  // a TAB counts 8
};

std::vector<Run> splitRuns(std::string_view line) {
  std::vector<Run> runs;
  size_t start = 0;
  while (start < line.size()) {
    const bool blank = line[start] == ' ' || line[start] == '\t';
    size_t end = start;
    int width = 0;
    while (end < line.size() && (line[end] == ' ' || line[end] == '\t') == blank) {
      width += line[end] == '\t' ? 8 : 1;
      ++end;
    }
    runs.push_back({line.substr(start, end - start), blank, width});
    start = end;
  }
  return runs;
}

bool isSingleBlank(const Run& run) { return run.blank && run.width == 1; }

}  // namespace

const char* RtfConverter::convert(const char* rtf, int lineWidth) {
  output_.clear();
  depth_ = 0;
  if (!rtf) return nullptr;
  try {
    const std::string_view text(rtf);
    // Room for the body text and a little more, so most documents need one
    // allocation.
    output_.reserve(1000 + text.size() + text.size() / 10);
    if (!collect(text)) return nullptr;
    if (lineWidth >= 1) rewrap(lineWidth);
  } catch (const std::bad_alloc&) {
    output_.clear();
    return nullptr;
  }
  return output_.c_str();
}

bool RtfConverter::collect(std::string_view rtf) {
  size_t i = 0;
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{') {
      ++depth_;
      ++i;
    } else if (c == '}') {
      if (--depth_ < 0) return false;
      ++i;
    } else if (c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c != '\\') {
      append(c);
      ++i;
    } else if (i + 1 >= rtf.size()) {
      ++i;  // a backslash ending the text escapes nothing
    } else {
      const char next = rtf[i + 1];
      if (next == '\\' || next == '{' || next == '}') {
        append(next);
        i += 2;
      } else if (isWordChar(next)) {
        size_t end = i + 1;
        while (end < rtf.size() && isWordChar(rtf[end])) ++end;
        // At most 110 characters of a word count.
        controlWord(rtf.substr(i + 1, std::min<size_t>(end - i - 1, 110)));
        i = end;
        if (i < rtf.size() && rtf[i] == ' ') ++i;  // the delimiting space belongs to the word
      } else if (next == '\'') {
        const int high = i + 2 < rtf.size() ? hexDigit(rtf[i + 2]) : 0;
        const int low = i + 3 < rtf.size() ? hexDigit(rtf[i + 3]) : 0;
        const int byte = high * 16 + low;
        if (byte == 169) appendPiece("(c)");
        if (byte == 174) appendPiece("(r)");
        i += 4;
      } else {
        if (next == '_') append('-');
        if (next == '~') append(' ');
        i += 2;
      }
    }
  }
  if (depth_ != 0) return false;
  controlWord("restorenormaltextmode");
  if (callback_) callback_->finish();
  return true;
}

void RtfConverter::controlWord(std::string_view word) {
  // Words are compared by their beginning, in this order: a longer word that
  // begins with a listed one counts as that one (the blue component of a
  // colour table switches bold on). Alignment and indentation go on to the
  // later rows.
  if (startsWith(word, "tab")) return append('\t');
  if (startsWith(word, "endash")) return appendPiece("-");
  if (startsWith(word, "pard")) {
    if (callback_) callback_->reset();
    return;
  }
  if (startsWith(word, "par")) {
    if (callback_) callback_->paragraph();
    if (depth_ < 2) output_.push_back('\n');
    return;
  }
  static constexpr std::string_view kAlignments[] = {"ql", "qc", "qr", "qj"};
  for (int kind = 0; kind < 4; ++kind) {
    if (startsWith(word, kAlignments[kind]) && callback_) callback_->alignment(kind);
  }
  struct Style {
    std::string_view word;
    int kind;
    bool on;
  };
  static constexpr Style kStyles[] = {{"b0", 0, false}, {"b", 0, true},  {"i0", 1, false},
                                      {"i", 1, true},   {"ulnone", 2, false}, {"ul", 2, true}};
  for (const Style& style : kStyles) {
    if (startsWith(word, style.word)) {
      if (callback_) callback_->style(style.kind, style.on);
      return;
    }
  }
  if (startsWith(word, "li")) {
    int twips = 0;
    std::from_chars(word.data() + 2, word.data() + word.size(), twips);
    // Twips to tenths of a millimetre.
    if (callback_) callback_->leftIndent(static_cast<int>(twips * 0.17638888888888887));
  }
  if (startsWith(word, "rquote")) return append('\'');
  if (startsWith(word, "ldblquote") || startsWith(word, "rdblquote")) return append('"');
  if (startsWith(word, "restorenormaltextmode") && callback_) callback_->reset();
}

void RtfConverter::append(char c) {
  if (depth_ >= 2) return;
  output_.push_back(c);
  if (callback_) {
    const char text[2] = {c, '\0'};
    callback_->text(text);
  }
}

void RtfConverter::appendPiece(const char* piece) {
  if (depth_ >= 2) return;
  output_ += piece;
  if (callback_) callback_->text(piece);
}

void RtfConverter::rewrap(int width) {
  const std::string collected = std::move(output_);
  output_.clear();
  output_.reserve(collected.size() + collected.size() / 2);
  depth_ = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = collected.find('\n', start);
    justifyLine(std::string_view(collected).substr(start, end == std::string::npos ? std::string::npos : end - start),
                width);
    if (end == std::string::npos) break;
    start = end + 1;  // a final LF gives one more, empty line
  }
}

void RtfConverter::justifyLine(std::string_view line, int width) {
  const std::vector<Run> runs = splitRuns(line);
  auto write = [this](const Run& run) {
    for (const char c : run.text) append(c);
  };
  size_t first = 0;
  while (first < runs.size()) {
    // Take runs while the width so far does not exceed the line width; the
    // run that crosses it is given back unless it is the last one.
    size_t next = first;
    int taken = 0;
    while (next < runs.size() && taken <= width) taken += runs[next++].width;
    if (taken <= width || next == runs.size()) {
      // The rest of the line: written as it is, not justified.
      for (size_t r = first; r < runs.size(); ++r) {
        if (!(r == first && isSingleBlank(runs[r]))) write(runs[r]);
      }
      append('\n');
      return;
    }
    const size_t crossing = next - 1;
    size_t begin = first;
    if (isSingleBlank(runs[begin])) ++begin;
    if (crossing <= begin) {
      // The first run (after a dropped blank) is wider than the line: it
      // stands alone.
      write(runs[crossing]);
      append('\n');
      first = crossing + 1;
      continue;
    }
    size_t end = crossing;
    if (isSingleBlank(runs[end - 1]) && end - 1 > begin) --end;  // the next line begins with that blank
    int used = 0;
    int gaps = 0;
    for (size_t r = begin; r < end; ++r) {
      used += runs[r].width;
      if (isSingleBlank(runs[r])) ++gaps;
    }
    // The spare columns go to the single blanks, later gaps taking the
    // remainder.
    const int spare = width - used;
    int gap = 0;
    for (size_t r = begin; r < end; ++r) {
      write(runs[r]);
      if (isSingleBlank(runs[r]) && spare > 0) {
        ++gap;
        const int extra = spare * gap / gaps - spare * (gap - 1) / gaps;
        for (int k = 0; k < extra; ++k) append(' ');
      }
    }
    append('\n');
    first = end;
  }
  if (runs.empty()) append('\n');
}
