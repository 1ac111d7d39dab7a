/*
 * Shortens a path by cutting whole components out of its middle, and returns it unchanged when it
 * is short or the kept ends would meet.
 */
#include "gui/files/shorten_path.h"

namespace {

constexpr qsizetype kShortPathLength = 30;

bool isPathSeparator(QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); }

}  // namespace

QString shortenPath(const QString& path) {
  const qsizetype n = path.size();
  if (n <= kShortPathLength) return path;
  // The prefix ends past the second run of separators.
  qsizetype prefixEnd = 0;
  // A leading separator run counts as the first, so "/home/" is the prefix of a path under /home.
  for (int run = 0; run < 2; ++run) {
    while (prefixEnd < n && !isPathSeparator(path[prefixEnd])) ++prefixEnd;
    if (prefixEnd == n) return path;
    while (prefixEnd < n && isPathSeparator(path[prefixEnd])) ++prefixEnd;
  }
  // The suffix starts at the separator run before its first component.
  qsizetype suffixStart = n;
  const auto takeComponent = [&] {
    while (suffixStart > 0 && !isPathSeparator(path[suffixStart - 1])) --suffixStart;
    while (suffixStart > 0 && isPathSeparator(path[suffixStart - 1])) --suffixStart;
    return suffixStart > prefixEnd;
  };
  if (!takeComponent()) return path;
  // Components are added until the text reaches 30 characters, so it may end up longer. For
  // "C:\Users\me\Documents\scenes\kitchen\final.klscene" the prefix has 9 characters and
  // "\final.klscene" 14, giving 26 with the dots; "\kitchen" brings it to 34 and ends the loop.
  while (prefixEnd + 3 + (n - suffixStart) < kShortPathLength)
    if (!takeComponent()) return path;
  return path.left(prefixEnd) + QStringLiteral("...") + path.mid(suffixStart);
}
