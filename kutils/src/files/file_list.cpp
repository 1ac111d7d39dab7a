/*
 * Replaces the names a FileList holds by its own copies, and sorts them by byte value.
 */
#include "kutils/files/file_list.h"

#include <algorithm>
#include <cstring>

namespace KUtils {

void FileList::setNames(const Table<CharString, 100>& names) {
  // The copies are complete before any member changes, so a failed allocation leaves the old list
  // intact. A null name keeps its place as a null entry.
  auto copies = std::make_unique<std::unique_ptr<char[]>[]>(static_cast<size_t>(names.count()));
  for (int32_t i = 0; i < names.count(); ++i) {
    const char* text = names[i].ptr();
    if (!text) continue;
    const size_t size = std::strlen(text) + 1;
    copies[i] = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(copies[i].get(), text, size);
  }
  names_ = std::move(copies);
  count_ = names.count();
  cursor_ = 0;
}

void FileList::sort() {
  // strcmp compares bytes as unsigned char.
  std::sort(names_.get(), names_.get() + count_, [](const auto& a, const auto& b) {
    // Null entries sort first and are equal to each other, which keeps the order consistent for
    // std::sort and null away from strcmp.
    if (!a || !b) return !a && b;
    return std::strcmp(a.get(), b.get()) < 0;
  });
}

}  // namespace KUtils
