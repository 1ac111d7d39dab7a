#pragma once
// Fills a wx rich-text control from the RTF converter's events: text runs
// are collected and written at the next formatting change, paragraph ends
// only when text follows them, styles opened and closed on the control's
// style stack.

#include <optional>

#include <wx/richtext/richtextctrl.h>

#include "rich_text_callback.h"

class wxRTFCallback : public RichTextCallback {
 public:
  // With a colour (the theme's active text colour), every text run is in
  // that colour.
  wxRTFCallback(wxRichTextCtrl& control, std::optional<wxColour> colour = std::nullopt);

  void text(const char* utf8) override;
  void paragraph() override;
  void style(int kind, bool on) override;
  void fontSize(int points) override;
  void alignment(int kind) override;
  void reset() override;
  void leftIndent(int tenthsOfMillimetre) override;
  void finish() override;
  virtual void textColour(const wxColour& colour);

 private:
  void flush();
  void addParagraph();

  wxString pending_;
  wxColour colour_;
  bool colourSet_ = false;
  bool alignmentOpen_ = false;
  int styleBits_ = 0;  // bit 0 bold, bit 1 italic, bit 2 underline open
  int defaultSize_;
  bool indentOpen_ = false;
  int pendingParagraphs_ = 0;
  wxRichTextCtrl& control_;
};
