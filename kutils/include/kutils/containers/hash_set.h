#pragma once
// Hash set of fixed-size keys, and of any key type with its own hash and
// comparison.

#include "kutils/containers/default_hash.h"
#include "kutils/containers/hopscotch_table.h"

#include <cstdint>
#include <utility>

namespace KUtils {

namespace HashSetDetail {

template <class K>
struct Slot {
  K key;
  uint8_t empty = 1;

  bool used() const { return empty == 0; }
  void clear() {
    key = K();
    empty = 1;
  }
  void moveFrom(Slot& other) {
    key = std::move(other.key);
    empty = 0;
    other.clear();
  }
};

}  // namespace HashSetDetail

template <class K, class Hash = DefaultHash<K>, class Compare = DefaultKeyCompare<K>>
class HashSet : public KeyedHashTable<HashSetDetail::Slot<K>, K, Hash, Compare> {
  using Slot = HashSetDetail::Slot<K>;
  using Base = KeyedHashTable<Slot, K, Hash, Compare>;

 public:
  explicit HashSet(uint32_t initialSize = 10, float maxLoad = 0.8f, float minLoad = 0.25f)
      : Base(initialSize, maxLoad, minLoad) {}

  // Adds the key. With `checkPresent` a present key is left alone; without
  // it the caller vouches that the key is absent (a duplicate is stored
  // twice).
  // The key is taken by value: it may be an element of this set, which
  // growing frees.
  void insert(K key, bool checkPresent = true) {
    this->prepareInsert();
    if (checkPresent && this->find(key) != this->bucketCount()) return;
    const uint32_t hash = Hash()(key);
    Slot entry{std::move(key), 0};
    this->insertNew(hash, entry);
  }
};

}  // namespace KUtils
