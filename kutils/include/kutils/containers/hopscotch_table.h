#pragma once
// Open-addressing core of the hash containers: a power-of-two slot array,
// linear probing limited to a neighbourhood of H slots from an entry's home
// slot, hopscotch displacement that keeps every entry inside that
// neighbourhood, a neighbourhood that widens in steps of 4, doubling on high
// load and halving on low load.
//
// Invariant: an entry lies fewer than H slots after its home slot, and every
// slot from its home up to it is used. Lookups therefore stop at the first
// empty slot and never look further than H slots.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace KUtils {

// Slot: default-constructs empty and is copy-constructible; used();
// clear() releases what the slot holds and marks it empty; moveFrom(other)
// fills an empty slot from `other` and leaves `other` empty.
// SlotHash: the 32-bit hash of the key in a used slot.
template <class Slot, class SlotHash>
class HopscotchTable {
 public:
  static constexpr uint32_t kMinBuckets = 8;
  static constexpr uint32_t kMaxBuckets = 1u << 31;
  static constexpr uint32_t kStartNeighbourhood = 4;
  static constexpr uint32_t kNeighbourhoodStep = 4;
  static constexpr float kMaxLoadLimit = 0.85f;
  static constexpr float kMaxLoadFloor = 0.1f;

  HopscotchTable(uint32_t initialSize, float maxLoad, float minLoad) { init(initialSize, maxLoad, minLoad); }
  // A copy is made with the source's initial size and loads, and every
  // source entry is inserted into it.
  HopscotchTable(const HopscotchTable& other)
      : minLoad_(other.minLoad_), maxLoad_(other.maxLoad_), initialSize_(other.initialSize_) {
    insertAll(other);
  }
  HopscotchTable& operator=(const HopscotchTable& other) {
    if (this != &other) {
      freeMem();
      minLoad_ = other.minLoad_;
      maxLoad_ = other.maxLoad_;
      initialSize_ = other.initialSize_;
      insertAll(other);
    }
    return *this;
  }
  // The moved-from container keeps its sizing, holds nothing and allocates
  // again on its next insert.
  HopscotchTable(HopscotchTable&& other) noexcept
      : minLoad_(other.minLoad_), maxLoad_(other.maxLoad_), initialSize_(other.initialSize_) {
    swapEntries(other);
  }
  HopscotchTable& operator=(HopscotchTable&& other) noexcept {
    if (this != &other) {
      freeMem();
      swapEntries(other);
      minLoad_ = other.minLoad_;
      maxLoad_ = other.maxLoad_;
      initialSize_ = other.initialSize_;
    }
    return *this;
  }
  ~HopscotchTable() = default;

  // Empties the container and sizes it: the smallest power of two from 8 up
  // whose share of `maxLoad` holds `initialSize` entries.
  void init(uint32_t initialSize, float maxLoad, float minLoad) {
    // A maximum that is NaN, zero or negative would never grow the table or
    // size it at 2^31 slots; a negative or NaN minimum means none.
    if (!(maxLoad >= kMaxLoadFloor)) maxLoad = kMaxLoadFloor;
    if (!(minLoad >= 0.0f)) minLoad = 0.0f;
    maxLoad_ = std::min(maxLoad, kMaxLoadLimit);
    // Halving doubles the load: it must stay below the maximum afterwards.
    minLoad_ = std::min({minLoad, 0.4f * maxLoad, 0.45f * maxLoad_});
    initialSize_ = initialSize;
    allocate(bucketsFor(initialSize, maxLoad));
  }

  // Rebuilds into `buckets` slots, rounded up to a power of two from 8 up
  // that leaves room for one more entry.
  void rehash(uint32_t buckets) {
    uint32_t rounded = kMinBuckets;
    while ((rounded < buckets || rounded <= count_) && rounded < kMaxBuckets) rounded *= 2;
    resize(rounded);
  }

  // Releases every entry and the slot array. The next insert allocates the
  // slots afresh.
  void freeMem() {
    slots_.reset();
    buckets_ = 0;
    count_ = 0;
    neighbourhood_ = kStartNeighbourhood;
  }

