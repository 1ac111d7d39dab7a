#include "markdown_document.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "mgm_translator.h"

namespace {

using Kind = MarkdownNodeKind;

// A set of byte values.
struct CharSet {
  std::array<bool, 256> members{};
  constexpr bool has(char c) const { return members[static_cast<unsigned char>(c)]; }
};

constexpr CharSet makeSet(std::string_view chars, bool words = false) {
  CharSet set;
  for (const char c : chars) set.members[static_cast<unsigned char>(c)] = true;
  if (words) {
    for (int c = 0; c < 256; ++c) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 128) {
        set.members[static_cast<size_t>(c)] = true;
      }
    }
  }
  return set;
}

constexpr CharSet kInlineSpecial = makeSet("[]<>*_`");
constexpr CharSet kEscapable = makeSet("[]<>*_`\\#+-.|()");
constexpr CharSet kSpace = makeSet(" \t\n\r\v\f");
constexpr CharSet kWord = makeSet("", true);
constexpr CharSet kAlign = makeSet("-:");
constexpr CharSet kId = makeSet("-_", true);

bool isHeading(Kind k) { return k >= Kind::Heading1 && k <= Kind::Heading6; }
bool isListKind(Kind k) { return k == Kind::UnorderedList || k == Kind::NumberedList || k == Kind::LetteredList; }
bool isBlankLike(Kind k) {
  return k == Kind::Blank || k == Kind::UnderlineH1 || k == Kind::UnderlineH2 || k == Kind::Rule;
}

std::string_view trim(std::string_view text, const CharSet& drop) {
  while (!text.empty() && drop.has(text.front())) text.remove_prefix(1);
  while (!text.empty() && drop.has(text.back())) text.remove_suffix(1);
  return text;
}

// What follows position `from` after skipping blanks: the content of a line
// after its marker.
std::string restAfter(std::string_view text, size_t from) {
  while (from < text.size() && kSpace.has(text[from])) ++from;
  return std::string(text.substr(std::min(from, text.size())));
}

// Whether the text from `from` on is a run of at least `least` copies of c
// followed only by whitespace.
bool isMarkerLine(std::string_view text, size_t from, char c, size_t least) {
  size_t n = 0;
  while (from + n < text.size() && text[from + n] == c) ++n;
  if (n < least) return false;
  for (size_t k = from + n; k < text.size(); ++k) {
    if (!kSpace.has(text[k])) return false;
  }
  return true;
}

std::unique_ptr<MarkdownNode> newNode(Kind kind, int line, std::string text = {}) {
  auto node = std::make_unique<MarkdownNode>();
  node->kind = kind;
  node->line = line;
  node->text = std::move(text);
  return node;
}

// Removes the backslash of every escaped character.
void prepareText(MarkdownNode& node) {
  if (node.text.find('\\') != std::string::npos) {
    std::string out;
    out.reserve(node.text.size());
    for (size_t k = 0; k < node.text.size(); ++k) {
      if (node.text[k] == '\\' && k + 1 < node.text.size() && kEscapable.has(node.text[k + 1])) ++k;
      out.push_back(node.text[k]);
    }
    node.text = std::move(out);
  }
  node.textReady = true;
}

// The next inline special character from `from`, skipping escaped ones.
size_t findSpecial(std::string_view text, size_t from) {
  for (size_t k = from; k < text.size(); ++k) {
    if (text[k] == '\\') {
      ++k;
    } else if (kInlineSpecial.has(text[k])) {
      return k;
    }
  }
  return std::string_view::npos;
}

