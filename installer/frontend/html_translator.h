#pragma once
// Renders a markdown tree as HTML text.

#include <cstdint>
#include <string>

#include "kutils/strings/charstring.h"
#include "mgm_translator.h"

struct HTMLTranslatorOptions {
  static constexpr uint8_t kWritePrologue = 0x1;
  static constexpr uint8_t kWriteEpilogue = 0x2;
  static constexpr uint8_t kIndent = 0x4;
  static constexpr uint8_t kNewlines = 0x8;

  uint8_t flags = 0;
  uint8_t indentWidth = 1;        // indent characters per level
  uint8_t baseIndent = 0;         // levels added to every indented element
  uint8_t headingAlignment = 0;   // 0 none, 1 left, 2 right, 3 center, 4 justify
  uint8_t paragraphAlignment = 0;
  char indentChar = '\t';
  char newlineChar = '\n';
  std::string title;  // "[Untitled]" when empty
  std::string customPrologue;
  std::string customEpilogue;
};

class BasicHTMLTranslator : public MGMTranslator {
 public:
  explicit BasicHTMLTranslator(HTMLTranslatorOptions options) : options_(std::move(options)) {}
  virtual ~BasicHTMLTranslator() = default;

  void beginDocument() override;
  void endDocument() override;
  void beginHeading(int level, const char* id) override;
  void endHeading(int level) override;
  void beginList(int kind) override;
  void endList(int kind) override;
  void beginListItem() override;
  void endListItem() override;
  void beginStrong() override { output_ += "<strong>"; }
  void endStrong() override { output_ += "</strong>"; }
  void beginEmphasis() override { output_ += "<em>"; }
  void endEmphasis() override { output_ += "</em>"; }
  void beginQuote() override;
  void endQuote() override;
  void beginCode(bool inlineSpan) override;
  void endCode(bool inlineSpan) override;
  void beginParagraph() override;
  void endParagraph() override;
  void beginLink(const char* target) override;
  void endLink(const char*) override { output_ += "</a>"; }
  void text(const char* utf8) override;
  void horizontalRule() override;
  void beginTable(const std::vector<int>&) override { openBlock("<table>"); }
  void endTable() override { closeBlock("</table>"); }
  void beginTableHead() override { openBlock("<thead>"); }
  void endTableHead() override { closeBlock("</thead>"); }
  void beginTableBody() override { openBlock("<tbody>"); }
  void endTableBody() override { closeBlock("</tbody>"); }
  void beginRow(int) override { openBlock("<tr>"); }
  void endRow(int) override { closeBlock("</tr>"); }
  void beginHeaderCell(int alignment) override { beginCellOf("th", alignment); }
  void endHeaderCell(int) override { endCellOf("th"); }
  void beginCell(int alignment) override { beginCellOf("td", alignment); }
  void endCell(int) override { endCellOf("td"); }
  void reserve(int64_t size) override;

  // The output as a new string; null when nothing was written.
  virtual KUtils::CharString result() const;
  // The output itself; null when nothing was written.
  virtual const char* data() const;

 protected:
  HTMLTranslatorOptions options_;
  std::string output_;

 private:
  void indent();
  void lineBreak();
  void itemBreak();
  void openBlock(const char* tag);
  void closeBlock(const char* tag);
  void beginCellOf(const char* tag, int alignment);
  void endCellOf(const char* tag);

  int depth_ = 0;
  bool pendingItem_ = false;
};
