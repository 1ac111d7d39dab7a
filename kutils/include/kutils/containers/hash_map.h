#pragma once
// Hash map of fixed-size keys (ints, ids, pointers, pairs of 64-bit values).

#include "kutils/containers/default_hash.h"
#include "kutils/containers/hopscotch_table.h"

#include <cstdint>
#include <utility>

namespace KUtils {

namespace HashMapDetail {

template <class K, class V>
struct Slot {
  K key;
  V value;
  uint8_t empty = 1;

  bool used() const { return empty == 0; }
  void clear() {
    value = V();
    empty = 1;
  }
  void moveFrom(Slot& other) {
    key = other.key;
    value = std::move(other.value);
    empty = 0;
    other.clear();
  }
};

}  // namespace HashMapDetail

template <class K, class V, class Hash = DefaultHash<K>, class Compare = DefaultKeyCompare<K>>
class HashMap : public KeyedHashTable<HashMapDetail::Slot<K, V>, K, Hash, Compare> {
  using Slot = HashMapDetail::Slot<K, V>;
  using Base = KeyedHashTable<Slot, K, Hash, Compare>;

 public:
  explicit HashMap(uint32_t initialSize = 10, float maxLoad = 0.8f, float minLoad = 0.25f)
      : Base(initialSize, maxLoad, minLoad) {}

  // Inserts the key with the value when it is absent; a present key keeps
  // its stored value. Returns the key's slot. Key and value are taken by
  // value: they may be elements of this map, which growing frees.
  uint32_t insert(K key, V value) {
    this->prepareInsert();
    const uint32_t found = this->find(key);
    if (found != this->bucketCount()) return found;
    const uint32_t hash = Hash()(key);
    Slot entry{std::move(key), std::move(value), 0};
    return this->insertNew(hash, entry);
  }

  // The value in a used slot (a result of find or insert).
  V& value(uint32_t index) { return this->slot(index).value; }
  const V& value(uint32_t index) const { return this->slot(index).value; }
};

}  // namespace KUtils
