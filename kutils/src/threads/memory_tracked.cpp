/*
 * Keeps names by 64-bit tag in a hash map, changing the map only inside a DefaultAllocStateScope;
 * lookups open none.
 */
#include "kutils/threads/memory_tracked.h"

namespace KUtils {
namespace {

constexpr uint32_t kInitialSize = 10;
constexpr float kMaxLoad = 0.8f;
constexpr float kMinLoad = 0.25f;

// A new empty table, made inside the default-allocation bracket.
HashMap<uint64_t, CharString> newNameMap() {
  DefaultAllocStateScope state;
  return HashMap<uint64_t, CharString>(kInitialSize, kMaxLoad, kMinLoad);
}

}  // namespace

TagNameTable::TagNameTable() : map_(newNameMap()) {}

TagNameTable::~TagNameTable() {
  DefaultAllocStateScope state;
  // Freed explicitly because the member's own destructor runs only after the scope has closed.
  map_.freeMem();
}

void TagNameTable::assign(uint64_t tag, const CharString& name) {
  DefaultAllocStateScope state;
  // Writing through the returned slot makes the new name win when the tag is already present.
  map_.value(map_.insert(tag, name)) = name;
}

const CharString* TagNameTable::find(uint64_t tag) const {
  const uint32_t slot = map_.find(tag);
  // A slot equal to bucketCount means not found. The pointer refers into the map, so do not keep
  // it across assign or reset.
  return slot == map_.bucketCount() ? nullptr : &map_.value(slot);
}

uint32_t TagNameTable::size() const { return map_.count(); }

void TagNameTable::mergeInto(TagNameTable& destination) const {
  for (uint32_t slot = 0; slot < map_.bucketCount(); ++slot) {
    if (map_.isUsed(slot)) destination.assign(map_.key(slot), map_.value(slot));
  }
}

void TagNameTable::reset() {
  DefaultAllocStateScope state;
  map_ = newNameMap();
}

}  // namespace KUtils
