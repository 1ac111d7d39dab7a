#pragma once
// Turns an RTF text into plain text in one pass, without an RTF tree: the
// text of the document body is kept, a handful of control words become
// characters or formatting events, everything else (font and colour tables,
// nested groups) is dropped. With a line width the result is re-wrapped and
// justified for the console pager.

#include <string>
#include <string_view>

#include "rich_text_callback.h"

class RtfConverter {
 public:
  // Receives the text runs and formatting events; not owned, may be null.
  void setCallback(RichTextCallback* callback) { callback_ = callback; }

  // The plain text, re-wrapped to `lineWidth` columns when it is 1 or more;
  // null when the groups do not balance. The text belongs to the converter
  // and lives until the next conversion.
  const char* convert(const char* rtf, int lineWidth);

 private:
  bool collect(std::string_view rtf);
  void controlWord(std::string_view word);
  void append(char c);
  void appendPiece(const char* piece);
  void rewrap(int width);
  void justifyLine(std::string_view line, int width);

  RichTextCallback* callback_ = nullptr;
  int depth_ = 0;
  std::string output_;
};
