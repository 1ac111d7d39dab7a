#pragma once
// The renderer core's resource manager: it decides when tiled levels, tiles
// and klimg buckets hold their memory. A resource is loaded once when first
// acquired, stays loaded while any thread holds it, and is unloaded (least
// recently used first) when the loaded bytes exceed the budget or on trim().
// No lock is held while a resource loads or unloads, so a load may register
// further resources and an unload may unregister them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "kelo/memory.h"

namespace KUtils {
class Resource;
class ProgressCallback;
}  // namespace KUtils

namespace kelo {

// The manager's entry for a resource, handed to it through setManagerEntry.
// The buffers read the low 16 bits of entryState, which stay below the
// resident threshold 501, so every access pins.
struct ManagerEntry {
  std::atomic<uint32_t> entryState{0};  // 1 while loaded, else 0
  std::atomic<uint32_t> lastUseStamp{0};
};

class KELO_API ResourceManager {
 public:
  struct Counters {
    int64_t loads = 0;
    int64_t unloads = 0;
    int64_t acquires = 0;
    int64_t releases = 0;
    int64_t loadedBytes = 0;
    int64_t registered = 0;
  };

  // `budgetBytes`: loaded bytes above which unheld resources are unloaded.
  explicit ResourceManager(int64_t budgetBytes = INT64_MAX);
  ~ResourceManager();
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  void registerResource(int32_t threadIndex, KUtils::Resource* resource, void* userData);
  // Forgets the resource without unloading it (its owner is about to delete
  // it); waits while another thread loads or unloads it.
  void unregisterResource(int32_t threadIndex, KUtils::Resource* resource);
  // Returns once the resource is loaded; it stays loaded until the matching
  // release. False (nothing held) for a resource that is not registered.
  bool acquire(int32_t threadIndex, KUtils::Resource* resource);
  void release(int32_t threadIndex, KUtils::Resource* resource, int32_t mode);
  // Bracket one lookup's acquisitions; each bracket is a new use stamp.
  void beginAccess(int32_t threadIndex);
  void endAccess(int32_t threadIndex);
  // Bracket the registration of a grid of resources.
  void beginGroup(int32_t threadIndex, int32_t reserved1, int32_t reserved2);
  void endGroup(int32_t threadIndex);

  // Where failed loads are reported; may be null.
  KUtils::ProgressCallback* getProgressCallback() const { return progress_.load(); }
  void setProgressCallback(KUtils::ProgressCallback* progress) { progress_.store(progress); }

  void setBudget(int64_t budgetBytes);
  // Unloads every resource no thread holds; answers the bytes they gave back.
  int64_t trim();
  Counters counters() const;
  // Groups opened and not yet closed.
  int32_t openGroups() const;

  // Read by the buffers' must-acquire rule: with both non-zero every access
  // acquires.
  const int32_t acquireAlways = 1;
  const intptr_t usageTracker = 1;
  std::atomic<uint32_t> currentStamp{0};

 private:
  struct Record;
  Record* find(const KUtils::Resource* resource) const;
  // Unloads `record` with the lock released around the resource's unload.
  int64_t unloadRecord(Record* record, std::unique_lock<std::mutex>& lock, int32_t threadIndex);
  void evictOverBudget(std::unique_lock<std::mutex>& lock, int32_t threadIndex);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unordered_map<const KUtils::Resource*, std::unique_ptr<Record>> records_;
  std::list<Record*> unheld_;  // loaded and held by nobody, least recently used first
  std::atomic<KUtils::ProgressCallback*> progress_{nullptr};
  int64_t budget_;
  Counters counters_;
  int32_t openGroups_ = 0;
};

}  // namespace kelo
