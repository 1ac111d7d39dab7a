#pragma once
// Pointer tables whose slots are emptied rather than removed, so that a walk
// over the table never sees it shift.

#include <cstdint>

#include "kutils/storage/table.h"

namespace KUtils::PtrTable {

// Appends `pointer` unless it is null or already present.
template <class T, int Step>
void addUnique(Table<T*, Step>& table, T* pointer) {
  if (pointer == nullptr) return;
  for (T* held : table) {
    if (held == pointer) return;
  }
  table.append(pointer);
}

// Sets the first slot holding `pointer` to null and returns its index; the
// count when it is absent. The table does not shrink.
template <class T, int Step>
int32_t removeFirst(Table<T*, Step>& table, const T* pointer) {
  for (int32_t i = 0; i < table.count(); ++i) {
    if (table[i] == pointer) {
      table[i] = nullptr;
      return i;
    }
  }
  return table.count();
}

}  // namespace KUtils::PtrTable
