/*
 * Counts the uses submitted work holds on device children and puts off their destruction until the
 * last one ends. A process-wide table maps serials to live objects, and its one mutex also guards
 * every object's uses_, settledUses_ and released_. An object leaves the table, under that lock,
 * when its last reference is gone and no use remains, whichever comes last. Only then, with the
 * lock released, is it destroyed.
 */
#include "device/tracked_object.h"

#include <array>
#include <memory>
#include <vector>

#include "device/device.h"

namespace gpu {
namespace {

// Serial to object for every live device child of the process, so commands
// of one device may name objects shared from another. Serials are handed
// out in order, so the table is a run of pages of consecutive serials: no
// allocation per object, and a page goes once its last object has. Every
// member is guarded by `mutex`.
class ObjectTable {
 public:
  std::mutex mutex;

  // Serial 5000 goes to page 1 (5000 >> 12), slot 904 (5000 - 4096). Serials start at 1, so 0
  // never names an object.
  UINT64 add(TrackedObject* object) {
    const UINT64 serial = nextSerial_++;
    const auto index = static_cast<size_t>(serial >> kPageBits);
    if (index >= pages_.size()) pages_.resize(index + 1);
    if (!pages_[index]) pages_[index] = std::make_unique<Page>();
    pages_[index]->objects[serial & kSlotMask] = object;
    ++pages_[index]->live;
    return serial;
  }

  // Null for a serial not yet handed out, an emptied slot or a page that has gone. An object
  // released but still in use is found, so acquire() has to check released_ itself.
  TrackedObject* find(UINT64 serial) const {
    const auto index = static_cast<size_t>(serial >> kPageBits);
    return index < pages_.size() && pages_[index] ? pages_[index]->objects[serial & kSlotMask] : nullptr;
  }

  // `serial` must still be in the table, as its page is dereferenced unchecked.
  void erase(UINT64 serial) {
    const auto index = static_cast<size_t>(serial >> kPageBits);
    Page& page = *pages_[index];
    page.objects[serial & kSlotMask] = nullptr;
    // The page still handing out serials stays.
    if (--page.live == 0 && (nextSerial_ >> kPageBits) > index) pages_[index].reset();
  }

 private:
  static constexpr UINT64 kPageBits = 12;
  static constexpr UINT64 kSlotMask = (UINT64{1} << kPageBits) - 1;
  struct Page {
    std::array<TrackedObject*, size_t{1} << kPageBits> objects{};
    size_t live = 0;
  };
  // By serial >> kPageBits; null where every object of the page has gone.
  std::vector<std::unique_ptr<Page>> pages_;
  UINT64 nextSerial_ = 1;
};

ObjectTable& table() {
  static ObjectTable instance;
  return instance;
}

const char* kindName(testing::ObjectKind kind) {
  switch (kind) {
    case testing::ObjectKind::Heap: return "heap";
    case testing::ObjectKind::Resource: return "resource";
    case testing::ObjectKind::DescriptorHeap: return "descriptor heap";
    case testing::ObjectKind::QueryHeap: return "query heap";
    case testing::ObjectKind::CommandAllocator: return "command allocator";
    case testing::ObjectKind::CommandList: return "command list";
    case testing::ObjectKind::CommandQueue: return "command queue";
    case testing::ObjectKind::Fence: return "fence";
    case testing::ObjectKind::RootSignature: return "root signature";
    case testing::ObjectKind::PipelineState: return "pipeline state";
    case testing::ObjectKind::StateObject: return "state object";
    case testing::ObjectKind::Count: break;
  }
  return "object";
}

UINT64 registerObject(TrackedObject* object) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  return t.add(object);
}

}  // namespace

TrackedObject::TrackedObject(Device& owner, testing::ObjectKind kind, UINT64 hostBytes)
    : owner_(&owner), kind_(kind), serial_(registerObject(this)), hostBytes_(hostBytes) {
  owner_->objectCreated(kind_, hostBytes_);
}

