#pragma once
// Pool of shared texts handed out as counted handles. A pool is embedded in
// the object that uses it; its handles point back to it and must not outlive
// it. Pools and their handles belong to one thread at a time (the counts are
// plain integers).

#include "kutils/strings/charstring.h"
#include "kutils/containers/string_hash_map.h"
#include "kutils/storage/table.h"

#include <cstdint>

namespace KUtils {

class StringPool;

// Handle to one text of a StringPool; copies count as references.
class PooledStringRef {
 public:
  PooledStringRef() = default;
  PooledStringRef(const PooledStringRef& other);
  // Adds a reference to the source's entry before releasing the one held, so
  // assigning a handle to itself (or to a handle of the same text) is safe.
  PooledStringRef& operator=(const PooledStringRef& other);
  ~PooledStringRef() { release(); }

  // Drops the reference; the last one frees the entry's index for reuse.
  // The handle then refers to nothing.
  void release();

  // The text, null for a handle that refers to nothing.
  const char* ptr() const;
  StringPool* pool() const { return pool_; }
  // The entry index, -1 for none.
  int32_t index() const { return index_; }
  // 1 in every handle the pool returns and in copies of it.
  int32_t flag() const { return flag_; }

 private:
  friend class StringPool;

  StringPool* pool_ = nullptr;
  int32_t index_ = -1;
  int32_t flag_ = 0;
};

class StringPool {
 public:
  StringPool() = default;
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;

  // Sets `out` to the handle of `text`, adding one reference to its entry; a
  // text not yet pooled gets a free index (the most recently freed first).
  // A null text is pooled as an empty string.
  void intern(PooledStringRef& out, const char* text);

  // Entries with at least one reference.
  int32_t liveCount() const { return liveCount_; }
  // The highest index ever handed out, -1 before the first.
  int32_t highestIndex() const { return highestIndex_; }
  // The text and reference count of an entry index handed out before.
  const CharString& text(int32_t index) const { return entries_[index].text; }
  int32_t references(int32_t index) const { return entries_[index].references; }

 private:
  friend class PooledStringRef;

  struct Entry {
    CharString text;
    int32_t references = 0;
  };

  void addReference(int32_t index) { ++entries_[index].references; }
  void dropReference(int32_t index);

  StringHashMap<int32_t> indexByText_;
  Table<Entry> entries_;
  Table<int32_t> freeIndices_;
  int32_t liveCount_ = 0;
  int32_t nextIndex_ = 0;
  int32_t highestIndex_ = -1;
};

}  // namespace KUtils
