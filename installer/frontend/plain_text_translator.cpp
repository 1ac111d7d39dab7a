#include "plain_text_translator.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr const char* kBoldOn = "\x1b[1m";
constexpr const char* kBoldOff = "\x1b[0m";

int digits(int n) { return static_cast<int>(std::to_string(n).size()); }

}  // namespace

void InstallerPlainTextTranslator::flush() {
  if (!has(PlainTextOptions::kCollectInline) || !allClosed() || inCell_) return;
  const std::string collected = std::move(pending_);
  pending_.clear();
  text(collected.c_str());
}

void InstallerPlainTextTranslator::resetPending() {
  if (has(PlainTextOptions::kCollectInline) && !inCell_ && allClosed()) pending_.clear();
}

void InstallerPlainTextTranslator::beginHeading(int, const char*) {
  afterMarker_ = false;
  if (has(PlainTextOptions::kAnsiStyles)) output_ += kBoldOn;
}

void InstallerPlainTextTranslator::endHeading(int level) {
  if (has(PlainTextOptions::kAnsiStyles)) output_ += kBoldOff;
  if (has(PlainTextOptions::kHeadingRules)) {
    output_ += '\n';
    output_.append(static_cast<size_t>(std::max(0, ruleLength())), level == 1 ? '=' : '-');
  }
  output_ += "\n\n";
}

void InstallerPlainTextTranslator::beginList(int kind) {
  lists_.push_back({0, kind});
  afterMarker_ = true;
  textWritten_ = false;
}

void InstallerPlainTextTranslator::endList(int) {
  if (!lists_.empty()) lists_.pop_back();
}

void InstallerPlainTextTranslator::beginListItem() {
  afterMarker_ = true;
  textWritten_ = false;
  if (lists_.empty()) return;
  if (has(PlainTextOptions::kListIndent)) {
    output_.append(static_cast<size_t>((static_cast<int>(lists_.size()) - 1) * options_.indentWidth),
                   options_.indentChar);
  }
  Level& level = lists_.back();
  output_ += listItemMarker(level.kind, level.items, options_.bullet);
  output_ += ' ';
  ++level.items;
}

void InstallerPlainTextTranslator::beginStyle(int& counter) {
  resetPending();
  ++counter;
  if (has(PlainTextOptions::kAnsiStyles) && !inCell_) {
    (has(PlainTextOptions::kCollectInline) ? pending_ : output_) += kBoldOn;
  }
}

void InstallerPlainTextTranslator::endStyle(int& counter) {
  if (has(PlainTextOptions::kAnsiStyles) && !inCell_) {
    (has(PlainTextOptions::kCollectInline) ? pending_ : output_) += kBoldOff;
  }
  --counter;
  flush();
}

void InstallerPlainTextTranslator::beginParagraph() {
  if (afterMarker_ && textWritten_) afterMarker_ = false;
  resetPending();
  ++paragraphs_;
}

void InstallerPlainTextTranslator::endParagraph() {
  --paragraphs_;
  flush();
  output_ += '\n';
}

void InstallerPlainTextTranslator::beginComposite() {
  resetPending();
  ++composites_;
}

void InstallerPlainTextTranslator::endComposite() {
  --composites_;
  flush();
}

void InstallerPlainTextTranslator::text(const char* utf8) {
  if (!utf8 || !*utf8) return;
  textWritten_ = true;
  if (inCell_) {
    pending_ += utf8;
  } else if (!has(PlainTextOptions::kFitToWidth)) {
    output_ += utf8;
  } else if (has(PlainTextOptions::kCollectInline) && !allClosed()) {
    pending_ += utf8;  // wrapped as a whole at the flush
  } else {
    wrap(utf8);
  }
}

