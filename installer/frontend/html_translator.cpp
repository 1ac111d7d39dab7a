#include "html_translator.h"

#include <algorithm>
#include <string_view>

namespace {

// Headings and paragraphs use indexes 0-4 (their option), cells 5 + their
// alignment.
constexpr const char* kAttributes[] = {"",
                                       " align=\"left\"",
                                       " align=\"right\"",
                                       " align=\"center\"",
                                       " align=\"justify\"",
                                       "",
                                       " style=\"text-align: left\"",
                                       " style=\"text-align: right\"",
                                       " style=\"text-align: center\"",
                                       " style=\"text-align: justify\""};

const char* attribute(int index) {
  return index >= 0 && index < static_cast<int>(std::size(kAttributes)) ? kAttributes[index] : "";
}

}  // namespace

void BasicHTMLTranslator::indent() {
  if (options_.flags & HTMLTranslatorOptions::kIndent) {
    output_.append(static_cast<size_t>(std::max(0, (depth_ + options_.baseIndent) * options_.indentWidth)),
                   options_.indentChar);
  }
}

void BasicHTMLTranslator::lineBreak() {
  if (options_.flags & HTMLTranslatorOptions::kNewlines) output_ += options_.newlineChar;
}

void BasicHTMLTranslator::itemBreak() {
  if (pendingItem_) {
    lineBreak();
    pendingItem_ = false;
  }
}

void BasicHTMLTranslator::beginDocument() {
  depth_ = 0;
  output_.clear();
  if (!(options_.flags & HTMLTranslatorOptions::kWritePrologue)) return;
  if (!options_.customPrologue.empty()) {
    output_ += options_.customPrologue;
    return;
  }
  const std::string title = "<title>" + (options_.title.empty() ? std::string("[Untitled]") : options_.title) +
                            "</title>";
  const std::pair<std::string_view, int> lines[] = {
      {"<!DOCTYPE html>", 0},
      {"<html>", 0},
      {"<head>", 1},
      {title, 2},
      {"<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"/>", 2},
      {"</head>", 1},
      {"<body>", 1}};
  for (const auto& [line, level] : lines) {
    if (options_.flags & HTMLTranslatorOptions::kIndent) {
      output_.append(static_cast<size_t>(options_.indentWidth * level), options_.indentChar);
    }
    output_ += line;
    lineBreak();
  }
}

void BasicHTMLTranslator::endDocument() {
  if (!(options_.flags & HTMLTranslatorOptions::kWriteEpilogue)) return;
  if (!options_.customEpilogue.empty()) {
    output_ += options_.customEpilogue;
    return;
  }
  if (options_.flags & HTMLTranslatorOptions::kIndent) output_.append(options_.indentWidth, options_.indentChar);
  output_ += "</body>";
  lineBreak();
  output_ += "</html>";
  lineBreak();
}

void BasicHTMLTranslator::beginHeading(int level, const char* id) {
  itemBreak();
  indent();
  output_ += "<h" + std::to_string(level) + attribute(options_.headingAlignment);
  if (id && *id) output_ += std::string(" id=\"") + id + "\"";
  output_ += ">";
}

void BasicHTMLTranslator::endHeading(int level) {
  output_ += "</h" + std::to_string(level) + ">";
  lineBreak();
}

void BasicHTMLTranslator::beginList(int kind) {
  itemBreak();
  indent();
  output_ += kind == 0 ? "<ul>" : kind == 1 ? "<ol>" : "<ol type=\"a\">";
  lineBreak();
  ++depth_;
}

void BasicHTMLTranslator::endList(int kind) {
  --depth_;
  indent();
  output_ += kind == 0 ? "</ul>" : "</ol>";
  lineBreak();
}

void BasicHTMLTranslator::beginListItem() {
  indent();
  output_ += "<li>";
  ++depth_;
  pendingItem_ = true;
}

void BasicHTMLTranslator::endListItem() {
  --depth_;
  // A block written inside the item left the closing tag a line of its own.
  if (!pendingItem_) indent();
  pendingItem_ = false;
  output_ += "</li>";
  lineBreak();
}

void BasicHTMLTranslator::beginQuote() {
  itemBreak();
  openBlock("<blockquote>");
}

void BasicHTMLTranslator::endQuote() { closeBlock("</blockquote>"); }

void BasicHTMLTranslator::beginCode(bool inlineSpan) {
  if (inlineSpan) {
    output_ += "<code>";
    return;
  }
  itemBreak();
  openBlock("<pre><code>");
}

void BasicHTMLTranslator::endCode(bool inlineSpan) {
  if (inlineSpan) {
    output_ += "</code>";
    return;
  }
  closeBlock("</code></pre>");
}

void BasicHTMLTranslator::beginParagraph() {
  itemBreak();
  indent();
  output_ += std::string("<p") + attribute(options_.paragraphAlignment) + ">";
}

void BasicHTMLTranslator::endParagraph() {
  output_ += "</p>";
  lineBreak();
}

void BasicHTMLTranslator::beginLink(const char* target) {
  output_ += "<a href=\"";
  if (target) output_ += target;
  output_ += "\">";
}

void BasicHTMLTranslator::text(const char* utf8) {
  if (!utf8) return;
  const std::string_view text(utf8);
  if (text.find_first_of("&\"<>") == std::string_view::npos) {
    output_ += text;
    return;
  }
  for (const char c : text) {
    switch (c) {
      case '&': output_ += "&amp;"; break;
      case '"': output_ += "&quot;"; break;
      case '<': output_ += "&lt;"; break;
      case '>': output_ += "&gt;"; break;
      default: output_ += c;
    }
  }
}

void BasicHTMLTranslator::horizontalRule() {
  lineBreak();
  indent();
  output_ += "<hr/>";
  lineBreak();
}

void BasicHTMLTranslator::openBlock(const char* tag) {
  indent();
  output_ += tag;
  lineBreak();
  ++depth_;
}

void BasicHTMLTranslator::closeBlock(const char* tag) {
  --depth_;
  indent();
  output_ += tag;
  lineBreak();
}

void BasicHTMLTranslator::beginCellOf(const char* tag, int alignment) {
  indent();
  output_ += std::string("<") + tag + (alignment == 0 ? "" : attribute(5 + alignment)) + ">";
}

void BasicHTMLTranslator::endCellOf(const char* tag) {
  output_ += std::string("</") + tag + ">";
  lineBreak();
}

void BasicHTMLTranslator::reserve(int64_t size) {
  output_.reserve(static_cast<size_t>(std::clamp<int64_t>(2 * size, 16, int64_t{1} << 30)));
}

KUtils::CharString BasicHTMLTranslator::result() const {
  return output_.empty() ? KUtils::CharString() : KUtils::CharString(output_.c_str());
}

const char* BasicHTMLTranslator::data() const { return output_.empty() ? nullptr : output_.c_str(); }
