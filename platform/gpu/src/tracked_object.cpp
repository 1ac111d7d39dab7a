/*
 * Keeps device children alive while GPU work uses them, through a process-wide table from serial
 * to object whose one lock also guards the use counts and the released flag. Work takes a use with
 * acquire or addUse and gives it back with endUse or endUses; the application's last release
 * arrives in lastReferenceGone. Whichever comes last destroys the object, which leaves the table
 * under the lock before destroy() runs outside it.
 */
#include "tracked_object.h"

#include <unordered_map>
#include <vector>

#include "device.h"

namespace gpu {
namespace {

// Serial to object for every live device child of the process, so commands
// of one device may name objects shared from another.
struct ObjectTable {
  std::mutex mutex;
  std::unordered_map<UINT64, TrackedObject*> objects;
  // Starts at 1, so serial 0 names no object.
  UINT64 nextSerial = 1;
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
  const UINT64 serial = t.nextSerial++;
  t.objects.emplace(serial, object);
  return serial;
}

}  // namespace

TrackedObject::TrackedObject(Device& owner, testing::ObjectKind kind, UINT64 hostBytes)
    : owner_(&owner), kind_(kind), serial_(registerObject(this)), hostBytes_(hostBytes) {
  owner_->objectCreated(kind_, hostBytes_);
}

TrackedObject::~TrackedObject() { owner_->objectDestroyed(kind_, hostBytes_); }

std::string TrackedObject::name() const {
  const auto shared = sharedName();
  return shared ? *shared : std::string();
}

// Hands out a share of the string, so a reader keeps a valid name while setName puts another in
// its place.
std::shared_ptr<const std::string> TrackedObject::sharedName() const {
  std::lock_guard lock(nameMutex_);
  return name_;
}

void TrackedObject::setName(const wchar_t* name) {
  auto named = std::make_shared<const std::string>(narrow(name));
  std::lock_guard lock(nameMutex_);
  name_ = std::move(named);
}

std::string TrackedObject::label() const {
  const auto shared = sharedName();
  return label(shared.get(), kind_);
}

std::string TrackedObject::label(const std::string* name, testing::ObjectKind kind) {
  return !name || name->empty() ? std::string("unnamed ") + kindName(kind) : "'" + *name + "'";
}

TrackedObject* TrackedObject::acquire(UINT64 serial) {
  HeldObject held{serial, nullptr};
  return acquire(std::span(&held, 1)) == 1 ? held.object : nullptr;
}

// Takes uses in order and stops at the first object that is gone or released. It returns how many
// it took, so 1 when the second of three is gone; those uses stay held and the caller has to end
// them.
size_t TrackedObject::acquire(std::span<HeldObject> objects) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  for (size_t i = 0; i < objects.size(); ++i) {
    const auto it = t.objects.find(objects[i].serial);
    if (it == t.objects.end() || it->second->released_) return i;
    ++it->second->uses_;
    objects[i].object = it->second;
  }
  return objects.size();
}

void TrackedObject::addUse() {
  std::lock_guard lock(table().mutex);
  ++uses_;
}

void TrackedObject::settleUse() {
  std::lock_guard lock(table().mutex);
  ++settledUses_;
}

void TrackedObject::endUse(bool settled) {
  auto& t = table();
  {
    std::lock_guard lock(t.mutex);
    if (settled) --settledUses_;
    // An object that still has uses may be destroyed by another thread once the lock is free, so
    // it is not touched after this return.
    if (--uses_ > 0 || !released_) return;
    t.objects.erase(serial_);
  }
  destroy();
}

void TrackedObject::endUses(std::span<const HeldObject> objects, const TrackedObject* settled) {
  auto& t = table();
  std::vector<TrackedObject*> ended;
  {
    std::lock_guard lock(t.mutex);
    for (const HeldObject& held : objects) {
      TrackedObject& o = *held.object;
      if (&o == settled) --o.settledUses_;
      // An object listed twice gets past this check just at its last use, so it is destroyed once.
      if (--o.uses_ > 0 || !o.released_) continue;
      t.objects.erase(o.serial_);
      ended.push_back(&o);
    }
  }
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
      // Worked out before the extra use is added: 2 uses with 1 settled are busy, 2 with 2 settled
      // are not.
      busy = uses_ > settledUses_;
      ++uses_;  // keeps the object for the report below
    } else {
      t.objects.erase(serial_);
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
  // Gives back the extra use; if the GPU's uses ended during the report, this call destroys the
  // object.
  endUse();
}

}  // namespace gpu
