#pragma once
// List of owned file-name strings, filled by a directory listing, with a
// cursor for walking it.

#include "kutils/strings/charstring.h"
#include "kutils/storage/table.h"

#include <cstdint>
#include <memory>

namespace KUtils {

class FileList {
 public:
  FileList() = default;
  // A list filled by list(pattern).
  explicit FileList(const char* pattern) { list(pattern); }
  FileList(FileList&&) noexcept = default;
  FileList& operator=(FileList&&) noexcept = default;

  // Fills the list with the entries of a folder that match a wildcard name
  // ("dir/*.png"; '*' and '?' as on Windows, letter case ignored), files and
  // folders alike, in the order the system gives. Each name is stored behind
  // the pattern's folder part; names that are a dot followed by nothing or by
  // another dot are skipped. False, with the list unchanged, when the folder
  // cannot be read or nothing at all matches.
  bool list(const char* pattern);

  // Replaces the contents with copies of `names` (a string without a block
  // gives a null name) and puts the cursor at the start.
  void setNames(const Table<CharString, 100>& names);

  // The i-th name, null when i is outside 0..count-1.
  const char* item(int32_t i) const { return i >= 0 && i < count_ ? names_[i].get() : nullptr; }
  int32_t count() const { return count_; }

  // The name at the cursor, advancing it; null after the last name.
  const char* next() { return cursor_ < count_ ? names_[cursor_++].get() : nullptr; }
  void reset() { cursor_ = 0; }

  // Orders the names byte by byte as unsigned values, a null name first.
  void sort();

 private:
  std::unique_ptr<std::unique_ptr<char[]>[]> names_;
  int32_t count_ = 0;
  int32_t cursor_ = 0;
};

}  // namespace KUtils