// Whether the character at `at` follows an odd number of backslashes,
// counted back to `start`.
bool isEscaped(std::string_view text, size_t at, size_t start) {
  size_t n = 0;
  while (at > start + n && text[at - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

constexpr int kStrongStar = 1, kStrongUnderscore = 2, kEmphasisStar = 4, kEmphasisUnderscore = 8, kCode = 0x10,
              kLinkBit = 0x20;

// The texts of a node and its descendants, depth first (a link's own text
// is its target); with `skipTargets` link targets are left out.
void collectText(const MarkdownNode& node, std::string& out, bool skipTargets) {
  if (!(skipTargets && node.kind == Kind::Link)) out += node.text;
  for (const auto& child : node.children) collectText(*child, out, skipTargets);
}

}  // namespace

const char* markdownKindLabel(MarkdownNodeKind kind) {
  static constexpr const char* kLabels[] = {"NONE", "BLNK", "DOC ", "PLN ", "PAR ", "ICBK", "BOLD", "ITAL",
                                            "UNLI", "OLNU", "OLAL", " LI ", " H1 ", " H2 ", " H3 ", " H4 ",
                                            " H5 ", " H6 ", "=H1=", "-H2-", " HR ", "BLKQ", "CMPS", "CDBK",
                                            "LINK", "TABL", " TR ", "THDR", " TH ", "TBDY", " TD "};
  const auto index = static_cast<size_t>(kind);
  return index < std::size(kLabels) ? kLabels[index] : "NONE";
}

void MarkdownParseResult::flag(uint8_t bits, uint32_t atLine, uint32_t atColumn) {
  merge(MarkdownParseResult{bits, atLine, atColumn});
}

void MarkdownParseResult::merge(const MarkdownParseResult& other) {
  flags |= other.flags;
  if (other.line < line || (other.line == line && other.column < column)) {
    line = other.line;
    column = other.column;
  }
}

std::string makeAnchorId(std::string_view text) {
  static constexpr CharSet kNotId = [] {
    CharSet set;
    for (int c = 0; c < 256; ++c) set.members[static_cast<size_t>(c)] = !kId.members[static_cast<size_t>(c)];
    return set;
  }();
  text = trim(text, kNotId);
  std::string id;
  bool inSpace = false;
  for (const char c : text) {
    if (kSpace.has(c)) {
      if (!inSpace) id.push_back('-');
      inSpace = true;
      continue;
    }
    inSpace = false;
    if (c >= 'A' && c <= 'Z') {
      id.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (kId.has(c)) {
      id.push_back(c);
    }
  }
  return id;
}

struct MarkdownDocument::Marker {
  int bits = 0;    // the construct, 0 for none
  size_t length = 0;  // from the opening marker to the end of the closing one; 0: open
  std::string_view inner;
};

MarkdownParseResult MarkdownDocument::parse(const char* text) {
  MarkdownParseResult result;
  if (!text) {
    result.flags = MarkdownParseResult::kNoText;
    return result;
  }
  if (*text == '\0') {
    result.flags = MarkdownParseResult::kEmpty;
    return result;
  }
  const std::string_view source(text);
  lastLength_ = source.size();
  splitLines(source);
  const int last = static_cast<int>(lines_.size()) - 1;
  if (settings_.debugLog) {
    for (int k = 0; k <= last; ++k) {
      char head[64];
      std::snprintf(head, sizeof head, "%-4d : [%s] (%-4d)", k, markdownKindLabel(lines_[k].kind), blockEnd(k));
      *settings_.debugLog += head;
      if (!lines_[k].content.empty()) *settings_.debugLog += " " + lines_[k].content;
      *settings_.debugLog += "\n";
    }
  }
  if (settings_.flags & MarkdownParserSettings::kValidateUtf8) checkUtf8(result);

  root_ = newNode(Kind::Document, -1);
  const bool skipLater = settings_.strictness == 2;
  if (!(result.flags && skipLater)) result.merge(parseBlocks(0, last, *root_));
  if (settings_.debugLog) {
    *settings_.debugLog += "\n\n============ Topology Tree: ============\n\n";
    dumpTree(*root_, 0);
    *settings_.debugLog += "\n\n";
  }
  if (!(result.flags && skipLater) && inlinePass_) result.merge(parseInline(*root_, 0));
  if (settings_.debugLog) {
    *settings_.debugLog += "\n\n============ Finalized Tree: ============\n\n";
    dumpTree(*root_, 0);
    *settings_.debugLog += "\n\n";
  }
  return result;
}

void MarkdownDocument::splitLines(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (const char c : text) {
    if (c != '\r') clean.push_back(c);
  }
  std::vector<std::string_view> pieces;
  const std::string_view all(clean);
  size_t start = 0;
  for (;;) {
    const size_t end = all.find('\n', start);
    pieces.push_back(all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!pieces.back().empty()) pieces.push_back({});

  lines_.clear();
  lines_.reserve(pieces.size() + 1);
  for (const std::string_view piece : pieces) {
    Line line;
    line.whole = std::string(piece);
    size_t first = 0;
    while (first < piece.size() && kSpace.has(piece[first])) ++first;
    if (first < piece.size()) {
      classify(line, first);
      int levels = 0;
      int spaces = 0;
      for (size_t k = 0; k < first; ++k) {
        if (piece[k] == '\t') {
          ++levels;
          spaces = 0;
        } else if (piece[k] == ' ' && ++spaces == settings_.tabWidth) {
          ++levels;
          spaces = 0;
        }
      }
      // 1 to 3 spaces (with a tab width of 4) are one level too.
      line.indent = levels == 0 && spaces > 0 ? 1 : levels;
    }
    lines_.push_back(std::move(line));
  }
  if (lines_.back().kind != Kind::Blank) lines_.push_back(Line{});
}

void MarkdownDocument::classify(Line& line, size_t p) const {
  const std::string_view s(line.whole);
  const char c = s[p];
  const auto at = [&](size_t k) { return k < s.size() ? s[k] : '\0'; };
  const auto set = [&](Kind kind, std::string content) {
    line.kind = kind;
    line.content = std::move(content);
  };
  const auto plain = [&] { set(Kind::Plain, std::string(s.substr(p))); };

  if ((settings_.flags & MarkdownParserSettings::kAlphaLists) && c >= 'a' && c <= 'z' && at(p + 1) == '.' &&
      (at(p + 2) == ' ' || at(p + 2) == '\t' || p + 2 == s.size())) {
    return set(Kind::LetteredList, restAfter(s, p + 2));
  }
  if (c == '#') {
    size_t n = 0;
    while (at(p + n) == '#') ++n;
    if (n <= 6 && (p + n == s.size() || kSpace.has(s[p + n]))) {
      return set(static_cast<Kind>(static_cast<int>(Kind::Heading1) + static_cast<int>(n) - 1), restAfter(s, p + n));
    }
    return plain();
  }
  if (c == '*' || c == '+') {
    if (at(p + 1) == ' ' || at(p + 1) == '\t') return set(Kind::UnorderedList, restAfter(s, p + 1));
    if (c == '*' && isMarkerLine(s, p, '*', 3)) return set(Kind::Rule, {});
    return plain();
  }
  if (c == '-') {
    if (at(p + 1) == ' ' || at(p + 1) == '\t') return set(Kind::UnorderedList, restAfter(s, p + 1));
    if (isMarkerLine(s, p, '-', 2)) return set(Kind::UnderlineH2, {});
    return plain();
  }
  if (c >= '0' && c <= '9') {
    size_t n = p;
    while (at(n) >= '0' && at(n) <= '9') ++n;
    if (at(n) == '.' && (at(n + 1) == ' ' || at(n + 1) == '\t')) return set(Kind::NumberedList, restAfter(s, n + 1));
    return plain();
  }
  if (c == '=') {
    if (isMarkerLine(s, p, '=', 2)) return set(Kind::UnderlineH1, {});
    return plain();
  }
  if (c == '>') {
    size_t from = p + 1;
    if (from < s.size() && kSpace.has(s[from])) ++from;  // only one is dropped
    return set(Kind::Quote, std::string(s.substr(std::min(from, s.size()))));
  }
  if (c == '[') {
    const std::string_view trimmed = trim(s, kSpace);
    if (!trimmed.empty() && trimmed.back() == ')') return set(Kind::Link, std::string(s.substr(p)));
    return plain();
  }
  if (c == '_' && isMarkerLine(s, p, '_', 3)) return set(Kind::Rule, {});
  if (s.substr(p, 3) == "```") return set(Kind::CodeBlock, std::string(s.substr(p + 3)));
  if (c == '|') return set(Kind::Table, std::string(s.substr(p + 1)));
  plain();
}

int MarkdownDocument::blockEnd(int a) const {
  const Kind b = lines_[a].kind;
  if (b == Kind::Blank || isHeading(b) || b == Kind::UnderlineH1 || b == Kind::UnderlineH2 || b == Kind::Rule) {
    return a;
  }
  const int L = lines_[a].indent;
  const int count = static_cast<int>(lines_.size());
  int state = 1;
  bool blankSeen = false;
  for (int k = a + 1; k < count; ++k) {
    const Kind g = lines_[k].kind;
    const int h = lines_[k].indent;
    const bool blankish = isBlankLike(g);
    switch (state) {
      case 1:
        if (blankish) {
          state = 2;
        } else if (h < L) {
          if (g != Kind::Plain) return k - 1;
          state = 4;
        } else if (g == Kind::Plain) {
          state = 4;
        } else if (b == Kind::Plain && (g == Kind::Quote || isListKind(g))) {
          return k - 1;
        } else if (h > L) {
          state = 3;
        }
        break;
      case 2:
        blankSeen = true;
        if (blankish) {
          state = 2;
        } else if (h < L) {
          return k - 1;
        } else if (h > L) {
          state = 3;
        } else if (g == b && b != Kind::Plain) {
          state = 1;
        } else {
          return k - 1;
        }
        break;
      case 3:
        if (blankish) {
          state = 2;
        } else if (h < L) {
          if (g != Kind::Plain) return k - 1;
          state = 4;
        }
        break;
      default:  // 4: after a plain line
        if (g == Kind::Plain) {
          state = 4;
        } else if (g == Kind::Blank) {
          state = 2;
        } else if (b == Kind::Plain && g == Kind::Quote) {
          return k - 1;
        } else if (h < L) {
          return k - 1;
        } else if (h > L) {
          state = 3;
        } else if (g == b) {
          state = 1;
        } else if (!blankSeen && isListKind(b) && isListKind(g) &&
                   (b == Kind::UnorderedList) != (g == Kind::UnorderedList)) {
          state = 1;
        } else if (b == Kind::Plain && !blankSeen && isListKind(g)) {
          state = 4;
        } else if (g == Kind::UnderlineH1 || g == Kind::UnderlineH2 || g == Kind::Rule) {
          return k;
        } else {
          return k - 1;
        }
        break;
    }
  }
  return count - 1;
}

int MarkdownDocument::countBlankLike(int first, int last) const {
  int n = 0;
  for (int k = std::max(first, 0); k <= last && k < static_cast<int>(lines_.size()); ++k) {
    if (isBlankLike(lines_[k].kind)) ++n;
  }
  return n;
}

MarkdownParseResult MarkdownDocument::parseBlocks(int first, int last, MarkdownNode& parent) {
  MarkdownParseResult result;
  if (last < first) {
    result.flag(MarkdownParseResult::kEmpty, static_cast<uint32_t>(first + 1), 0);
    return result;
  }
  const int count = static_cast<int>(lines_.size());
  int i = first;
  while (i <= last && i < count) {
    const Line& line = lines_[i];
    const Kind kind = line.kind;
    if (kind == Kind::Blank) {
      ++i;
    } else if (kind == Kind::Plain) {
      i = parseParagraph(i, last, parent);
    } else if (isListKind(kind)) {
      auto list = newNode(kind, i);
      const int end = blockEnd(i);
      result.merge(parseList(i, end, *list));
      parent.children.push_back(std::move(list));
      i = end + 1;
    } else if (isHeading(kind)) {
      parent.children.push_back(newNode(kind, i, line.content));
      ++i;
    } else if (kind == Kind::UnderlineH1 || kind == Kind::UnderlineH2 || kind == Kind::Rule) {
      // An underline that follows no text is a rule.
      parent.children.push_back(newNode(Kind::Rule, i));
      ++i;
    } else if (kind == Kind::Quote) {
      int end = i;
      while (end + 1 <= last && end + 1 < count && lines_[end + 1].kind == Kind::Quote) ++end;
      auto quote = newNode(Kind::Quote, i);
      result.merge(parseQuote(i, end, *quote));
      parent.children.push_back(std::move(quote));
      i = end + 1;
    } else if (kind == Kind::CodeBlock) {
      int close = i + 1;
      while (close < count && lines_[close].kind != Kind::CodeBlock) ++close;
      if (close == count) {
        // Unclosed: the rest of the range becomes an empty code block.
        parent.children.push_back(newNode(Kind::CodeBlock, i));
        break;
      }
      std::string code;
      for (int k = i + 1; k < close; ++k) code += lines_[k].whole + "\n";
      parent.children.push_back(newNode(Kind::CodeBlock, i, std::move(code)));
      i = close + 1;
    } else if (kind == Kind::Link) {
      auto link = newNode(Kind::Link, i);
      if (const uint8_t flags = parseLink(*link, trim(line.content, kSpace))) {
        result.flag(flags, static_cast<uint32_t>(i + 1), 0);
      }
      parent.children.push_back(std::move(link));
      ++i;
    } else if (kind == Kind::Table) {
      int end = i;
      while (end + 1 <= last && end + 1 < count && lines_[end + 1].kind == Kind::Table) ++end;
      auto table = newNode(Kind::Table, i);
      result.merge(parseTable(i, end, *table));
      parent.children.push_back(std::move(table));
      i = end + 1;
    } else {
      if (settings_.strictness == 2) {
        parent.children.push_back(newNode(kind, i, line.content));
      } else {
        result.flag(MarkdownParseResult::kBlockStructure, static_cast<uint32_t>(i + 1), 0);
      }
      ++i;
    }
    if (result.flags && settings_.strictness != 2) break;
  }
  return result;
}

int MarkdownDocument::parseParagraph(int i, int last, MarkdownNode& parent) {
  std::string text = lines_[i].content;
  const int end = std::min(blockEnd(i), last);
  Kind kind = parent.kind == Kind::ListItem ? Kind::Paragraph : Kind::Plain;
  int j = i + 1;
  int next = end + 1;
  for (; j <= end; ++j) {
    const Kind g = lines_[j].kind;
    if (g == Kind::Plain) {
      text += settings_.joinChar;
      text += lines_[j].content;
      continue;
    }
    if (g == Kind::UnderlineH1) {
      kind = Kind::Heading1;
      next = j + 1;
    } else if (g == Kind::UnderlineH2) {
      kind = static_cast<Kind>(static_cast<int>(Kind::Heading1) + 1);
      next = j + 1;
    } else if (g == Kind::Blank) {
      next = j + 1;
    } else {
      next = j;  // parsed next
    }
    break;
  }
  // Text next to a blank line (before it, or up to the line that ended it)
  // is a paragraph.
  if (kind == Kind::Plain && countBlankLike(i - 1, j) >= 1) kind = Kind::Paragraph;
  parent.children.push_back(newNode(kind, i, std::move(text)));
  return next;
}

MarkdownParseResult MarkdownDocument::parseList(int first, int last, MarkdownNode& list) {
  MarkdownParseResult result;
  const int d = lines_[first].indent;
  const Kind k = list.kind;
  std::vector<int> starts;
  bool blankPassed = false;
  for (int j = first; j <= last; ++j) {
    const Line& line = lines_[j];
    if (line.kind == Kind::Blank) blankPassed = true;
    if (line.indent == d && (line.kind == k || (!blankPassed && isListKind(line.kind)))) starts.push_back(j);
  }
  if (starts.empty()) {
    result.flag(MarkdownParseResult::kBlockStructure, static_cast<uint32_t>(first + 1), 0);
    return result;
  }
  const int separators = countBlankLike(first, last);
  const int items = static_cast<int>(starts.size());
  const Kind textKind = separators == 0 || separators < items - 1 ? Kind::Plain : Kind::Paragraph;
  bool dropping = false;
  for (int n = 0; n < items; ++n) {
    const int start = starts[n];
    const int end = n + 1 < items ? starts[n + 1] - 1 : last;
    std::string text = lines_[start].content;
    int after = start + 1;
    while (after <= end && lines_[after].kind == Kind::Plain) {
      text += settings_.joinChar;
      text += lines_[after].content;
      ++after;
    }
    auto item = newNode(Kind::ListItem, start);
    item->children.push_back(newNode(textKind, start, std::move(text)));
    MarkdownParseResult itemResult;
    if (after <= end) itemResult = parseBlocks(after, end, *item);
    result.merge(itemResult);
    if (settings_.strictness == 0 && itemResult.flags) dropping = true;
    if (!dropping) list.children.push_back(std::move(item));
  }
  return result;
}

MarkdownParseResult MarkdownDocument::parseQuote(int first, int last, MarkdownNode& quote) {
  std::string joined;
  for (int k = first; k <= last; ++k) joined += lines_[k].content + "\n";
  MarkdownParserSettings nestedSettings = settings_;
  nestedSettings.tabWidth = 2;
  MarkdownDocument nested(nestedSettings);
  nested.inlinePass_ = false;
  MarkdownParseResult result = nested.parse(joined.c_str());
  if ((!result.flags || settings_.strictness == 2) && nested.root_) {
    // Quotes nest and may hold any block.
    quote.children = std::move(nested.root_->children);
  }
  if (result.line != MarkdownParseResult::kNowhere) result.line += static_cast<uint32_t>(first);
  return result;
}

uint8_t MarkdownDocument::parseLink(MarkdownNode& node, std::string_view text) const {
  const bool strict = settings_.strictness == 0;
  const auto asPlain = [&](uint8_t flag) -> uint8_t {
    node.kind = Kind::Plain;
    node.text = std::string(text);
    node.children.clear();
    return strict ? flag : 0;
  };
  if (text.empty() || (text.front() != '[' && text.front() != '<') ||
      text.back() != (text.front() == '[' ? ')' : '>')) {
    return asPlain(MarkdownParseResult::kBadLink);
  }
  // The part between the first `open` and the last `close`; empty when
  // either is missing or it would hold fewer than two characters.
  const auto part = [&](char open, char close) -> std::string_view {
    const size_t a = text.find(open);
    const size_t b = text.rfind(close);
    if (a == std::string_view::npos || b == std::string_view::npos || b < a + 3) return {};
    return text.substr(a + 1, b - a - 1);
  };
  const bool angle = text.front() == '<';
  const std::string_view label = angle ? part('<', '>') : part('[', ']');
  const std::string_view target = angle ? label : part('(', ')');
  if (label.empty() || target.empty()) return asPlain(MarkdownParseResult::kEmpty);

  node.kind = Kind::Link;
  node.children.clear();
  node.children.push_back(newNode(Kind::Plain, node.line, std::string(label)));
  const std::string_view trimmed = trim(target, kSpace);
  node.text = !trimmed.empty() && trimmed.front() == '#' ? "#" + makeAnchorId(trimmed.substr(1)) : std::string(trimmed);
  return 0;
}

MarkdownParseResult MarkdownDocument::parseTable(int first, int last, MarkdownNode& table) const {
  MarkdownParseResult result;
  std::vector<std::vector<std::string>> rows;
  for (int k = first; k <= last; ++k) {
    const std::string_view content(lines_[k].content);
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t c = 0; c < content.size(); ++c) {
      if (content[c] == '\\') {
        ++c;
      } else if (content[c] == '|') {
        cells.emplace_back(trim(content.substr(start, c - start), kSpace));
        start = c + 1;
      }
    }
    if (start < content.size()) cells.emplace_back(trim(content.substr(start), kSpace));
    rows.push_back(std::move(cells));
  }
  const auto isAlignCell = [](std::string_view cell) {
    if (cell.empty() || !kAlign.has(cell.front()) || !kAlign.has(cell.back())) return false;
    if (cell.front() == ':') cell.remove_prefix(1);
    if (!cell.empty() && cell.back() == ':') cell.remove_suffix(1);
    return !cell.empty() && cell.find_first_not_of('-') == std::string_view::npos;
  };
  int alignRow = -1;
  for (size_t r = 0; r < rows.size() && alignRow < 0; ++r) {
    if (std::all_of(rows[r].begin(), rows[r].end(), isAlignCell)) alignRow = static_cast<int>(r);
  }
  if (settings_.strictness == 0) {
    bool bad = false;
    if (alignRow <= 0) {
      result.flag(MarkdownParseResult::kBlockStructure, static_cast<uint32_t>(first + 1), 0);
      bad = true;
    } else {
      for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].size() != rows[static_cast<size_t>(alignRow)].size()) {
          result.flag(MarkdownParseResult::kBlockStructure, static_cast<uint32_t>(first + static_cast<int>(r) + 1), 0);
          bad = true;
        }
      }
    }
    if (bad) {
      table.kind = Kind::Plain;
      for (int k = first; k <= last; ++k) table.text += lines_[k].whole;
      return result;
    }
  }
  std::vector<int> alignments;
  if (alignRow >= 0) {
    for (const std::string& cell : rows[static_cast<size_t>(alignRow)]) {
      const bool left = cell.front() == ':';
      const bool right = cell.back() == ':' && cell.size() > 1;
      alignments.push_back(left && right ? 3 : left ? 1 : right ? 2 : 0);
    }
  }
  auto head = newNode(Kind::TableHead, first);
  auto body = newNode(Kind::TableBody, first);
  for (size_t r = 0; r < rows.size(); ++r) {
    const int index = static_cast<int>(r);
    if (index == alignRow) continue;
    const bool inHead = index < alignRow;
    auto row = newNode(Kind::Row, first + index);
    for (size_t c = 0; c < rows[r].size(); ++c) {
      std::string text = rows[r][c];
      for (size_t at = text.find("\\|"); at != std::string::npos; at = text.find("\\|", at + 1)) text.erase(at, 1);
      auto cell = newNode(inHead ? Kind::HeaderCell : Kind::Cell, first + index, std::move(text));
      cell->extra = c < alignments.size() ? alignments[c] : 0;
      row->children.push_back(std::move(cell));
    }
    (inHead ? head : body)->children.push_back(std::move(row));
  }
  table.children.push_back(std::move(head));
  table.children.push_back(std::move(body));
  return result;
}