void InstallerPlainTextTranslator::wrap(const std::string& text) {
  int prefix = 0;
  if (has(PlainTextOptions::kListIndent) && !lists_.empty()) {
    const Level& level = lists_.back();
    const int marker = level.kind == 0 ? 2 : level.kind == 2 ? 3 : digits(level.items) + 2;
    prefix = (static_cast<int>(lists_.size()) - 1) * options_.indentWidth + marker;
  }
  const int width = options_.lineWidth;
  if (prefix + static_cast<int>(text.size()) <= width) {
    output_ += text;
    output_ += '\n';
    return;
  }

  std::vector<std::string> words;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const int avail = width - prefix;
  const bool anyTooLong = std::any_of(words.begin(), words.end(),
                                      [&](const std::string& w) { return static_cast<int>(w.size()) >= width; });
  if (anyTooLong && avail > 0) {
    std::vector<std::string> cut;
    for (const std::string& w : words) {
      for (size_t at = 0; at < w.size(); at += static_cast<size_t>(avail)) cut.push_back(w.substr(at, avail));
    }
    words = std::move(cut);
  }

  // Greedy lines; each word counts its length and one space.
  struct LineOfWords {
    size_t first, count;
    int spare;
  };
  std::vector<LineOfWords> lines;
  int used = 0;
  size_t lineStart = 0;
  for (size_t w = 0; w < words.size(); ++w) {
    const int length = static_cast<int>(words[w].size()) + 1;
    if (used + length > avail && w > lineStart) {
      lines.push_back({lineStart, w - lineStart, avail - used});
      lineStart = w;
      used = 0;
    }
    used += length;
  }
  lines.push_back({lineStart, words.size() - lineStart, 0});

  for (size_t n = 0; n < lines.size(); ++n) {
    if (!(n == 0 && afterMarker_)) output_.append(static_cast<size_t>(prefix), options_.indentChar);
    const LineOfWords& line = lines[n];
    const int count = static_cast<int>(line.count);
    for (int k = 0; k < count; ++k) {
      if (k > 0) {
        // Spare columns spread over the gaps, the first ones taking the
        // remainder.
        output_.append(static_cast<size_t>(1 + line.spare / count + (k - 1 < line.spare % count ? 1 : 0)), ' ');
      }
      output_ += words[line.first + static_cast<size_t>(k)];
    }
    output_ += '\n';
  }
}

void InstallerPlainTextTranslator::horizontalRule() {
  output_.append(static_cast<size_t>(std::max(0, ruleLength())), '_');
  output_ += '\n';
}

void InstallerPlainTextTranslator::beginTable(const std::vector<int>& columnWidths) {
  columnWidths_ = columnWidths;
  cellIndex_ = 0;
}

void InstallerPlainTextTranslator::beginTableHead() {
  inBody_ = false;
  separatorLine(options_.headRule);
}

void InstallerPlainTextTranslator::endRow(int) {
  output_ += options_.separator;
  output_ += '\n';
  separatorLine(inBody_ ? options_.bodyRule : options_.headRule);
}

void InstallerPlainTextTranslator::beginCellText() {
  inCell_ = true;
  if (allClosed()) pending_.clear();
}

void InstallerPlainTextTranslator::writeCell(int alignment) {
  inCell_ = false;
  const int column = cellIndex_ < columnWidths_.size() ? columnWidths_[cellIndex_] : 0;
  const int d = std::max(0, column - static_cast<int>(pending_.size()));
  int left = 1;
  int right = d + 1;
  if (alignment == 2) {
    left = d + 1;
    right = 1;
  } else if (alignment == 3) {
    left = d / 2 + 1;
    right = (d + 1) / 2 + 1;
  }
  output_ += options_.separator;
  output_.append(static_cast<size_t>(left), ' ');
  output_ += pending_;
  output_.append(static_cast<size_t>(right), ' ');
  pending_.clear();
  ++cellIndex_;
}

void InstallerPlainTextTranslator::separatorLine(char rule) {
  for (const int w : columnWidths_) {
    output_ += options_.corner;
    output_.append(static_cast<size_t>(w + 2), rule);
  }
  output_ += options_.corner;
  output_ += '\n';
}

void InstallerPlainTextTranslator::reserve(int64_t size) {
  const auto bounded = static_cast<size_t>(std::clamp<int64_t>(size, 0, int64_t{1} << 29));
  output_.reserve(2 * bounded);
  pending_.reserve(bounded);
}

KUtils::CharString InstallerPlainTextTranslator::result() const {
  return output_.empty() ? KUtils::CharString() : KUtils::CharString(output_.c_str());
}

const char* InstallerPlainTextTranslator::data() const { return output_.empty() ? nullptr : output_.c_str(); }