  uint32_t count() const { return count_; }
  uint32_t bucketCount() const { return buckets_; }
  uint32_t neighbourhood() const { return neighbourhood_; }
  float maxLoad() const { return maxLoad_; }
  float minLoad() const { return minLoad_; }
  uint32_t initialSize() const { return initialSize_; }
  bool isUsed(uint32_t index) const { return index < buckets_ && slots_[index].used(); }

 protected:
  // The slot of an entry of `hash` for which `match` holds, or bucketCount().
  template <class Match>
  uint32_t findSlot(uint32_t hash, const Match& match) const {
    if (!slots_) return buckets_;
    const uint32_t mask = buckets_ - 1;
    const uint32_t home = hash & mask;
    for (uint32_t d = 0; d < neighbourhood_; ++d) {
      const uint32_t index = (home + d) & mask;
      if (!slots_[index].used()) break;
      if (match(slots_[index])) return index;
    }
    return buckets_;
  }

  // First step of every insert: grow before the load goes above the maximum.
  void prepareInsert() {
    if (!slots_) {
      allocate(bucketsFor(initialSize_, maxLoad_));
    } else if (load() > maxLoad_ && buckets_ < kMaxBuckets) {
      resize(buckets_ * 2);
    }
  }

  // Stores a new entry of `hash` (taken from `entry`, which is left empty)
  // after prepareInsert, and returns its slot.
  uint32_t insertNew(uint32_t hash, Slot& entry) {
    std::optional<uint32_t> index = place(hash, false);
    while (!index) index = place(hash, false);
    slots_[*index].moveFrom(entry);
    ++count_;
    return *index;
  }

  // Removes the entry in `index`, moves later entries back into the hole
  // while they stay within reach of their home, and halves the table when
  // the load falls below the minimum (never below the initial size).
  void eraseSlot(uint32_t index) {
    slots_[index].clear();
    const uint32_t mask = buckets_ - 1;
    uint32_t hole = index;
    for (uint32_t distance = 1; distance < neighbourhood_;) {
      const uint32_t next = (hole + distance) & mask;
      if (!slots_[next].used()) break;
      const uint32_t home = hashOf(next) & mask;
      if (((next - home) & mask) < distance) {
        ++distance;  // its home lies after the hole: it must stay
        continue;
      }
      slots_[hole].moveFrom(slots_[next]);
      hole = next;
      distance = 1;
    }
    --count_;
    if (load() < minLoad_ && buckets_ > kMinBuckets &&
        static_cast<float>(buckets_ / 2) * maxLoad_ >= static_cast<float>(initialSize_)) {
      resize(buckets_ / 2);
    }
  }

  Slot& slot(uint32_t index) { return slots_[index]; }
  const Slot& slot(uint32_t index) const { return slots_[index]; }

 private:
  static uint32_t bucketsFor(uint32_t initialSize, float maxLoad) {
    uint32_t buckets = kMinBuckets;
    while (static_cast<float>(buckets) * maxLoad < static_cast<float>(initialSize) && buckets < kMaxBuckets) {
      buckets *= 2;
    }
    return buckets;
  }

  float load() const { return static_cast<float>(count_) / static_cast<float>(buckets_); }
  uint32_t hashOf(uint32_t index) const { return SlotHash()(slots_[index]); }

  void allocate(uint32_t buckets) {
    slots_.reset(new Slot[buckets]);
    buckets_ = buckets;
    count_ = 0;
    neighbourhood_ = kStartNeighbourhood;
  }

  // Places every entry in a new array of `buckets` slots. The neighbourhood
  // starts again at 4 and only widens here; the table never doubles inside a
  // rehash.
  void resize(uint32_t buckets) {
    std::unique_ptr<Slot[]> old(new Slot[buckets]);
    old.swap(slots_);
    const uint32_t oldBuckets = std::exchange(buckets_, buckets);
    neighbourhood_ = kStartNeighbourhood;
    for (uint32_t i = 0; i < oldBuckets; ++i) {
      if (!old[i].used()) continue;
      slots_[*place(SlotHash()(old[i]), true)].moveFrom(old[i]);
    }
  }

