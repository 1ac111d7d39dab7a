#pragma once
// Splits a command text into command lines (separated by ';') and their
// arguments (separated by blanks), with the installer's own quoting: double
// and single quotes toggle independently, a backslash escapes the next
// character.

#include <vector>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"

class CommandLineSeparator {
 public:
  using Arguments = std::vector<KUtils::CharString>;

  // Replaces the command lines by the split of `text`; an unfinished quote
  // or escape fails with its scan state as the code (1 double, 2 single,
  // +4 escape) and leaves no command lines.
  KUtils::ErrorCode parse(const char* text);
  // Splits `text`, which must hold exactly one command line, and appends its
  // arguments to `args`; a null or empty text leaves `args` unchanged.
  static KUtils::ErrorCode separateSingle(const char* text, Arguments& args);

  int count() const { return int(m_lines.size()); }
  const Arguments& line(int i) const { return m_lines[size_t(i)]; }

 private:
  std::vector<Arguments> m_lines;
};
