#pragma once
// Hash map keyed by C strings. The map keeps its own copy of every key text,
// so callers may pass temporary buffers, and stores each key's hash beside it:
// lookups compare the hash before the text, and a rehash never hashes a text
// again.

#include "kutils/containers/default_hash.h"
#include "kutils/containers/hopscotch_table.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace KUtils {

namespace StringHashMapDetail {

inline std::unique_ptr<char[]> copyText(const char* text) {
  const size_t size = std::strlen(text) + 1;
  auto copy = std::make_unique_for_overwrite<char[]>(size);
  std::memcpy(copy.get(), text, size);
  return copy;
}

template <class V>
struct Slot {
  std::unique_ptr<char[]> key;  // null: the slot is empty
  uint32_t hash = 0;
  V value;

  Slot() = default;
  Slot(const char* text, uint32_t textHash, V v) : key(copyText(text)), hash(textHash), value(std::move(v)) {}
  Slot(const Slot& other) : key(copyText(other.key.get())), hash(other.hash), value(other.value) {}

  bool used() const { return key != nullptr; }
  void clear() {
    key.reset();
    value = V();
  }
  void moveFrom(Slot& other) {
    key = std::move(other.key);
    hash = other.hash;
    value = std::move(other.value);
    other.value = V();
  }
};

struct StoredHash {
  template <class V>
  uint32_t operator()(const Slot<V>& slot) const {
    return slot.hash;
  }
};

}  // namespace StringHashMapDetail

template <class V, class Hash = DefaultHash<const char*>, class Compare = DefaultKeyCompare<const char*>>
class StringHashMap : public HopscotchTable<StringHashMapDetail::Slot<V>, StringHashMapDetail::StoredHash> {
  using Slot = StringHashMapDetail::Slot<V>;
  using Base = HopscotchTable<Slot, StringHashMapDetail::StoredHash>;

 public:
  // A slot of a map; it is the map's end() when the slot is the bucket count.
  template <class Map>
  class BasicIterator {
   public:
    BasicIterator(Map* map, uint32_t slot) : map_(map), slot_(slot) {}
    const char* key() const { return map_->slot(slot_).key.get(); }
    auto& value() const { return map_->slot(slot_).value; }
    uint32_t slot() const { return slot_; }
    bool operator==(const BasicIterator&) const = default;

   private:
    Map* map_;
    uint32_t slot_;
  };
  using Iterator = BasicIterator<StringHashMap>;
  using ConstIterator = BasicIterator<const StringHashMap>;

  explicit StringHashMap(uint32_t initialSize = 10, float maxLoad = 0.8f, float minLoad = 0.25f)
      : Base(initialSize, maxLoad, minLoad) {}

  Iterator find(const char* key) { return Iterator(this, findKey(key, Hash()(key))); }
  ConstIterator find(const char* key) const { return ConstIterator(this, findKey(key, Hash()(key))); }
  Iterator end() { return Iterator(this, this->bucketCount()); }
  ConstIterator end() const { return ConstIterator(this, this->bucketCount()); }

  // Inserts a copy of the key with the value when the key is absent; a
  // present key keeps its stored value. The value is taken by value: it may
  // be an element of this map, which growing moves.
  Iterator insert(const char* key, V value) {
    this->prepareInsert();
    const uint32_t hash = Hash()(key);
    const uint32_t found = findKey(key, hash);
    if (found != this->bucketCount()) return Iterator(this, found);
    Slot entry(key, hash, std::move(value));
    return Iterator(this, this->insertNew(hash, entry));
  }

  // Removes the key and frees its copy; false when it was absent.
  bool erase(const char* key) {
    const uint32_t found = findKey(key, Hash()(key));
    if (found == this->bucketCount()) return false;
    this->eraseSlot(found);
    return true;
  }

 private:
  template <class Map>
  friend class BasicIterator;

  uint32_t findKey(const char* key, uint32_t hash) const {
    return this->findSlot(hash, [key, hash](const Slot& slot) {
      return slot.hash == hash && Compare()(slot.key.get(), key);
    });
  }
};

}  // namespace KUtils
