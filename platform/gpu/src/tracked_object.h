#pragma once
// Lifetime of device children while the GPU uses them. Each child has a
// serial that never repeats; recorded commands name objects by serial, and a
// submission takes a use on each before it runs. When the last COM reference
// goes while uses remain, the device reports "still in use" and the object
// lives on until its last use ends.

#include <atomic>
#include <mutex>
#include <string>

#include "gpu/com.h"
#include "gpu/testing.h"
#include "gpu/wide_text.h"
#include "win32/types.h"

namespace gpu {

class Device;

class TrackedObject {
 public:
  TrackedObject(const TrackedObject&) = delete;
  TrackedObject& operator=(const TrackedObject&) = delete;

  UINT64 serial() const { return serial_; }
  testing::ObjectKind kind() const { return kind_; }
  bool ownedBy(const Device& device) const { return owner_.get() == &device; }
  std::string name() const;
  void setName(const wchar_t* name);
  // "'name'" or "unnamed <kind>", for messages and the journal.
  std::string label() const;

  // A use for the GPU: the object by serial, or null when it is gone or its
  // application references are all released.
  static TrackedObject* acquire(UINT64 serial);
  // Takes a further use on an object already held.
  void addUse();
  // Marks a held use as done as far as the application can see (a fence's
  // signal has been applied): a release then is not "still in use", though
  // the object lives until the use ends.
  void settleUse();
  // `settled`: the use was settled first.
  void endUse(bool settled = false);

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
  std::string name_;
  // Guarded by the process-wide object table's lock.
  int uses_ = 0;
  int settledUses_ = 0;
  bool released_ = false;
};

}  // namespace gpu