MarkdownDocument::Marker MarkdownDocument::scanInlineMarker(std::string_view text, size_t i) const {
  const Marker literal{0, 1, {}};
  const Marker open{0, 0, {}};
  if (i + 3 >= text.size()) return literal;
  const char c = text[i];
  std::string_view closing;
  size_t searchFrom = 0;
  int bits = 0;
  bool emphasis = false;
  size_t innerStart = 0;
  if (c == '*' || c == '_') {
    const bool strong = text[i + 1] == c;
    const size_t m = strong ? 2 : 1;
    if (kSpace.has(text[i + m])) return open;
    if (c == '_' && i > 0 && kWord.has(text[i - 1])) return literal;  // no intraword underscores
    bits = strong ? (c == '*' ? kStrongStar : kStrongUnderscore) : (c == '*' ? kEmphasisStar : kEmphasisUnderscore);
    closing = text.substr(i, m);
    searchFrom = i + m + 1;
    innerStart = i + m;
    emphasis = true;
  } else if (c == '`') {
    const size_t m = text[i + 1] == '`' ? 2 : 1;
    closing = text.substr(i, m);
    searchFrom = i + m + 1;
    innerStart = i + m;
    bits = kCode;
  } else if (c == '[') {
    const size_t paren = text.find("](", i + 2);
    if (paren == std::string_view::npos || paren + 2 >= text.size()) return literal;
    closing = ")";
    searchFrom = paren + 3;
    bits = kLinkBit;
  } else if (c == '<') {
    closing = ">";
    searchFrom = i + 2;
    bits = kLinkBit;
  } else {
    return literal;
  }

  const size_t m = closing.size();
  for (size_t at = searchFrom; at + m <= text.size();) {
    const size_t candidate = text.find(closing, at);
    if (candidate == std::string_view::npos) break;
    bool skip = bits != kCode && isEscaped(text, candidate, searchFrom);
    if (!skip && emphasis && kSpace.has(text[candidate - 1]) && candidate + m < text.size()) {
      if (!kSpace.has(text[candidate + m])) return open;
      skip = true;
    }
    if (!skip && c == '_' && candidate + m < text.size() && kWord.has(text[candidate + m])) skip = true;
    if (!skip) {
      Marker found{bits, candidate + m - i, {}};
      found.inner = bits == kLinkBit ? text.substr(i, found.length) : text.substr(innerStart, candidate - innerStart);
      return found;
    }
    at = candidate + m;
  }
  return open;
}

