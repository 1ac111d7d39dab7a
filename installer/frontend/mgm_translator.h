#pragma once
// The events through which a markdown tree is rendered: one begin and end
// event per node kind, one text event, and a size hint. Every event does
// nothing unless a translator overrides it.

#include <cstdint>
#include <string>
#include <vector>

// The marker of item `index` (from 0) of a list of `kind`, without the space
// after it: the bullet, "n." or a letter and "." (after z come the next byte
// values).
inline std::string listItemMarker(int kind, int index, char bullet) {
  if (kind == 0) return std::string(1, bullet);
  if (kind == 1) return std::to_string(index + 1) + ".";
  return std::string(1, static_cast<char>('a' + index)) + ".";
}

class MGMTranslator {
 public:
  virtual void beginDocument() {}
  virtual void endDocument() {}
  // The anchor id may be empty.
  virtual void beginHeading(int /*level*/, const char* /*id*/) {}
  virtual void endHeading(int /*level*/) {}
  // kind 0 unordered, 1 numbered, 2 lettered.
  virtual void beginList(int /*kind*/) {}
  virtual void endList(int /*kind*/) {}
  virtual void beginListItem() {}
  virtual void endListItem() {}
  virtual void beginStrong() {}
  virtual void endStrong() {}
  virtual void beginEmphasis() {}
  virtual void endEmphasis() {}
  virtual void beginQuote() {}
  virtual void endQuote() {}
  // inline: a code span rather than a code block.
  virtual void beginCode(bool /*inlineSpan*/) {}
  virtual void endCode(bool /*inlineSpan*/) {}
  virtual void beginParagraph() {}
  virtual void endParagraph() {}
  virtual void beginComposite() {}
  virtual void endComposite() {}
  virtual void beginLink(const char* /*target*/) {}
  virtual void endLink(const char* /*target*/) {}
  virtual void text(const char* /*utf8*/) {}
  virtual void horizontalRule() {}
  // Per column the byte length of its widest cell text.
  virtual void beginTable(const std::vector<int>& /*columnWidths*/) {}
  virtual void endTable() {}
  virtual void beginTableHead() {}
  virtual void endTableHead() {}
  virtual void beginTableBody() {}
  virtual void endTableBody() {}
  virtual void beginRow(int /*cells*/) {}
  virtual void endRow(int /*cells*/) {}
  // alignment 0 none, 1 left, 2 right, 3 centre.
  virtual void beginHeaderCell(int /*alignment*/) {}
  virtual void endHeaderCell(int /*alignment*/) {}
  virtual void beginCell(int /*alignment*/) {}
  virtual void endCell(int /*alignment*/) {}
  // The output is about to receive roughly this much text.
  virtual void reserve(int64_t /*size*/) {}

 protected:
  // Translators are destroyed through their own class.
  ~MGMTranslator() = default;
};
