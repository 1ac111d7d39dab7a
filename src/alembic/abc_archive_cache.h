#pragma once
// Archives shared by the mesh files that read the same files: one opened
// record per list of files, evicted at random when the cache is full.
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "alembic/abc_archive.h"

namespace KUtils {

class AbcArchiveCache {
 public:
  // A capacity below 1 holds one archive.
  explicit AbcArchiveCache(int32_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  // The shared record of the listed files. `coreType` receives 3 and the
  // handle is empty when no listed path exists; otherwise the opener's
  // core type. A record that did not open is returned but not kept.
  // Safe on several threads at once: the scene's loading workers open one
  // path each.
  CountedHandle<AbcArchiveRecord> acquire(const std::vector<CharString>& fileNames, int32_t& coreType);

  size_t size() const;
  // Drops every kept record; mesh files holding one keep it open.
  void clear();

 private:
  void evictOne();

  const int32_t capacity_;
  mutable std::mutex lock_;
  std::unordered_map<std::string, CountedHandle<AbcArchiveRecord>> records_;
};

// The cache key: the listed paths that are not empty and exist, joined
// without separators.
std::string archiveCacheKey(const std::vector<CharString>& fileNames);

// The eviction generator's next number in [0, 1); one state for the
// process, seeded with a fixed constant.
float nextEvictionRandom();

}  // namespace KUtils