TrackedObject::~TrackedObject() { owner_->objectDestroyed(kind_, hostBytes_); }

std::string TrackedObject::name() const {
  const auto shared = sharedName();
  return shared ? std::string(shared.get()) : std::string();
}

// Only the pointer is copied under the lock. setName() swaps in a new text and never edits the old
// one, so holders can read theirs without locking.
std::shared_ptr<const char[]> TrackedObject::sharedName() const {
  std::lock_guard lock(nameMutex_);
  return name_;
}

void TrackedObject::setName(const wchar_t* name) {
  auto named = narrowShared(name);
  std::lock_guard lock(nameMutex_);
  name_ = std::move(named);
}

std::string TrackedObject::label() const {
  const auto shared = sharedName();
  return label(shared.get(), kind_);
}

// An empty name counts as none: a fence named "" gives "unnamed fence", one named "Frame" gives
// "'Frame'".
std::string TrackedObject::label(const char* name, testing::ObjectKind kind) {
  return !name || !*name ? std::string("unnamed ") + kindName(kind) : "'" + std::string(name) + "'";
}

TrackedObject* TrackedObject::acquire(UINT64 serial) {
  HeldObject held{serial, nullptr};
  return acquire(std::span(&held, 1)) == 1 ? held.object : nullptr;
}

// Entries before the returned index hold a use that the caller must end; the rest are unchanged.
// Lookup and count share one hold of the lock with lastReferenceGone(), so an object cannot go
// between the two.
size_t TrackedObject::acquire(std::span<HeldObject> objects) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  for (size_t i = 0; i < objects.size(); ++i) {
    TrackedObject* object = t.find(objects[i].serial);
    if (!object || object->released_) return i;
    ++object->uses_;
    objects[i].object = object;
  }
  return objects.size();
}

void TrackedObject::addUse() {
  std::lock_guard lock(table().mutex);
  ++uses_;
}

// uses_ stays as it is; the matching endUse() or endUses() must be told the use was settled, so
// that both counts go down.
void TrackedObject::settleUse() {
  std::lock_guard lock(table().mutex);
  ++settledUses_;
}

void TrackedObject::endUse(bool settled) {
  const HeldObject held{serial_, this};
  endUses({&held, 1}, settled ? this : nullptr);
}

void TrackedObject::endUses(std::span<const HeldObject> objects, const TrackedObject* settled) {
  auto& t = table();
  std::vector<TrackedObject*> ended;
  {
    std::lock_guard lock(t.mutex);
    for (const HeldObject& held : objects) {
      TrackedObject& o = *held.object;
      if (&o == settled) --o.settledUses_;
      // An object the application still references merely drops to zero uses and lives on.
      if (--o.uses_ > 0 || !o.released_) continue;
      t.erase(o.serial_);
      ended.push_back(&o);
    }
  }
  // Must run without the lock: destroying one object can release another, as a placed resource
  // does its heap, and that enters lastReferenceGone(), which locks the same mutex.
  for (TrackedObject* o : ended) o->destroy();
}

void TrackedObject::lastReferenceGone() {
  auto& t = table();
  bool deferred = false;
  bool busy = false;
  {
    std::lock_guard lock(t.mutex);
    if (uses_ > 0) {
      released_ = true;
      deferred = true;
      // Two uses with one settled is busy; one use, settled, is not, and the release goes
      // unreported. Worked out before the extra use is added, which would otherwise make every
      // release look busy.
      busy = uses_ > settledUses_;
      ++uses_;  // keeps the object for the report below
    } else {
      // Done under the lock, so no acquire() can find the object once it is due to be destroyed.
      t.erase(serial_);
    }
  }
  if (!deferred) {
    destroy();
    return;
  }
  if (busy) {
    owner_->report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageStillInUse,
                   "Release: " + label() + " is still in use by submitted work; it lives until that work ends");
  }
  // If the submitted work ended during the report, this is the last use and destroys the object,
  // so no member may be touched afterwards.
  endUse();
}

}  // namespace gpu
