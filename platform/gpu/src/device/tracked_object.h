#pragma once
// Lifetime of device children while the GPU uses them. Each child has a
// serial that never repeats; recorded commands name objects by serial, and a
// submission takes a use on each before it runs. When the last COM reference
// goes while uses remain, the device reports "still in use" and the object
// lives on until its last use ends.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "gpu/com.h"
#include "gpu/testing.h"
#include "gpu/wide_text.h"
#include "win32/types.h"

namespace gpu {

class Device;
class TrackedObject;

// An object a submission names, by serial, with the use it holds on it.
struct HeldObject {
  UINT64 serial = 0;
  TrackedObject* object = nullptr;
};

class TrackedObject {
 public:
  TrackedObject(const TrackedObject&) = delete;
  TrackedObject& operator=(const TrackedObject&) = delete;

  UINT64 serial() const { return serial_; }
  testing::ObjectKind kind() const { return kind_; }
  bool ownedBy(const Device& device) const { return owner_.get() == &device; }
  std::string name() const;
  // The name as set now (null-terminated UTF-8, or null for none), shared:
  // it stays as it was when the name changes or the object goes, so a
  // recording keeps it for its messages cheaply. One allocation holds it,
  // as objects are named by the thousand.
  std::shared_ptr<const char[]> sharedName() const;
  void setName(const wchar_t* name);
  // "'name'" or "unnamed <kind>", for messages and the journal.
  std::string label() const;
  static std::string label(const char* name, testing::ObjectKind kind);

  // Marks the object as noted by the recording `recording` (a number that
  // never repeats); false when the last recording to note it was that one.
  bool noteRecording(UINT64 recording) const {
    return lastRecording_.exchange(recording, std::memory_order_relaxed) != recording;
  }

  // A use for the GPU: the object by serial, or null when it is gone or its
  // application references are all released.
  static TrackedObject* acquire(UINT64 serial);
  // Takes a use on the object of every entry's serial in turn, under one
  // hold of the object table's lock, filling in its object; stops at the
  // first that is gone or released and returns how many were taken.
  static size_t acquire(std::span<HeldObject> objects);
  // Takes a further use on an object already held.
  void addUse();
  // Marks a held use as done as far as the application can see (a fence's
  // signal has been applied): a release then is not "still in use", though
  // the object lives until the use ends.
  void settleUse();
  // `settled`: the use was settled first.
  void endUse(bool settled = false);
  // Ends the use each entry holds under one hold of the object table's lock
  // (a submission ends thousands at once); `settled` names the one object,
  // if any, whose use was settled first. Objects whose last use this was
  // are destroyed afterwards, in the entries' order.
  static void endUses(std::span<const HeldObject> objects, const TrackedObject* settled = nullptr);

 protected:
  TrackedObject(Device& owner, testing::ObjectKind kind, UINT64 hostBytes);
  virtual ~TrackedObject();
  // The application released its last reference.
  void lastReferenceGone();
  virtual void destroy() = 0;
  Device& owner() const { return *owner_; }

 private:
  // Children keep their device alive, as on the platform.
  ComPtr<Device> owner_;
  const testing::ObjectKind kind_;
  const UINT64 serial_;
  const UINT64 hostBytes_;
  mutable std::mutex nameMutex_;
  std::shared_ptr<const char[]> name_;
  // A hint only: lists recording at once on other threads may overwrite it,
  // which costs a repeated entry that the list drops when it closes.
  mutable std::atomic<UINT64> lastRecording_{0};
  // Guarded by the process-wide object table's lock.
  int uses_ = 0;
  int settledUses_ = 0;
  bool released_ = false;
};

}  // namespace gpu
