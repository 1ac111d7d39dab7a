#pragma once
// The wizard's markdown translators: HTML with an optional font colour
// around the body, and direct filling of a wx rich-text control.

#include <cstdint>
#include <string>
#include <vector>

#include <wx/richtext/richtextctrl.h>

#include "html_translator.h"
#include "kutils/strings/charstring.h"

// "#rrggbb" of a colour value with red in the low byte; the top byte is
// ignored.
KUtils::CharString colourToHtml(uint32_t colour);

struct InstallerHTMLTranslatorOptions {
  static constexpr uint8_t kUseFontColour = 0x1;

  HTMLTranslatorOptions html;
  uint8_t colourFlags = 0;
  uint32_t fontColour = 0;
};

class InstallerHTMLTranslator : public BasicHTMLTranslator {
 public:
  explicit InstallerHTMLTranslator(const InstallerHTMLTranslatorOptions& options);
  void beginDocument() override;
  void endDocument() override;

 private:
  void lineBreak();

  uint8_t colourFlags_;
  uint32_t fontColour_;
};

struct RichEditOptions {
  static constexpr uint8_t kTextColour = 0x1;
  static constexpr uint8_t kListIndent = 0x2;

  uint8_t flags = 0;
  int indentStep = 0;  // control indentation units per list level
  uint32_t colour = 0;  // red in the low byte
};

// Writes a markdown document into a rich-text control: paragraphs, centred
// bold headings, bold and italic runs, list items with their markers and
// indentation. Runs on the control's (GUI) thread.
class WxRichEditTranslator : public MGMTranslator {
 public:
  WxRichEditTranslator(wxRichTextCtrl& control, const RichEditOptions& options);
  virtual ~WxRichEditTranslator() = default;

  void beginDocument() override;
  void endDocument() override;
  void beginHeading(int level, const char* id) override;
  void endHeading(int level) override;
  void beginList(int kind) override;
  void endList(int kind) override;
  void beginListItem() override;
  void endListItem() override;
  void beginStrong() override;
  void endStrong() override;
  void beginEmphasis() override;
  void endEmphasis() override;
  void beginParagraph() override { addBreak(); }
  void endParagraph() override;
  void text(const char* utf8) override;
  void reserve(int64_t size) override;

 private:
  struct Level {
    int items = 0;
    int kind = 0;  // 0 unordered, 1 numbered, 2 lettered
  };

  bool has(uint8_t flag) const { return (options_.flags & flag) != 0; }
  void append();
  void addBreak();
  wxColour colour() const;

  char bullet_ = '-';
  std::vector<Level> lists_;
  wxRichTextCtrl& control_;
  RichEditOptions options_;
  std::string buffer_;  // text waiting to be appended
  bool pendingBreak_ = false;
  int leftIndent_ = 0;
};
