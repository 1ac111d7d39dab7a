/*
 * Each registered resource has one Record, which acquire, release and eviction move through
 * Unloaded, Loading, Loaded and Unloading under one mutex. The mutex is dropped around the
 * resource's load and unload, so the two transitional states keep other threads off the record
 * until changed_ wakes them. Since the map may change while the mutex is free, records are looked
 * up again after each wait or callback. Loaded records that nobody holds sit in unheld_, from
 * whose front evictOverBudget and trim unload.
 */
#include "kelo/resource_manager.h"

#include <algorithm>

#include "kelo/resource.h"

namespace kelo {

// Owned through a unique_ptr, so its address survives a rehash of the map; the resource's manager
// entry and unheld_ both keep raw pointers to it.
struct ResourceManager::Record : ManagerEntry {
  enum class State { Unloaded, Loading, Loaded, Unloading };

  KUtils::Resource* resource = nullptr;
  void* userData = nullptr;
  State state = State::Unloaded;
  // Counts threads still waiting in acquire as well as those that already got the resource.
  int32_t holds = 0;
  // What load answered; 0 while the resource is not loaded.
  int64_t bytes = 0;
  bool inUnheld = false;
  // Valid only while inUnheld is true.
  std::list<Record*>::iterator unheldPos;
};

ResourceManager::ResourceManager(int64_t budgetBytes) : budget_(budgetBytes) {}

// Resources still registered may already be gone: they are only forgotten.
ResourceManager::~ResourceManager() = default;

ResourceManager::Record* ResourceManager::find(const KUtils::Resource* resource) const {
  auto it = records_.find(resource);
  return it == records_.end() ? nullptr : it->second.get();
}

void ResourceManager::registerResource(int32_t, KUtils::Resource* resource, void* userData) {
  if (!resource) return;
  std::lock_guard lock(mutex_);
  // Registering a resource again keeps its record, state and holds, and replaces just the user
  // data.
  auto& slot = records_[resource];
  if (!slot) {
    slot = std::make_unique<Record>();
    ++counters_.registered;
  }
  slot->resource = resource;
  slot->userData = userData;
  // The cast to the base comes before the conversion to void*, so that readers can cast the entry
  // straight back to ManagerEntry*.
  resource->setManagerEntry(static_cast<ManagerEntry*>(slot.get()));
}

void ResourceManager::unregisterResource(int32_t, KUtils::Resource* resource) {
  std::unique_lock lock(mutex_);
  Record* record = nullptr;
  while ((record = find(resource)) != nullptr &&
         (record->state == Record::State::Loading || record->state == Record::State::Unloading)) {
    changed_.wait(lock);
  }
  if (!record) return;
  if (record->inUnheld) unheld_.erase(record->unheldPos);
  counters_.loadedBytes -= record->bytes;
  --counters_.registered;
  resource->setManagerEntry(nullptr);
  records_.erase(resource);
  changed_.notify_all();
}

bool ResourceManager::acquire(int32_t threadIndex, KUtils::Resource* resource) {
  std::unique_lock lock(mutex_);
  Record* record = find(resource);
  if (!record) return false;
  ++counters_.acquires;
  // The hold is taken before the wait, so a release by another thread meanwhile cannot bring the
  // count to 0 and queue the record for unloading.
  ++record->holds;
  if (record->inUnheld) {
    unheld_.erase(record->unheldPos);
    record->inUnheld = false;
  }
  // Another thread may be loading or unloading it: wait for a settled state.
  while (record->state == Record::State::Loading || record->state == Record::State::Unloading) {
    changed_.wait(lock);
    record = find(resource);
    if (!record) return false;
  }
  record->lastUseStamp.store(currentStamp.load());
  if (record->state == Record::State::Loaded) return true;

  // Set before the lock is dropped: later callers see Loading and wait instead of starting a
  // second load.
  record->state = Record::State::Loading;
  void* userData = record->userData;
  lock.unlock();
  const int64_t bytes = std::max<int64_t>(resource->load(this, threadIndex, userData), 0);
  lock.lock();
  record = find(resource);
  if (!record) return false;  // unregistered from inside its own load
  record->bytes = bytes;
  record->state = Record::State::Loaded;
  record->entryState.store(1);
  counters_.loadedBytes += bytes;
  ++counters_.loads;
  changed_.notify_all();
  // The new resource is held and therefore not in unheld_, so this can unload others but not the
  // one just loaded.
  evictOverBudget(lock, threadIndex);
  return true;
}

void ResourceManager::release(int32_t threadIndex, KUtils::Resource* resource, int32_t) {
  std::unique_lock lock(mutex_);
  Record* record = find(resource);
  if (!record || record->holds <= 0) return;
  ++counters_.releases;
  if (--record->holds == 0 && record->state == Record::State::Loaded) {
    // Appending at the end on the last release leaves the least recently used record at the front.
    record->unheldPos = unheld_.insert(unheld_.end(), record);
    record->inUnheld = true;
    evictOverBudget(lock, threadIndex);
  }
}

// The record must be in unheld_, which implies that it is loaded and has no holds, and the lock
// must be held on entry; it is held again on return.
int64_t ResourceManager::unloadRecord(Record* record, std::unique_lock<std::mutex>& lock, int32_t threadIndex) {
  unheld_.erase(record->unheldPos);
  record->inUnheld = false;
  record->state = Record::State::Unloading;
  KUtils::Resource* resource = record->resource;
  void* userData = record->userData;
  lock.unlock();
  resource->unload(this, threadIndex, userData);
  lock.lock();
  // Unregistration waits for the unload, so the record is still there.
  record = find(resource);
  // The accounts use the bytes recorded at load time, not the answer of unload, so the total
  // returns exactly to where it was.
  const int64_t freed = record->bytes;
  counters_.loadedBytes -= freed;
  ++counters_.unloads;
  record->bytes = 0;
  record->entryState.store(0);
  record->state = Record::State::Unloaded;
  // A thread that asked for it while it was going away loads it again.
  changed_.notify_all();
  return freed;
}

// The total and the front are read anew in each round, because unloadRecord drops the lock. With a
// budget of 250 and three loaded blocks of 100, one unload brings 300 down to 200 and the loop
// ends.
void ResourceManager::evictOverBudget(std::unique_lock<std::mutex>& lock, int32_t threadIndex) {
  while (counters_.loadedBytes > budget_ && !unheld_.empty()) unloadRecord(unheld_.front(), lock, threadIndex);
}

void ResourceManager::beginAccess(int32_t) { currentStamp.fetch_add(1); }
// The stamp of a lookup lasts until the next one begins.
void ResourceManager::endAccess(int32_t) {}

void ResourceManager::beginGroup(int32_t, int32_t, int32_t) {
  std::lock_guard lock(mutex_);
  ++openGroups_;
}

void ResourceManager::endGroup(int32_t) {
  std::lock_guard lock(mutex_);
  if (openGroups_ > 0) --openGroups_;
}

void ResourceManager::setBudget(int64_t budgetBytes) {
  std::unique_lock lock(mutex_);
  budget_ = budgetBytes;
  evictOverBudget(lock, -1);
}

int64_t ResourceManager::trim() {
  std::unique_lock lock(mutex_);
  int64_t freed = 0;
  while (!unheld_.empty()) freed += unloadRecord(unheld_.front(), lock, -1);
  return freed;
}

ResourceManager::Counters ResourceManager::counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

int32_t ResourceManager::openGroups() const {
  std::lock_guard lock(mutex_);
  return openGroups_;
}

}  // namespace kelo