MarkdownParseResult MarkdownDocument::parseInline(MarkdownNode& node, int active) const {
  MarkdownParseResult result;
  if (node.kind == Kind::InlineCode || node.kind == Kind::Rule || node.kind == Kind::CodeBlock) return result;
  const bool strict = settings_.strictness == 0;
  const auto markupError = [&](size_t column) {
    result.flag(MarkdownParseResult::kInlineMarkup, static_cast<uint32_t>(node.line + 1), static_cast<uint32_t>(column));
  };

  if (!node.text.empty() && node.kind != Kind::Link) {
    const std::string text = node.text;
    const size_t j = findSpecial(text, 0);
    if (j == std::string::npos) {
      prepareText(node);
    } else {
      node.text.clear();
      auto addPlain = [&](std::string piece) {
        auto child = newNode(Kind::Plain, node.line, std::move(piece));
        prepareText(*child);
        node.children.push_back(std::move(child));
      };
      if (j > 0) addPlain(text.substr(0, j));
      size_t cursor = j;
      for (;;) {
        const size_t i = findSpecial(text, cursor);
        if (i == std::string::npos) {
          if (cursor < text.size()) addPlain(text.substr(cursor));
          break;
        }
        const Marker marker = scanInlineMarker(text, i);
        if (marker.bits == 0) {
          if (marker.length == 0) {
            if (strict) {
              markupError(i);
              break;
            }
            addPlain(text.substr(cursor, i + 1 - cursor));
            cursor = i + 1;
          } else {
            addPlain(text.substr(cursor, i + marker.length - cursor));
            cursor = i + marker.length;
          }
          continue;
        }
        if (cursor < i) addPlain(text.substr(cursor, i - cursor));
        if (marker.bits & active) {
          // The same construct inside itself.
          if (strict) {
            markupError(i);
            break;
          }
          addPlain(std::string(marker.inner));
        } else {
          std::unique_ptr<MarkdownNode> child;
          if (marker.bits == kLinkBit) {
            child = newNode(Kind::Link, node.line);
            parseLink(*child, marker.inner);
          } else {
            const Kind kind = marker.bits & (kStrongStar | kStrongUnderscore) ? Kind::Bold
                              : marker.bits & (kEmphasisStar | kEmphasisUnderscore) ? Kind::Italic
                                                                                     : Kind::InlineCode;
            child = newNode(kind, node.line, std::string(marker.inner));
          }
          const MarkdownParseResult inner = parseInline(*child, active | marker.bits);
          result.merge(inner);
          if (inner.flags && strict) break;
          node.children.push_back(std::move(child));
        }
        cursor = i + marker.length;
      }
      if (node.kind == Kind::Plain) node.kind = Kind::Composite;
    }
    return result;
  }

  for (const auto& child : node.children) result.merge(parseInline(*child, active));
  if (node.text.empty() && node.children.empty() && node.kind != Kind::HeaderCell && node.kind != Kind::Cell &&
      settings_.strictness != 2) {
    result.flag(MarkdownParseResult::kEmpty, static_cast<uint32_t>(node.line + 1), 0);
  }
  return result;
}

