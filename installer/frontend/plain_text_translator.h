#pragma once
// Renders a markdown tree as console text: paragraphs wrapped and justified
// to a line width, list markers with nested indentation, headings over
// rules, tables drawn with rule characters, bold through ANSI escapes.

#include <cstdint>
#include <string>
#include <vector>

#include "kutils/strings/charstring.h"
#include "mgm_translator.h"

struct PlainTextOptions {
  static constexpr uint8_t kAnsiStyles = 0x01;     // bold through escape sequences
  static constexpr uint8_t kListIndent = 0x02;     // indent list items and their wrapped text
  static constexpr uint8_t kFitToWidth = 0x04;     // wrap texts, rules span the line
  static constexpr uint8_t kCollectInline = 0x08;  // wrap the text of a paragraph as a whole
  static constexpr uint8_t kHeadingRules = 0x10;   // a rule under each heading

  uint8_t flags = 0x1E;
  char indentChar = ' ';
  char bullet = '-';
  char headRule = '=';
  char bodyRule = '-';
  char separator = '|';
  char corner = '+';
  int indentWidth = 2;  // indent characters per list level
  int lineWidth = 80;
};

class InstallerPlainTextTranslator : public MGMTranslator {
 public:
  explicit InstallerPlainTextTranslator(const PlainTextOptions& options) : options_(options) {}
  virtual ~InstallerPlainTextTranslator() = default;

  void beginHeading(int level, const char* id) override;
  void endHeading(int level) override;
  void beginList(int kind) override;
  void endList(int kind) override;
  void beginListItem() override;
  void endListItem() override { output_ += '\n'; }
  void beginStrong() override { beginStyle(strong_); }
  void endStrong() override { endStyle(strong_); }
  void beginEmphasis() override { beginStyle(emphasis_); }
  void endEmphasis() override { endStyle(emphasis_); }
  void beginQuote() override { afterMarker_ = false; }
  void beginCode(bool) override { afterMarker_ = false; }
  void beginParagraph() override;
  void endParagraph() override;
  void beginComposite() override;
  void endComposite() override;
  void text(const char* utf8) override;
  void horizontalRule() override;
  void beginTable(const std::vector<int>& columnWidths) override;
  void beginTableHead() override;
  void beginTableBody() override { inBody_ = true; }
  void beginRow(int) override { cellIndex_ = 0; }
  void endRow(int) override;
  void beginHeaderCell(int) override { beginCellText(); }
  void endHeaderCell(int alignment) override { writeCell(alignment); }
  void beginCell(int) override { beginCellText(); }
  void endCell(int alignment) override { writeCell(alignment); }
  void reserve(int64_t size) override;

  // The output as a new string; null when nothing was written.
  virtual KUtils::CharString result() const;
  // The output itself; null when nothing was written.
  virtual const char* data() const;

 private:
  struct Level {
    int items = 0;
    int kind = 0;  // 0 unordered, 1 numbered, 2 lettered
  };

  bool has(uint8_t flag) const { return (options_.flags & flag) != 0; }
  bool allClosed() const { return paragraphs_ == 0 && composites_ == 0 && strong_ == 0 && emphasis_ == 0; }
  void flush();
  void resetPending();
  void beginStyle(int& counter);
  void endStyle(int& counter);
  void wrap(const std::string& text);
  void beginCellText();
  void writeCell(int alignment);
  void separatorLine(char rule);
  int ruleLength() const { return has(PlainTextOptions::kFitToWidth) ? options_.lineWidth : 40; }

  PlainTextOptions options_;
  int paragraphs_ = 0;
  int composites_ = 0;
  int strong_ = 0;
  int emphasis_ = 0;
  bool inCell_ = false;
  std::vector<Level> lists_;
  std::vector<int> columnWidths_;
  size_t cellIndex_ = 0;
  bool inBody_ = false;
  std::string output_;
  std::string pending_;
  bool afterMarker_ = false;
  bool textWritten_ = false;
};
