#pragma once
// Allocation-tag names for the renderer core's memory tracker. Each tracked
// thread owns a tag record whose tag-name table the renderer core fills while
// the thread works (it finds the record through the per-thread memory data);
// a tag-data provider gathers those names and hands them to the tracker.

#include <atomic>
#include <cstdint>

#include "kutils/strings/charstring.h"
#include "kutils/containers/hash_map.h"
#include "kutils/system/locks.h"
#include "kutils/storage/memory.h"

namespace KUtils {

// Saves the renderer core's default-allocation state and restores it when the
// scope ends (also when an exception passes), so that tag-table upkeep is not
// charged to the current allocation tag.
class DefaultAllocStateScope {
 public:
  DefaultAllocStateScope() : saved_(Memory::getDefaultAllocState()) {}
  DefaultAllocStateScope(const DefaultAllocStateScope&) = delete;
  DefaultAllocStateScope& operator=(const DefaultAllocStateScope&) = delete;
  ~DefaultAllocStateScope() { Memory::setDefaultAllocState(saved_); }

 private:
  uint32_t saved_;
};

// Allocation tag -> tag name.
class TagNameTable {
 public:
  TagNameTable();
  TagNameTable(const TagNameTable&) = delete;
  TagNameTable& operator=(const TagNameTable&) = delete;
  ~TagNameTable();

  // Finds or inserts the tag and gives it the name (the name is shared).
  void assign(uint64_t tag, const CharString& name);
  // The name of the tag, or null.
  const CharString* find(uint64_t tag) const;
  uint32_t size() const;
  // Assigns every name of this table into the destination; the last
  // assignment wins for a tag present in both.
  void mergeInto(TagNameTable& destination) const;
  // Releases every name and starts again empty.
  void reset();

 private:
  HashMap<uint64_t, CharString> map_;
};

// The record that starts every tracked thread's data: the renderer core's
// per-thread memory data points at it while the thread works.
struct ThreadTagRecord {
  CriticalSection lock{kCriticalSectionSpin};
  TagNameTable names;
  uint64_t tag = 0;
};

class MainThreadTagDataProvider {
 public:
  // Makes the calling thread a tracked thread whose names land in the
  // provider's own record; 0 when it is attached already or the thread
  // already has per-thread memory data.
  virtual int32_t attachMainThread() = 0;
  // 0 when the calling thread is not the attached one.
  virtual int32_t detachMainThread() = 0;

 protected:
  ~MainThreadTagDataProvider() = default;
};

class ThreadTagDataProvider : public MainThreadTagDataProvider {
 public:
  virtual int32_t isAttached() const = 0;
  virtual int32_t isCallingThreadAttached() const = 0;

 protected:
  ~ThreadTagDataProvider() = default;
};

class MemoryTrackerTagDataProvider : public ThreadTagDataProvider {
 public:
  // Gathers the names of the provider's own record and of every live thread
  // into the destination.
  virtual void collectTagNames(TagNameTable& destination) = 0;

 protected:
  ~MemoryTrackerTagDataProvider() = default;
};

// The provider of a pool. `Record` is the pool's thread record: it starts with
// a ThreadTagRecord `tagRecord`, carries an atomic `state` (TerminatedState
// once its thread has ended) and is reference counted (addRef/releaseRef).
// `ThreadList` is the pool's list of record pointers.
template <class Record, int TerminatedState, class ThreadList>
class MemoryTrackedDefaultImpl : public MemoryTrackerTagDataProvider {
 public:
  // Lock order: pool lock, then a thread's record lock, then the provider's
  // (own record's) lock. The links may point at members not yet constructed.
  MemoryTrackedDefaultImpl(ThreadList* threads, CriticalSection* poolLock, MemoryTracker* tracker);
  MemoryTrackedDefaultImpl(const MemoryTrackedDefaultImpl&) = delete;
  MemoryTrackedDefaultImpl& operator=(const MemoryTrackedDefaultImpl&) = delete;
  ~MemoryTrackedDefaultImpl();

  int32_t attachMainThread() override;
  int32_t detachMainThread() override;
  int32_t isAttached() const override;
  int32_t isCallingThreadAttached() const override;
  void collectTagNames(TagNameTable& destination) override;

  // The pool's stop routine: gathers every name and hands them to the tracker.
  void reportToTracker();

 private:
  void gatherOwn();
  // The own record, then every thread that has not terminated.
  void gatherAll();

