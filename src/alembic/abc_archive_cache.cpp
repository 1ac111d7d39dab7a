// The archive cache and its eviction generator.
#include "alembic/abc_archive_cache.h"

#include <cmath>
#include <iterator>

#include "kutils/files/file_utils.h"

namespace KUtils {

// Keeps opened archives in a map keyed by the joined paths of their existing files, and makes room
// by dropping a pseudo-random entry. A request builds its key, then under one lock looks it up,
// opens the files on a miss, evicts until there is room and stores the record. The order of the
// files is part of the key, as it is of the layering.
std::string archiveCacheKey(const std::vector<CharString>& fileNames) {
  std::string key;
  for (const CharString& name : fileNames)
    if (name.ptr() && *name.ptr() && pathExists(name.ptr())) key += name.ptr();
  return key;
}

float nextEvictionRandom() {
  static std::mutex lock;
  static uint64_t state = 0x9E3779B97F4A7C15ull;
  uint64_t s;
  {
    const std::lock_guard hold(lock);
    // Each of the three steps is reversible, so a state that starts nonzero never reaches zero,
    // where the generator would stick.
    state ^= state >> 20;
    state ^= state << 41;
    state ^= state >> 5;
    s = state;
  }
  const uint32_t mixed = static_cast<uint32_t>(s) * 0xE116586Du;
  return static_cast<float>(mixed) * 0x1p-32f;
}

CountedHandle<AbcArchiveRecord> AbcArchiveCache::acquire(const std::vector<CharString>& fileNames, int32_t& coreType) {
  const std::string key = archiveCacheKey(fileNames);
  if (key.empty()) {
    coreType = 3;
    return {};
  }
  // Held over the open too, so that workers asking for one path at once
  // open it once.
  const std::lock_guard hold(lock_);
  if (const auto found = records_.find(key); found != records_.end()) {
    coreType = found->second->coreType;
    return found->second;
  }
  CountedHandle<AbcArchiveRecord> record = openArchive(fileNames, coreType);
  if (record && record->archive.valid()) {
    while (static_cast<int32_t>(records_.size()) >= capacity_) evictOne();
    records_.emplace(key, record);
  }
  return record;
}

void AbcArchiveCache::evictOne() {
  const float r = nextEvictionRandom();
  // With capacity 4, r = 0.7 gives floor(2.3) = 2, while r = 0.05 gives floor(-0.3) = -1, which is
  // raised to 0. The capacity is at least 1, so the map is not empty when a full cache evicts.
  const auto k = static_cast<size_t>(std::max(0.0f, std::floor(std::fma(static_cast<float>(capacity_), r, -0.5f))));
  auto victim = records_.begin();
  std::advance(victim, std::min(k, records_.size() - 1));
  records_.erase(victim);
}

size_t AbcArchiveCache::size() const {
  const std::lock_guard hold(lock_);
  return records_.size();
}

void AbcArchiveCache::clear() {
  const std::lock_guard hold(lock_);
  records_.clear();
}

}  // namespace KUtils
