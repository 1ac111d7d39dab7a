#pragma once
// Small non-negative ids for the entries of dense tables. Ids given back are
// handed out again, most recently released first, so the tables stay compact.
// No lock of its own: the owner calls it under the lock of the table the ids
// index.

#include <cstdint>

#include "kutils/storage/table.h"

namespace kldx {

class IdAllocator {
 public:
  // A released id when there is one, else a new one (0, 1, 2, ...).
  int32_t allocate();
  // Gives `id` back for reuse.
  void release(int32_t id);

  int32_t inUse() const { return inUse_; }
  // The number of ids ever created.
  int32_t created() const { return nextId_; }
  // The largest id handed out so far; releases never lower it.
  int32_t highest() const { return highest_; }

 private:
  KUtils::Table<int32_t> freeIds_;  // a stack: the top is the last released
  int32_t inUse_ = 0;
  int32_t nextId_ = 0;
  int32_t highest_ = 0;
};

}  // namespace kldx