  ThreadTagRecord own_;
  TagNameTable collected_;
  ThreadList* threads_;
  CriticalSection* poolLock_;
  MemoryTracker* tracker_;
  std::atomic<bool> attached_{false};
};

// The operations are defined out of the class so that a pool can instantiate
// them once, where its thread records are complete.
template <class Record, int TerminatedState, class ThreadList>
MemoryTrackedDefaultImpl<Record, TerminatedState, ThreadList>::MemoryTrackedDefaultImpl(ThreadList* threads, CriticalSection* poolLock, MemoryTracker* tracker)
    : threads_(threads), poolLock_(poolLock), tracker_(tracker) {
  Memory::getCurrentTag(&own_.tag);
  if (tracker_) tracker_->registerTagDataProvider(this);
}

template <class Record, int TerminatedState, class ThreadList>
MemoryTrackedDefaultImpl<Record, TerminatedState, ThreadList>::~MemoryTrackedDefaultImpl() {
  detachMainThread();
  if (tracker_) tracker_->unregisterTagDataProvider(this);
}

template <class Record, int TerminatedState, class ThreadList>
int32_t MemoryTrackedDefaultImpl<Record, TerminatedState, ThreadList>::attachMainThread() {
  if (attached_ || Memory::getThreadData()) return 0;
  if (tracker_) {
    gatherOwn();
    TagNameTable names;
    {
      CriticalSectionGuard pool(*poolLock_);
      CriticalSectionGuard own(own_.lock);
      collected_.mergeInto(names);
    }
    tracker_->receiveTagNames(names);
  }
  {
    CriticalSectionGuard own(own_.lock);
    own_.names.reset();
    own_.tag = 0;
    collected_.reset();
    Memory::getCurrentTag(&own_.tag);
    Memory::threadStart();
  }
  {
    CriticalSectionGuard own(own_.lock);
    Memory::setThreadData(&own_, &own_.tag);
  }
  attached_ = true;
  return 1;
}

template <class Record, int TerminatedState, class ThreadList>
int32_t MemoryTrackedDefaultImpl<Record, TerminatedState, ThreadList>::detachMainThread() {
  if (!isCallingThreadAttached()) return 0;
  CriticalSectionGuard own(own_.lock);
  Memory::setThreadData(nullptr, nullptr);
  Memory::threadEnd();
  attached_ = false;
  return 1;
}

template <class Record, int TerminatedState, class ThreadList>
int32_t MemoryTrackedDefaultImpl<Record, TerminatedState, ThreadList>::isAttached() const {
  return attached_;
}

template <class Record, int TerminatedState, class ThreadList>
int32_t MemoryTrackedDefaultImpl<Record, TerminatedState, ThreadList>::isCallingThreadAttached() const {
  return attached_ && Memory::getThreadData() == &own_;
}

template <class Record, int TerminatedState, class ThreadList>
void MemoryTrackedDefaultImpl<Record, TerminatedState, ThreadList>::collectTagNames(TagNameTable& destination) {
  gatherAll();
  CriticalSectionGuard own(own_.lock);
  collected_.mergeInto(destination);
}

template <class Record, int TerminatedState, class ThreadList>
void MemoryTrackedDefaultImpl<Record, TerminatedState, ThreadList>::reportToTracker() {
  if (!tracker_) return;
  gatherAll();
  CriticalSectionGuard pool(*poolLock_);
  CriticalSectionGuard own(own_.lock);
  tracker_->receiveTagNames(collected_);
}

template <class Record, int TerminatedState, class ThreadList>
void MemoryTrackedDefaultImpl<Record, TerminatedState, ThreadList>::gatherOwn() {
  CriticalSectionGuard own(own_.lock);
  own_.names.mergeInto(collected_);
  own_.names.reset();
}

template <class Record, int TerminatedState, class ThreadList>
void MemoryTrackedDefaultImpl<Record, TerminatedState, ThreadList>::gatherAll() {
  gatherOwn();
  CriticalSectionGuard pool(*poolLock_);
  threads_->forEach([this](Record* record) {
    // A record the pool has let go of leaves an empty slot.
    if (!record) return;
    record->addRef();
    if (record->state.load() != TerminatedState) {
      CriticalSectionGuard thread(record->tagRecord.lock);
      CriticalSectionGuard own(own_.lock);
      record->tagRecord.names.mergeInto(collected_);
      record->tagRecord.names.reset();
    }
    record->releaseRef();
  });
}

}  // namespace KUtils
