/*
 * Turns a stream of text and formatting calls into writes on a rich-text control. text() only
 * gathers characters; the calls that change style, size or alignment or end a paragraph write them
 * out through flush() first, so that the run does not take on the new formatting. finish() has to
 * come last, or text still gathered is not shown.
 */
#include "rtf_callback.h"

// The size is read from the parameter because members are initialised in declaration order and
// control_ comes after defaultSize_.
wxRTFCallback::wxRTFCallback(wxRichTextCtrl& control, std::optional<wxColour> colour)
    : defaultSize_(control.GetFont().GetPointSize()), control_(control) {
  if (colour) textColour(*colour);
}

void wxRTFCallback::flush() {
  if (pending_.empty()) return;
  control_.WriteText(pending_);
  pending_.clear();
}

void wxRTFCallback::addParagraph() {
  control_.AddParagraph(wxString());
  // The control adds the paragraph at the end without moving the insertion
  // point; text that follows belongs after it.
  control_.MoveEnd();
}

void wxRTFCallback::text(const char* utf8) {
  for (; pendingParagraphs_ > 0; --pendingParagraphs_) addParagraph();
  pending_ += wxString::FromUTF8(utf8);
}

// One paragraph end is held back until more text or another end arrives, so a document's last one
// never adds an empty line. For "a", two ends and "b", the second end adds the first paragraph and
// text() adds the other, which leaves one empty line between them.
void wxRTFCallback::paragraph() {
  flush();
  if (pendingParagraphs_ > 0) addParagraph();
  pendingParagraphs_ = 1;
}

void wxRTFCallback::style(int kind, bool on) {
  flush();
  if (kind < 0 || kind > 2) return;
  if (!on) {
    control_.EndStyle();
    styleBits_ &= ~(1 << kind);
    return;
  }
  switch (kind) {
    case 0: control_.BeginBold(); break;
    case 1: control_.BeginItalic(); break;
    default: control_.BeginUnderline(); break;
  }
  styleBits_ |= 1 << kind;
}

void wxRTFCallback::fontSize(int points) {
  flush();
  wxFont font = control_.GetFont();
  font.SetPointSize(points == 0 ? defaultSize_ : points);
  control_.SetFont(font);
}

void wxRTFCallback::alignment(int kind) {
  flush();
  if (alignmentOpen_) control_.EndStyle();
  switch (kind) {
    case 1: control_.BeginAlignment(wxTEXT_ALIGNMENT_CENTRE); break;
    case 2: control_.BeginAlignment(wxTEXT_ALIGNMENT_RIGHT); break;
    case 3: control_.BeginAlignment(wxTEXT_ALIGNMENT_JUSTIFIED); break;
    default: control_.BeginAlignment(wxTEXT_ALIGNMENT_LEFT); break;
  }
  alignmentOpen_ = true;
}

void wxRTFCallback::reset() {
  flush();
  alignment(0);
  if (indentOpen_) {
    control_.EndStyle();
    indentOpen_ = false;
  }
  // One close per open style; the bits stay set.
  for (int kind = 0; kind < 3; ++kind)
    if (styleBits_ & (1 << kind)) control_.EndStyle();
  if (colourSet_) control_.BeginTextColour(colour_);
  fontSize(0);
}

void wxRTFCallback::leftIndent(int tenthsOfMillimetre) {
  indentOpen_ = true;
  control_.BeginLeftIndent(tenthsOfMillimetre, 0);
}

void wxRTFCallback::finish() { flush(); }

void wxRTFCallback::textColour(const wxColour& colour) {
  colourSet_ = true;
  colour_ = colour;
  control_.BeginTextColour(colour);
}
