/*
 * Fills a FileList with the entries of one folder that match a wildcard name. The pattern is split
 * behind its last separator, the name part is matched without regard to case, and the folder part
 * is put in front of each name found. The list is replaced only at the end, so a false result
 * leaves the earlier names in place.
 */
#include <dirent.h>
#include <fnmatch.h>

#include <memory>
#include <string>
#include <string_view>

#include "kutils/files/file_list.h"
#include "kutils/files/path_text.h"

namespace KUtils {
namespace {

// The fnmatch form of a Windows wildcard name: only '*' and '?' are special,
// and "*.*" names every entry.
std::string fnmatchPattern(std::string_view wildcard) {
  if (wildcard == "*.*") return "*";
  std::string pattern;
  for (const char c : wildcard) {
    // Unescaped brackets would form a character set for fnmatch; "a[1]" becomes "a\[1\]" and
    // matches only itself.
    if (c == '[' || c == ']') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

bool isDotEntry(const char* name) { return name[0] == '.' && (name[1] == '\0' || name[1] == '.'); }

}  // namespace

bool FileList::list(const char* pattern) {
  if (pattern == nullptr) return false;
  const std::string_view text(pattern);
  size_t nameStart = text.size();
  while (nameStart > 0 && !isPathSeparator(text[nameStart - 1])) --nameStart;
  const std::string folderPart(text.substr(0, nameStart));
  // An empty pattern, or one that ends in a separator, has no name to match.
  if (nameStart == text.size()) return false;
  const std::string wildcard = fnmatchPattern(text.substr(nameStart));

  const std::unique_ptr<DIR, int (*)(DIR*)> folder(
      opendir(folderPart.empty() ? "." : toNativePath(folderPart.c_str()).c_str()), closedir);
  if (!folder) return false;
  Table<CharString, 100> names;
  bool matched = false;
  while (const dirent* entry = readdir(folder.get())) {
    if (fnmatch(wildcard.c_str(), entry->d_name, FNM_CASEFOLD) != 0) continue;
    // Set before the dot entries are dropped, so "*" on an empty folder succeeds with an empty
    // list.
    matched = true;
    if (!isDotEntry(entry->d_name)) names.append(CharString((folderPart + entry->d_name).c_str()));
  }
  if (!matched) return false;
  setNames(names);
  return true;
}

}  // namespace KUtils