void MarkdownDocument::checkUtf8(MarkdownParseResult& result) const {
  for (size_t n = 0; n < lines_.size(); ++n) {
    const std::string& s = lines_[n].whole;
    uint32_t characters = 0;
    for (size_t k = 0; k < s.size(); ++characters) {
      // A lead byte announces 0 to 3 continuation bytes; a lone
      // continuation byte or a longer form is invalid.
      const auto lead = static_cast<unsigned char>(s[k]);
      const int follow = lead < 0x80             ? 0
                         : (lead & 0xE0) == 0xC0 ? 1
                         : (lead & 0xF0) == 0xE0 ? 2
                         : (lead & 0xF8) == 0xF0 ? 3
                                                 : -1;
      bool valid = follow >= 0;
      for (int f = 1; valid && f <= follow; ++f) {
        valid = k + static_cast<size_t>(f) < s.size() && (static_cast<unsigned char>(s[k + f]) & 0xC0) == 0x80;
      }
      if (!valid) {
        result.flag(MarkdownParseResult::kInvalidUtf8, static_cast<uint32_t>(n + 1), characters);
        return;
      }
      k += static_cast<size_t>(follow) + 1;
    }
  }
}

void MarkdownDocument::dumpTree(const MarkdownNode& node, int depth) const {
  std::string& log = *settings_.debugLog;
  for (int d = 0; d < depth; ++d) log += "|     ";
  log += "+[";
  log += markdownKindLabel(node.kind);
  log += "]";
  if (!node.text.empty()) log += " : " + node.text;
  log += "\n";
  for (const auto& child : node.children) dumpTree(*child, depth + 1);
}