  // Finds the empty slot for a new entry of `hash`, displacing entries until
  // it lies within the neighbourhood. When displacement fails the
  // neighbourhood widens, unless it is already above 31 and the table at
  // least half full: then (outside a rehash) the table doubles and nothing is
  // returned, so that the caller places again.
  std::optional<uint32_t> place(uint32_t hash, bool rehashing) {
    const uint32_t mask = buckets_ - 1;
    const uint32_t home = hash & mask;
    uint32_t distance = 0;
    while (slots_[(home + distance) & mask].used()) ++distance;
    while (distance >= neighbourhood_) {
      if (displace(home, distance)) continue;
      if (!rehashing && neighbourhood_ > 31 && load() >= 0.5f && buckets_ < kMaxBuckets) {
        resize(buckets_ * 2);
        return std::nullopt;
      }
      neighbourhood_ += kNeighbourhoodStep;
    }
    return (home + distance) & mask;
  }

  // Moves into the empty slot at `distance` from `home` the first entry of
  // the H slots before it that stays within reach of its own home there;
  // `distance` then names the slot that entry left.
  bool displace(uint32_t home, uint32_t& distance) {
    const uint32_t mask = buckets_ - 1;
    const uint32_t empty = (home + distance) & mask;
    for (uint32_t i = 0; i < neighbourhood_; ++i) {
      const uint32_t candidate = (empty - neighbourhood_ + i) & mask;
      if (!slots_[candidate].used()) continue;
      const uint32_t candidateHome = hashOf(candidate) & mask;
      if (((empty - candidateHome) & mask) < neighbourhood_) {
        slots_[empty].moveFrom(slots_[candidate]);
        distance = (candidate - home) & mask;
        return true;
      }
    }
    return false;
  }

  void insertAll(const HopscotchTable& other) {
    allocate(bucketsFor(initialSize_, maxLoad_));
    for (uint32_t i = 0; i < other.buckets_; ++i) {
      if (!other.slots_[i].used()) continue;
      prepareInsert();
      Slot entry(other.slots_[i]);
      insertNew(other.hashOf(i), entry);
    }
  }

  void swapEntries(HopscotchTable& other) noexcept {
    std::swap(slots_, other.slots_);
    std::swap(buckets_, other.buckets_);
    std::swap(count_, other.count_);
    std::swap(neighbourhood_, other.neighbourhood_);
  }

  std::unique_ptr<Slot[]> slots_;
  uint32_t buckets_ = 0;
  uint32_t count_ = 0;
  uint32_t neighbourhood_ = kStartNeighbourhood;
  float minLoad_ = 0;
  float maxLoad_ = 0;
  uint32_t initialSize_ = 0;
};

// Containers whose slots hold the key itself in `key`, hashed by Hash and
// compared by Compare.
template <class Slot, class Hash>
struct KeySlotHash {
  uint32_t operator()(const Slot& slot) const { return Hash()(slot.key); }
};

template <class Slot, class K, class Hash, class Compare>
class KeyedHashTable : public HopscotchTable<Slot, KeySlotHash<Slot, Hash>> {
  using Base = HopscotchTable<Slot, KeySlotHash<Slot, Hash>>;

 public:
  using Base::Base;

  // The slot of the key, or bucketCount() when it is absent.
  uint32_t find(const K& key) const {
    return this->findSlot(Hash()(key), [&key](const Slot& slot) { return Compare()(slot.key, key); });
  }

  // Removes the key; false when it was absent.
  bool erase(const K& key) {
    const uint32_t found = find(key);
    if (found == this->bucketCount()) return false;
    this->eraseSlot(found);
    return true;
  }

  // The key in a used slot (a result of find or insert).
  const K& key(uint32_t index) const { return this->slot(index).key; }
};

}  // namespace KUtils
