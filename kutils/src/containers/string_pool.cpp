/*
 * Stores each distinct text once, under an index, and counts the handles that refer to it.
 * Interning finds or creates the entry and gives the caller a counted handle; copying a handle
 * adds a reference and releasing it drops one. When the last reference goes, the entry's index
 * becomes free for a later text.
 */
#include "kutils/containers/string_pool.h"

#include <algorithm>

namespace KUtils {
namespace {

// The map key of an entry: the empty string stands for a null text.
const char* mapKey(const char* text) { return text ? text : ""; }

}  // namespace

PooledStringRef::PooledStringRef(const PooledStringRef& other)
    : pool_(other.pool_), index_(other.index_), flag_(other.flag_) {
  if (pool_ && index_ != -1) pool_->addReference(index_);
}

PooledStringRef& PooledStringRef::operator=(const PooledStringRef& other) {
  // Read before the release, which empties this handle (and `other` when it
  // is this handle).
  StringPool* const pool = other.pool_;
  const int32_t index = other.index_;
  const int32_t flag = other.flag_;
  // Counting the new reference first keeps the entry alive when both handles share it and this one
  // holds its last reference.
  if (pool && index != -1) pool->addReference(index);
  release();
  pool_ = pool;
  index_ = index;
  flag_ = flag;
  return *this;
}

void PooledStringRef::release() {
  if (pool_ && index_ != -1) pool_->dropReference(index_);
  pool_ = nullptr;
  index_ = -1;
  flag_ = 0;
}

const char* PooledStringRef::ptr() const {
  return pool_ && index_ != -1 ? pool_->text(index_).ptr() : nullptr;
}

void StringPool::intern(PooledStringRef& out, const char* text) {
  const auto found = indexByText_.find(mapKey(text));
  int32_t index;
  if (found != indexByText_.end()) {
    index = found.value();
  } else {
    const bool reuse = freeIndices_.count() > 0;
    // Takes the most recently freed index; a new one is used only when none is free.
    index = reuse ? freeIndices_[freeIndices_.count() - 1] : nextIndex_;
    if (entries_.count() <= index) entries_.setCount(index + 1);
    entries_[index].text.assign(text);
    indexByText_.insert(mapKey(text), index);
    if (reuse) {
      freeIndices_.setCount(freeIndices_.count() - 1);
    } else {
      ++nextIndex_;
    }
    ++liveCount_;
    highestIndex_ = std::max(highestIndex_, index);
    entries_[index].references = 0;
  }
  PooledStringRef handle;
  handle.pool_ = this;
  handle.index_ = index;
  handle.flag_ = 1;
  addReference(index);
  out = handle;
}

void StringPool::dropReference(int32_t index) {
  Entry& entry = entries_[index];
  if (--entry.references > 0) return;
  // The key is read from the entry's text, so the erase must come before the text is cleared.
  indexByText_.erase(mapKey(entry.text.ptr()));
  freeIndices_.append(index);
  --liveCount_;
  entry.text.clear();
}

}  // namespace KUtils
