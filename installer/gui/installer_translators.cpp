/*
 * Turns the events of a markdown parse into output, either an HTML string or direct calls on a
 * rich-text control. The control translator collects text in buffer_ and flushes it whenever the
 * style changes, so a run lands under the style that was open when it was read. Line breaks are
 * mostly deferred through pendingBreak_ until more text arrives. Begin and end events must come in
 * nested order, since the control keeps its open styles as a stack.
 */
#include "installer_translators.h"

#include <cstdio>

// The buffer holds exactly '#', six digits and the terminator. 0x00332211 gives "#112233", because
// the low byte is printed first.
KUtils::CharString colourToHtml(uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  return KUtils::CharString(text);
}

InstallerHTMLTranslator::InstallerHTMLTranslator(const InstallerHTMLTranslatorOptions& options)
    : BasicHTMLTranslator(options.html), colourFlags_(options.colourFlags), fontColour_(options.fontColour) {}

void InstallerHTMLTranslator::lineBreak() {
  if (options_.flags & HTMLTranslatorOptions::kNewlines) output_ += options_.newlineChar;
}

// The font element opens after the base class's opening and closes before its ending, so it nests
// inside whatever the base writes.
void InstallerHTMLTranslator::beginDocument() {
  BasicHTMLTranslator::beginDocument();
  if (!(colourFlags_ & InstallerHTMLTranslatorOptions::kUseFontColour)) return;
  output_ += "<font color=\"";
  output_ += colourToHtml(fontColour_).ptr();
  output_ += "\">";
  lineBreak();
}

void InstallerHTMLTranslator::endDocument() {
  if (colourFlags_ & InstallerHTMLTranslatorOptions::kUseFontColour) {
    lineBreak();
    output_ += "</font>";
  }
  BasicHTMLTranslator::endDocument();
}

WxRichEditTranslator::WxRichEditTranslator(wxRichTextCtrl& control, const RichEditOptions& options)
    : control_(control), options_(options) {
  buffer_.reserve(16 * 1024);
}

wxColour WxRichEditTranslator::colour() const {
  return wxColour(options_.colour & 0xFF, (options_.colour >> 8) & 0xFF, (options_.colour >> 16) & 0xFF, 255);
}

// Must run before a style is opened or closed; otherwise the waiting text would take the new
// style.
void WxRichEditTranslator::append() {
  if (buffer_.empty()) return;
  control_.AppendText(wxString::FromUTF8(buffer_));
  buffer_.clear();
}

void WxRichEditTranslator::addBreak() { control_.AddParagraph(wxString()); }

void WxRichEditTranslator::beginDocument() {
  control_.Clear();
  if (has(RichEditOptions::kTextColour)) control_.BeginTextColour(colour());
  control_.BeginAlignment(wxTEXT_ALIGNMENT_LEFT);
}

void WxRichEditTranslator::endDocument() {
  // A break still pending makes the rest a paragraph of its own, even when buffer_ is empty.
  if (pendingBreak_)
    control_.AddParagraph(wxString::FromUTF8(buffer_));
  else
    append();
  buffer_.clear();
  control_.EndStyle();
}

// Waiting text is flushed first so that it keeps the old alignment.
void WxRichEditTranslator::beginHeading(int, const char*) {
  append();
  control_.EndStyle();
  control_.BeginAlignment(wxTEXT_ALIGNMENT_CENTRE);
  control_.BeginBold();
}

void WxRichEditTranslator::endHeading(int) {
  if (!buffer_.empty()) {
    control_.AddParagraph(wxString::FromUTF8(buffer_));
    buffer_.clear();
  }
  // Two styles were opened by beginHeading, bold and centring, so two are ended.
  control_.EndStyle();
  control_.EndStyle();
  addBreak();
  control_.BeginAlignment(wxTEXT_ALIGNMENT_LEFT);
}

void WxRichEditTranslator::beginList(int kind) {
  if (lists_.empty()) pendingBreak_ = true;
  lists_.push_back({0, kind});
  if (has(RichEditOptions::kListIndent)) {
    control_.EndStyle();
    pendingBreak_ = true;
    leftIndent_ = 0;
  }
}

void WxRichEditTranslator::endList(int) {
  if (!lists_.empty()) lists_.pop_back();
  pendingBreak_ = true;
}

void WxRichEditTranslator::beginListItem() {
  append();
  if (!lists_.empty()) {
    Level& level = lists_.back();
    // The marker is built from the count before the increment, so the first item passes 0.
    buffer_ += listItemMarker(level.kind, level.items, bullet_);
    buffer_ += ' ';
    ++level.items;
  }
  if (has(RichEditOptions::kTextColour)) control_.BeginTextColour(colour());
  if (has(RichEditOptions::kListIndent)) {
    if (leftIndent_ > 0) {
      control_.EndStyle();
      pendingBreak_ = true;
    }
    // The outermost level gets no indent; with a step of 40, a second level gets 40 * (2 - 1) =
    // 40.
    const int indent = options_.indentStep * (static_cast<int>(lists_.size()) - 1);
    control_.BeginLeftIndent(indent, 0);
    // The marker is still in buffer_, so this break precedes it. Clearing pendingBreak_ keeps
    // text() from adding a second one.
    addBreak();
    pendingBreak_ = false;
    leftIndent_ = indent;
  }
}

void WxRichEditTranslator::endListItem() {
  append();
  if (has(RichEditOptions::kListIndent)) {
    if (leftIndent_ > 0) control_.EndStyle();
    leftIndent_ = 0;
  }
}

void WxRichEditTranslator::beginStrong() {
  append();
  control_.BeginBold();
}

void WxRichEditTranslator::endStrong() {
  append();
  control_.EndStyle();
}

void WxRichEditTranslator::beginEmphasis() {
  append();
  control_.BeginItalic();
}

void WxRichEditTranslator::endEmphasis() {
  append();
  control_.EndStyle();
}

void WxRichEditTranslator::endParagraph() {
  append();
  pendingBreak_ = true;
}

void WxRichEditTranslator::text(const char* utf8) {
  // The break goes straight to the control while the new text only joins buffer_, which keeps them
  // in order.
  if (pendingBreak_) {
    addBreak();
    pendingBreak_ = false;
  }
  if (utf8) buffer_ += utf8;
}

void WxRichEditTranslator::reserve(int64_t size) {
  if (size > 0) buffer_.reserve(static_cast<size_t>(size));
}