namespace {

void walk(const MarkdownNode& node, MGMTranslator& t) {
  const char* text = node.text.c_str();
  const int cells = static_cast<int>(node.children.size());
  std::vector<int> widths;
  std::string id;
  switch (node.kind) {
    case Kind::Document: t.beginDocument(); break;
    case Kind::Paragraph: t.beginParagraph(); break;
    case Kind::InlineCode: t.beginCode(true); break;
    case Kind::CodeBlock: t.beginCode(false); break;
    case Kind::Bold: t.beginStrong(); break;
    case Kind::Italic: t.beginEmphasis(); break;
    case Kind::UnorderedList: t.beginList(0); break;
    case Kind::NumberedList: t.beginList(1); break;
    case Kind::LetteredList: t.beginList(2); break;
    case Kind::ListItem: t.beginListItem(); break;
    case Kind::Rule: t.horizontalRule(); break;
    case Kind::Quote: t.beginQuote(); break;
    case Kind::Composite: t.beginComposite(); break;
    case Kind::Link: t.beginLink(text); break;
    case Kind::Table:
      // Per column the widest cell text over head and body, link targets
      // not counted.
      for (const auto& part : node.children) {
        for (const auto& row : part->children) {
          for (size_t c = 0; c < row->children.size(); ++c) {
            std::string cellText;
            collectText(*row->children[c], cellText, true);
            if (widths.size() <= c) widths.resize(c + 1, 0);
            widths[c] = std::max(widths[c], static_cast<int>(cellText.size()));
          }
        }
      }
      t.beginTable(widths);
      break;
    case Kind::Row: t.beginRow(cells); break;
    case Kind::TableHead: t.beginTableHead(); break;
    case Kind::HeaderCell: t.beginHeaderCell(node.extra); break;
    case Kind::TableBody: t.beginTableBody(); break;
    case Kind::Cell: t.beginCell(node.extra); break;
    default:
      if (isHeading(node.kind)) {
        std::string all;
        collectText(node, all, false);
        id = makeAnchorId(all);
        t.beginHeading(static_cast<int>(node.kind) - static_cast<int>(Kind::Heading1) + 1, id.c_str());
      }
      break;
  }
  if (!node.text.empty() && node.kind != Kind::Link) t.text(text);
  for (const auto& child : node.children) walk(*child, t);
  switch (node.kind) {
    case Kind::Document: t.endDocument(); break;
    case Kind::Paragraph: t.endParagraph(); break;
    case Kind::InlineCode: t.endCode(true); break;
    case Kind::CodeBlock: t.endCode(false); break;
    case Kind::Bold: t.endStrong(); break;
    case Kind::Italic: t.endEmphasis(); break;
    case Kind::UnorderedList: t.endList(0); break;
    case Kind::NumberedList: t.endList(1); break;
    case Kind::LetteredList: t.endList(2); break;
    case Kind::ListItem: t.endListItem(); break;
    case Kind::Quote: t.endQuote(); break;
    case Kind::Composite: t.endComposite(); break;
    case Kind::Link: t.endLink(text); break;
    case Kind::Table: t.endTable(); break;
    case Kind::Row: t.endRow(cells); break;
    case Kind::TableHead: t.endTableHead(); break;
    case Kind::HeaderCell: t.endHeaderCell(node.extra); break;
    case Kind::TableBody: t.endTableBody(); break;
    case Kind::Cell: t.endCell(node.extra); break;
    default:
      if (isHeading(node.kind)) t.endHeading(static_cast<int>(node.kind) - static_cast<int>(Kind::Heading1) + 1);
      break;
  }
}

}  // namespace

void MarkdownDocument::translate(MGMTranslator& translator) const {
  if (!root_) return;
  translator.reserve(static_cast<int64_t>(std::max<size_t>(8192, lastLength_ + 1)));
  walk(*root_, translator);
}
