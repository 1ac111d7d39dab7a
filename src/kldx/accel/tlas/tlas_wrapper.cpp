/*
 * Keeps the CPU-side tables of a top level: structures by id, instance records by index, and the
 * box records and face visibility lists that instances refer to. Structures enter through
 * createBLAS and instances are placed on them; edits of a placed instance end in
 * markInstanceDirty, while a change in the set of instances sets needsRebuild_. Each structure
 * counts the materials its instances use, which feeds the users' counts of the material registry
 * and, in updateBLASMaterialFlags, the requirements put on the structure. Instances, children and
 * side sets hold raw entry pointers, so a release unhooks them before the entry is freed.
 */
#include "tlas_wrapper.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

// Instance records a worker writes or clears at a time when copies come
// and go in bulk.
constexpr size_t kInstanceRecordGrain = 16384;

}  // namespace

// The buffers are sized from the member, as the parameter has been moved from by then; this needs
// `devices_` to be declared before `buffers_`. The thread manager, materials and moving instances
// are plain pointers that this class does not own.
TLASWrapper::TLASWrapper(std::vector<RenderDevice*> devices, KUtils::CharString name,
                         KUtils::ThreadManager* threadManager, MaterialUsers* materials,
                         MovingInstances* movingInstances)
    : devices_(std::move(devices)),
      threadManager_(threadManager),
      materials_(materials),
      movingInstances_(movingInstances),
      buffers_(devices_.size()),
      name_(std::move(name)) {}

TLASWrapper::~TLASWrapper() = default;

// Pointers to structures, instance indices and list handles given out earlier mean nothing after
// this call, since the tables are emptied and the numbering starts again.
void TLASWrapper::clear() {
  for (auto& [id, entry] : registry_) {
    // The user counts live outside this object, so they are given back while the entries that hold
    // the numbers still exist.
    for (const auto& [key, count] : entry->materialUses) changeMaterialUserCount(key, -count);
  }
  instances_.clear();
  boxRecords_.clear();
  registry_.clear();
  sortedEntries_.clear();
  materialChanged_.clear();
  dirtyInstances_.clear();
  meshLights_.clear();
  faceVisibilityLists_.clear();
  nextFaceVisibilityList_ = 0;
  faceVisibilityListsChanged_ = true;
  releaseGPUBuffers();
  // The allocators restart together with the tables they index; a fresh allocator over an old
  // table would hand out slots still in use.
  instanceIds_ = IdAllocator{};
  blasIds_ = IdAllocator{};
  boxRecordIds_ = IdAllocator{};
  liveInstances_ = 0;
  includeExcludeInUse_ = {};
  anyInstanceScaled_ = false;
  hasHair_ = false;
  needsRebuild_ = true;
}

// Each device keeps its element in `buffers_`, only emptied, so indexing by device still holds.
// The instance and structure tables on the CPU are untouched.
void TLASWrapper::releaseGPUBuffers() {
  for (DeviceBuffers& b : buffers_) b = {};
  // The next instance-data copy uploads the lists again.
  faceVisibilityListsChanged_ = true;
  descriptorCounts_ = {};
  instanceDataCount_ = 0;
}

// The id finds the entry and the pointer confirms it: a structure of another top level can carry
// the same id and must not match. The id is read from the structure, so a pointer to a released
// one must not be passed.
TLASBLASEntry* TLASWrapper::findEntry(const BLASWrapper* blas) const {
  if (!blas) return nullptr;
  const auto it = registry_.find(blas->id());
  return it != registry_.end() && it->second->blas.get() == blas ? it->second.get() : nullptr;
}

// An unknown or null parent gives a structure that stands alone. A child is owned by the registry
// like any other; the parent's list only points at it. Entries are held by unique_ptr, so these
// pointers survive a rehash of the registry.
BLASWrapper* TLASWrapper::createBLAS(const KUtils::CharString& name, BLASWrapper* parent) {
  const int32_t id = blasIds_.allocate();
  auto entry = std::make_unique<TLASBLASEntry>();
  entry->blas = std::make_unique<BLASWrapper>(devices_, id, name, sceneScale_, variableTessellation_,
                                              tessellationQuality_);
  if (TLASBLASEntry* parentEntry = findEntry(parent)) {
    entry->parent = parentEntry;
    parentEntry->children.push_back(entry.get());
  }
  BLASWrapper* blas = entry->blas.get();
  registry_[id] = std::move(entry);
  blasSetChanged_ = true;
  return blas;
}

// Clears the record and what it refers to, but not the rest: the caller gives back the material
// use, takes the index out of the entry's runs and decides whether the index may be used again.
void TLASWrapper::dropInstance(int32_t index, TLASInstance& instance) {
  // The record id and the list handle are read here because the reset below wipes them.
  if (instance.boxRecord >= 0) boxRecordIds_.release(instance.boxRecord);
  changeFaceVisibilityListUse(instance.faceVisibility, -1);
  instance = TLASInstance{};
  --liveInstances_;
  needsRebuild_ = true;
  (void)index;
}

// Frees the entry, so the caller's pointer is dead afterwards. Children go first, recursively; a
// caller destroying a child must have taken it out of its parent's list, or be about to clear that
// list.
void TLASWrapper::destroyEntry(TLASBLASEntry* entry) {
  for (TLASBLASEntry* child : entry->children) {
    child->parent = nullptr;
    destroyEntry(child);
  }
  entry->children.clear();
  // The instances go with their structure; their indices stay unused until
  // the table is cleared.
  for (const int32_t index : entry->instances) dropInstance(index, instances_[static_cast<size_t>(index)]);
  entry->instances.clear();
  for (const auto& [key, count] : entry->materialUses) changeMaterialUserCount(key, -count);
  // These two containers are keyed by raw pointers, which would dangle once the registry lets go
  // of the entry.
  materialChanged_.erase(entry);
  meshLights_.erase(entry->blas.get());
  meshLightOffsetsDirty_ = true;
  // The id is copied out first, because erasing the entry destroys the structure that holds it.
  const int32_t id = entry->blas->id();
  registry_.erase(id);
  blasIds_.release(id);
  blasSetChanged_ = true;
}

// A child is refused: it goes with its parent or through releaseChildBLASes. Unknown structures
// are ignored.
void TLASWrapper::releaseBLAS(BLASWrapper* blas) {
  TLASBLASEntry* entry = findEntry(blas);
  if (!entry || entry->parent) return;
  destroyEntry(entry);
}

// Empties a structure down to its entry. Its id, instances and material counts stay, so the same
// pointer can be filled with geometry again.
void TLASWrapper::releaseChildBLASes(BLASWrapper* blas) {
  TLASBLASEntry* entry = findEntry(blas);
  if (!entry) return;
  std::vector<TLASBLASEntry*> children;
  // The list is emptied before the children die, so the parent never points at a freed entry.
  children.swap(entry->children);
  for (TLASBLASEntry* child : children) {
    child->parent = nullptr;
    destroyEntry(child);
  }
  // The cached box included the children and the old geometry; the next query computes it again.
  entry->boundsValid = false;
  entry->bounds = kEmptyBounds;
  entry->blas->clear();
  blasSetChanged_ = true;
  meshLightOffsetsDirty_ = true;
}

BLASWrapper* TLASWrapper::getBLAS(int32_t id) const {
  const auto it = registry_.find(id);
  return it == registry_.end() ? nullptr : it->second->blas.get();
}

std::vector<BLASWrapper*> TLASWrapper::getBLASesOfUpdateMode(int32_t mode) const {
  std::vector<BLASWrapper*> out;
  for (const auto& [id, entry] : registry_) {
    if (entry->blas && entry->blas->updateMode() == mode) out.push_back(entry->blas.get());
  }
  return out;
}

// Appends the direct children and leaves what `out` already holds, which
// numberFaceVisibilityTriangles relies on to keep the structure itself in front.
void TLASWrapper::getChildBLASes(const BLASWrapper* blas, std::vector<BLASWrapper*>& out) const {
  if (const TLASBLASEntry* entry = findEntry(blas)) {
    for (const TLASBLASEntry* child : entry->children) out.push_back(child->blas.get());
  }
}

int32_t TLASWrapper::getBLASInstanceCount(const BLASWrapper* blas) const {
  const TLASBLASEntry* entry = findEntry(blas);
  return entry ? static_cast<int32_t>(entry->instances.size()) : 0;
}

// The visitor must not create or release structures, since the registry is being walked.
void TLASWrapper::visitEntries(const std::function<void(const TLASBLASEntry&)>& visit) const {
  for (const auto& [id, entry] : registry_) visit(*entry);
}

// The box spans the structure and its direct children, in the structure's own space. Once computed
// it is returned as it is until `boundsValid` is reset, so whatever changes the geometry must
// reset it.
Bounds6 TLASWrapper::getBLASBounds(const BLASWrapper* blas) const {
  const TLASBLASEntry* entry = findEntry(blas);
  if (!entry) return kEmptyBounds;
  if (!entry->boundsValid) {
    Bounds6 b = kEmptyBounds;
    auto widen = [&b](const BLASWrapper& part) {
      // A part without geometry adds nothing; if no part has any, the empty box is cached and
      // returned.
      if (part.geometryCount() == 0) return;
      const auto [lo, hi] = part.computeBounds();
      const float values[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
      for (size_t a = 0; a < 3; ++a) {
        b[a] = std::min(b[a], values[a]);
        b[a + 3] = std::max(b[a + 3], values[a + 3]);
      }
    };
    widen(*entry->blas);
    for (const TLASBLASEntry* child : entry->children) widen(*child->blas);
    entry->bounds = b;
    entry->boundsValid = true;
  }
  return entry->bounds;
}

// Three instances and two external uses count as 5. Uses held from outside do not show in
// getBLASInstanceCount.
int32_t TLASWrapper::getBLASUseCount(const BLASWrapper* blas) const {
  const TLASBLASEntry* entry = findEntry(blas);
  return entry ? static_cast<int32_t>(entry->instances.size()) + entry->externalUses : 0;
}

void TLASWrapper::changeBLASUseCount(const BLASWrapper* blas, int32_t delta) {
  if (TLASBLASEntry* entry = findEntry(blas)) entry->externalUses += delta;
}

// The local box is paired with the world transform that takes the instance's box record into
// account. On false neither output is written.
bool TLASWrapper::instanceBounds(int32_t index, BoundingBox& localBounds, KUtils::Transform& world) const {
  const TLASInstance* instance = getInstance(index);
  if (!instance) return false;
  const Bounds6 b = getBLASBounds(instance->entry->blas.get());
  localBounds.min = {b[0], b[1], b[2]};
  localBounds.max = {b[3], b[4], b[5]};
  world = instance->getWorldTransform(boxOf(*instance));
  return true;
}

// Takes up the addresses of the structure's parts after they were built again, without a rebuild
// of the top level where that suffices.
void TLASWrapper::refreshBLASAddresses(const BLASWrapper* blas) {
  TLASBLASEntry* entry = findEntry(blas);
  if (!entry) return;
  const size_t parts = entry->builtParts.size();
  // `builtParts` holds only parts that were built on every GPU at the last rebuild. Fewer than the
  // structure plus its children means that a part was left out or the children changed, and then
  // the stored layout cannot be patched.
  if (parts != entry->children.size() + 1) {
    blasSetChanged_ = true;
    return;
  }
  for (size_t j = 0; j < parts; ++j) {
    for (size_t g = 0; g < devices_.size(); ++g) {
      const uint64_t address = partAddress(*entry->builtParts[j]->blas, g);
      if (!address) blasSetChanged_ = true;
      // Addresses lie GPU by GPU: with 3 parts, part 1 on GPU 1 is at 1 + 1 × 3 = 4. A zero
      // address is stored too, but also flags the set of structures as changed.
      entry->partAddresses[j + g * parts] = address;
    }
  }
  if (needsRebuild()) return;
  for (const int32_t index : entry->instances) markInstanceDirty(index, InstanceDirty::Addresses);
}

// The common gate for instance indices: null for an index out of range and for a slot whose
// instance is gone. The pointer holds only until `instances_` grows, so it must not be kept across
// the placing of another instance.
TLASInstance* TLASWrapper::liveInstance(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= instances_.size()) return nullptr;
  TLASInstance& instance = instances_[static_cast<size_t>(index)];
  return instance.entry ? &instance : nullptr;
}

const TLASInstance* TLASWrapper::getInstance(int32_t index) const {
  return const_cast<TLASWrapper*>(this)->liveInstance(index);
}

BLASWrapper* TLASWrapper::getInstanceGeometry(int32_t index) const {
  const TLASInstance* instance = getInstance(index);
  return instance ? instance->entry->blas.get() : nullptr;
}

const TLASBoxRecord* TLASWrapper::boxOf(const TLASInstance& instance) const {
  return instance.boxRecord >= 0 ? &boxRecords_[static_cast<size_t>(instance.boxRecord)] : nullptr;
}

// Returns -1 for a null or unknown structure, for a child, and when the instance ids run out. The
// material use is counted here and not in placeInstance, so that a refused instance leaves no
// count behind.
int32_t TLASWrapper::addInstance(BLASWrapper* blas, const KUtils::Transform* transform, uint32_t flags,
                                 const InstanceAttributes* attributes, const TLASBoxRecord* boxRecord,
                                 uint64_t faceVisibilityList) {
  updateBLASDisplacementScale(blas, nullptr, transform, attributes);
  // A fast-morph mesh changes its vertices every frame: its structure is
  // built refittable (and then kept uncompacted).
  if (blas && attributes && (attributes->flags & InstanceAttributes::FastMorph) && blas->updateMode() == 0) {
    blas->setUpdateMode(1);
  }
  TLASBLASEntry* entry = findEntry(blas);
  if (!entry || entry->parent) return -1;
  const int32_t index = placeInstance(*entry, transform, flags, attributes, boxRecord, faceVisibilityList);
  if (index >= 0) addMaterialUse(*entry, flags);
  return index;
}

// Appends one index per copy to `out`, with -1 for each copy that got no place, so that results
// stay parallel to `copies`. Everything shared is changed on the calling thread; the workers only
// fill in records.
void TLASWrapper::addInstances(BLASWrapper* blas, uint32_t flags, const InstanceAttributes& attributes,
                               std::span<const InstanceCopy> copies, std::vector<int32_t>& out) {
  TLASBLASEntry* entry = findEntry(blas);
  if (!entry || entry->parent) {
    // A refused structure still yields an entry per copy, which keeps the caller's positions
    // right.
    out.insert(out.end(), copies.size(), -1);
    return;
  }
  // Only automatically tessellated structures take a scale from their
  // instances: the last copy's, as one at a time would leave it.
  if (blas->displacement().subdivisionMode < 0) {
    for (const InstanceCopy& copy : copies) updateBLASDisplacementScale(blas, nullptr, &copy.transform, &attributes);
  }
  if (attributes.flags & InstanceAttributes::FastMorph && blas->updateMode() == 0) blas->setUpdateMode(1);
  // The slots are taken in order, as one copy at a time would take them;
  // the records, alike but for transform, instancer id, handle and list,
  // are then written on the workers from one described for all.
  const size_t first = out.size();
  out.resize(first + copies.size(), -1);
  int32_t placed = 0;
  bool anyListed = false;
  // The highest index taken lets the table grow once, after the loop. No reference into
  // `instances_` may be held before that resize.
  int32_t highest = -1;
  for (size_t k = 0; k < copies.size(); ++k) {
    const int32_t index = takeInstanceId();
    if (index < 0) continue;
    highest = std::max(highest, index);
    out[first + k] = index;
    entry->instances.insert(index);
    ++placed;
    if (copies[k].faceVisibilityList != kNoFaceVisibilityList) {
      anyListed = true;
      changeFaceVisibilityListUse(copies[k].faceVisibilityList, 1);
    }
  }
  // If no copy got an id, `highest` is still -1 and the wanted size is 0, so nothing happens. With
  // a highest index of 9 the table ends up with at least 10 slots.
  if (static_cast<size_t>(highest + 1) > instances_.size()) instances_.resize(static_cast<size_t>(highest) + 1);
  const bool ownHandles = (attributes.flags & InstanceAttributes::HasHandle) == 0;
  // Two ready-made records, without and with a face visibility list. The list changes hit flags
  // and possibly the mask, but which list it is does not, so handle 0 merely stands for having
  // one; the real handle is written per copy.
  const std::array<TLASInstance, 2> described{describeInstance(*entry, flags, &attributes, kNoFaceVisibilityList),
                                              describeInstance(*entry, flags, &attributes, 0)};
  const int32_t* indices = out.data() + first;
  // The ids taken above are distinct, so no two workers write the same record and no lock is
  // needed.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, copies.size(), kInstanceRecordGrain),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t k = r.begin(); k < r.end(); ++k) {
                        if (indices[k] < 0) continue;
                        const InstanceCopy& copy = copies[k];
                        const bool listed = copy.faceVisibilityList != kNoFaceVisibilityList;
                        TLASInstance& instance = instances_[static_cast<size_t>(indices[k])];
                        instance = described[listed ? 1 : 0];
                        instance.transform = copy.transform;
                        if (attributes.flags & InstanceAttributes::HasInstancerId) instance.instancerId = copy.instancerId;
                        // Without a handle from the attributes an instance's handle is its own
                        // index, as in placeInstance.
                        if (ownHandles) instance.handle = indices[k];
                        instance.faceVisibility = copy.faceVisibilityList;
                      }
                    });
  // The numbering belongs to the structure and not to the instance, so one pass serves all copies.
  if (anyListed) numberFaceVisibilityTriangles(*entry);
  liveInstances_ += placed;
  needsRebuild_ = needsRebuild_ || placed > 0;
  addMaterialUse(*entry, flags, placed);
}

// An index beyond the limit goes straight back to the allocator, so a refusal uses nothing up and
// a later release makes room again.
int32_t TLASWrapper::takeInstanceId() {
  const int32_t index = instanceIds_.allocate();
  if (index > kMaximumInstanceIndex) {
    instanceIds_.release(index);
    logWarning("WARNING: TLAS \"%s\" refuses instance %d: instance ids have 24 bits", name_.ptr(), index);
    return -1;
  }
  return index;
}

// Fills in all that does not depend on the slot. Transform, box record and, without HasHandle, the
// handle are left for the caller. It changes no counts, so it can describe a record that is copied
// many times.
TLASInstance TLASWrapper::describeInstance(TLASBLASEntry& entry, uint32_t flags, const InstanceAttributes* attributes,
                                           uint64_t faceVisibilityList) const {
  TLASInstance instance;
  instance.entry = &entry;
  instance.flags = flags;
  if (attributes) {
    const InstanceAttributes& a = *attributes;
    auto has = [&a](uint32_t bit) { return (a.flags & bit) != 0; };
    if (has(InstanceAttributes::HasObjectId)) instance.objectId = a.objectId;
    if (has(InstanceAttributes::HasHandle)) instance.handle = a.handle;
    if (has(InstanceAttributes::HasNameId)) instance.nameId = a.nameId;
    if (has(InstanceAttributes::HasSceneNameHash)) instance.sceneNameHash = a.sceneNameHash;
    if (has(InstanceAttributes::HasInstancerId)) instance.instancerId = a.instancerId;
    if (has(InstanceAttributes::HasColour)) std::copy(a.colour, a.colour + 3, instance.colour);
    if (has(InstanceAttributes::HasUVOffset)) std::copy(a.uvOffset, a.uvOffset + 2, instance.uvOffset);
    if (has(InstanceAttributes::HasThumbnailTarget)) instance.thumbnailTarget = a.thumbnailTarget;
    const float uvw[2] = {has(InstanceAttributes::HasUVWScale) ? a.uvwScale[0] : 1.0f,
                          has(InstanceAttributes::HasUVWScale) ? a.uvwScale[1] : 1.0f};
    const float uvw0[2] = {has(InstanceAttributes::HasUVWScale0) ? a.uvwScale0[0] : 1.0f,
                           has(InstanceAttributes::HasUVWScale0) ? a.uvwScale0[1] : 1.0f};
    // The first pair combines both scales, the second holds the common one alone: uvwScale 2 with
    // uvwScale0 3 gives 6 and 2 on that axis. A scale not supplied counts as 1.
    instance.uvFactors[0] = uvw0[0] * uvw[0];
    instance.uvFactors[1] = uvw0[1] * uvw[1];
    instance.uvFactors[2] = uvw[0];
    instance.uvFactors[3] = uvw[1];
    // The comparison is negated so that a NaN factor counts as scaled.
    instance.scaled = std::any_of(std::begin(instance.uvFactors), std::end(instance.uvFactors),
                                  [](float f) { return !(std::fabs(f - 1.0f) <= 1e-6f); });
  }
  instance.faceVisibility = faceVisibilityList;
  instance.applyMaterialFlags(materials_);
  // Any-hit shaders hide the listed faces, culling or not.
  if (instance.hasFaceVisibility()) instance.hitFlags = kHitForceNonOpaque;
  // Worked out last, once the list, flags and material flags are in the record.
  instance.effectiveMask = instance.computeEffectiveMask();
  return instance;
}

void TLASWrapper::numberFaceVisibilityTriangles(TLASBLASEntry& entry) {
  // Any-hit shaders find a triangle's entry in a face visibility list
  // through the number its geometry's constants give its first triangle,
  // counted over the structure and its children.
  std::vector<BLASWrapper*> parts{entry.blas.get()};
  getChildBLASes(entry.blas.get(), parts);
  int32_t next = 0;
  // Each part starts where the one before ended: if the structure has 10 triangles, its first
  // child starts at 10.
  for (BLASWrapper* part : parts) next = part->numberTriangles(next);
}

// Puts one instance in a slot and ties it to its entry. The entry must be no child, which both
// callers of the placing path check beforehand.
int32_t TLASWrapper::placeInstance(TLASBLASEntry& entry, const KUtils::Transform* transform, uint32_t flags,
                                   const InstanceAttributes* attributes, const TLASBoxRecord* boxRecord,
                                   uint64_t faceVisibilityList) {
  const int32_t index = takeInstanceId();
  if (index < 0) return -1;
  // Growing can move the whole table, so the reference is taken only afterwards.
  if (static_cast<size_t>(index) >= instances_.size()) instances_.resize(static_cast<size_t>(index) + 1);
  TLASInstance& instance = instances_[static_cast<size_t>(index)];
  instance = describeInstance(entry, flags, attributes, faceVisibilityList);
  if (!attributes || (attributes->flags & InstanceAttributes::HasHandle) == 0) instance.handle = index;
  if (boxRecord) {
    instance.boxRecord = boxRecordIds_.allocate();
    if (static_cast<size_t>(instance.boxRecord) >= boxRecords_.size()) {
      boxRecords_.resize(static_cast<size_t>(instance.boxRecord) + 1);
    }
    boxRecords_[static_cast<size_t>(instance.boxRecord)] = *boxRecord;
  }
  // Ids come back lowest first after a release: copies placed together
  // make one run.
  entry.instances.insert(index);
  // Without a transform the record keeps the one TLASInstance starts with.
  if (transform) instance.transform = *transform;
  if (instance.hasFaceVisibility()) numberFaceVisibilityTriangles(entry);
  // The use is counted only once the instance has its slot, so a refused id does not keep the list
  // alive.
  if (faceVisibilityList != kNoFaceVisibilityList) changeFaceVisibilityListUse(faceVisibilityList, 1);
  ++liveInstances_;
  needsRebuild_ = true;
  return index;
}

// The copy takes over structure, transform, flags, mask and face visibility list. With no
// attributes passed, object id, name, colour and UV factors start at their defaults and the handle
// is the new index.
int32_t TLASWrapper::cloneInstance(int32_t index) {
  const TLASInstance* source = liveInstance(index);
  if (!source) return -1;
  // Copied by value, because placing the clone may grow `instances_` and move the source record.
  const TLASInstance copy = *source;
  const int32_t clone = addInstance(copy.entry->blas.get(), &copy.transform, copy.flags, nullptr,
                                    copy.boxRecord >= 0 ? &boxRecords_[static_cast<size_t>(copy.boxRecord)] : nullptr,
                                    copy.faceVisibility);
  if (clone < 0) return -1;
  TLASInstance& made = instances_[static_cast<size_t>(clone)];
  // Bit 0x40 is not inherited. The mask was set by hand after placement, so the effective mask has
  // to follow.
  made.mask = copy.mask & ~0x40u;
  made.effectiveMask = made.computeEffectiveMask();
  return clone;
}

// Returns the structure the instance stood on, or null if there was no such instance. The
// structure stays registered even if this was its last instance.
BLASWrapper* TLASWrapper::removeInstance(int32_t index) {
  TLASInstance* instance = liveInstance(index);
  if (!instance) return nullptr;
  TLASBLASEntry* entry = instance->entry;
  // Must come before dropInstance, which wipes the flags that say which material to give back.
  releaseMaterialUse(*entry, instance->flags);
  entry->instances.erase(index);
  dropInstance(index, *instance);
  // Released once the record is clear: the next allocation may hand out this very index.
  instanceIds_.release(index);
  return entry->blas.get();
}

namespace {

// Takes `removed` out of `runs`, in increasing order, so that whole runs
// (a scatter's copies leave their model all at once) go at once.
void eraseAll(InstanceRuns& runs, std::vector<int32_t>& removed) {
  // An object's instances come back newest first: usually descending.
  if (std::is_sorted(removed.rbegin(), removed.rend())) std::reverse(removed.begin(), removed.end());
  else std::sort(removed.begin(), removed.end());
  // eraseSorted depends on the increasing order made above.
  runs.eraseSorted(removed);
}

}  // namespace

// Does the work of removeInstance for many indices, with bookkeeping done per run and per
// structure. Each structure that lost an instance is returned once, in no particular order. Dead,
// out-of-range and repeated indices are skipped.
std::vector<BLASWrapper*> TLASWrapper::removeInstances(std::span<const int32_t> indices) {
  std::vector<BLASWrapper*> structures;
  // References to the values of an unordered_map survive a rehash, so `removedOfRun` stays good
  // while further structures are added.
  std::unordered_map<TLASBLASEntry*, std::vector<int32_t>> removed;
  std::vector<int32_t>* removedOfRun = nullptr;
  // Runs of one structure and material give their uses back at once.
  TLASBLASEntry* runEntry = nullptr;
  uint32_t runFlags = 0;
  int32_t run = 0;
  const auto endRun = [&] {
    // The count is still 0 at the first call, so the null `runEntry` is not touched.
    if (run > 0) releaseMaterialUse(*runEntry, runFlags, run);
    run = 0;
  };
  for (const int32_t index : indices) {
    TLASInstance* instance = liveInstance(index);
    if (!instance) continue;
    TLASBLASEntry* entry = instance->entry;
    // The fixed bit is compared besides the key, since uses with that bit are not counted and must
    // not share a run with counted ones. Five indices in a row with one structure and material
    // make a single release of 5.
    if (entry != runEntry || materialKey(instance->flags) != materialKey(runFlags) ||
        (instance->flags & kMaterialFixedBit) != (runFlags & kMaterialFixedBit)) {
      endRun();
      runEntry = entry;
      runFlags = instance->flags;
      removedOfRun = &removed[entry];
    }
    ++run;
    removedOfRun->push_back(index);
    // The slot is free from here (a repeated index passes it over); its
    // record is cleared on the workers below.
    if (instance->boxRecord >= 0) boxRecordIds_.release(instance->boxRecord);
    if (instance->hasFaceVisibility()) changeFaceVisibilityListUse(instance->faceVisibility, -1);
    // From here liveInstance returns null for this index, so a repetition cannot release it twice.
    instance->entry = nullptr;
    instanceIds_.release(index);
  }
  // The last run has no successor to end it.
  endRun();
  for (auto& [entry, indicesOfEntry] : removed) {
    const std::vector<int32_t>& cleared = indicesOfEntry;
    // The indices of an entry are distinct, so the workers clear separate records. No id is
    // allocated meanwhile, so none of these slots can have been taken again.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, cleared.size(), kInstanceRecordGrain),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t k = r.begin(); k < r.end(); ++k)
                          instances_[static_cast<size_t>(cleared[k])] = TLASInstance{};
                      });
    liveInstances_ -= static_cast<int32_t>(indicesOfEntry.size());
    needsRebuild_ = true;
    // Reorders the index list, hence only after the workers have finished with it.
    eraseAll(entry->instances, indicesOfEntry);
    structures.push_back(entry->blas.get());
  }
  return structures;
}

// Returns the dirty bits for the caller to pass on, or 0 when nothing changed. A moving slot is
// asked for only on a real change.
uint32_t TLASWrapper::changeTransform(int32_t index, TLASInstance& instance, const KUtils::Transform& transform) {
  const auto* a = reinterpret_cast<const float*>(&instance.transform);
  const auto* b = reinterpret_cast<const float*>(&transform);
  // Compared value by value so that a NaN always counts as a change.
  bool same = true;
  for (size_t i = 0; i < 12; ++i) same = same && a[i] == b[i];
  if (same) return 0;
  instance.transform = transform;
  if (movingInstances_) instance.movingSlot = movingInstances_->movingSlot(index);
  return InstanceDirty::Transform;
}

// Returns dirty bits like changeTransform. With `moveMaterialUses` false the caller has to move
// the counts itself, as replaceInstanceGeometry does when the structure changes as well.
uint32_t TLASWrapper::changeFlags(TLASInstance& instance, uint32_t flags, bool moveMaterialUses) {
  if (flags == instance.flags) return 0;
  // A fixed material stays fixed.
  if ((instance.flags & kMaterialFixedBit) && !(flags & kMaterialFixedBit)) return 0;
  // A change of selection alone does not touch the counts. The new use is added before the old one
  // goes: if both have the same key, the count runs 1, 2, 1 and never reaches zero, which would
  // report a change of materials.
  if (moveMaterialUses && ((flags ^ instance.flags) & ~kSelectedBit)) {
    addMaterialUse(*instance.entry, flags);
    releaseMaterialUse(*instance.entry, instance.flags);
  }
  instance.flags = flags;
  return instance.applyMaterialFlags(materials_) | InstanceDirty::Flags;
}

void TLASWrapper::setInstanceTransform(int32_t index, const KUtils::Transform& transform) {
  if (TLASInstance* instance = liveInstance(index)) markInstanceDirty(index, changeTransform(index, *instance, transform));
}

void TLASWrapper::setInstanceFlags(int32_t index, uint32_t flags) {
  if (TLASInstance* instance = liveInstance(index)) markInstanceDirty(index, changeFlags(*instance, flags, true));
}

// The cut-out state influences the flags derived from the material, so these are worked out again;
// if they come out the same, no bit is set and nothing is marked.
void TLASWrapper::setInstanceShapeCutOut(int32_t index, bool cutOut) {
  TLASInstance* instance = liveInstance(index);
  if (!instance || instance->shapeCutOut == cutOut) return;
  instance->shapeCutOut = cutOut;
  markInstanceDirty(index, instance->applyMaterialFlags(materials_));
}

// Returns the former structure only when the instance really moved to another one. Null covers
// both a failure and a call that kept the structure.
BLASWrapper* TLASWrapper::replaceInstanceGeometry(int32_t index, BLASWrapper* blas, const KUtils::Transform* transform,
                                                  uint32_t flags, bool keepFlags, const TLASBoxRecord* boxRecord) {
  TLASInstance* instance = liveInstance(index);
  if (!blas || !instance) return nullptr;
  BLASWrapper* previous = instance->entry->blas.get();
  const bool sameStructure = blas == previous;
  const uint32_t previousFlags = instance->flags;
  if (!keepFlags) {
    // With `keepFlags` set, the transform and box record passed in are not written to the instance
    // either.
    uint32_t bits = 0;
    if (transform) bits |= changeTransform(index, *instance, *transform);
    // When the structure changes, the material counts are not moved here: the old use belongs to
    // the source entry and the new one to the target.
    bits |= changeFlags(*instance, flags, sameStructure);
    if (instance->boxRecord >= 0 && boxRecord) {
      boxRecords_[static_cast<size_t>(instance->boxRecord)] = *boxRecord;
      bits |= InstanceDirty::BoxRecord;
    }
    markInstanceDirty(index, bits);
  }
  if (sameStructure) {
    updateBLASDisplacementScale(blas, nullptr, transform, nullptr);
    return nullptr;
  }
  // An instance that keeps its transform gives the new structure its own
  // scale: the previous structure's may be another instance's.
  updateBLASDisplacementScale(blas, previous, transform ? transform : &instance->transform, nullptr);
  TLASBLASEntry* target = findEntry(blas);
  if (!target || target->parent) return nullptr;
  TLASBLASEntry* source = instance->entry;
  target->instances.insert(index);
  addMaterialUse(*target, instance->flags);
  // The flags may have been replaced above, so the old use is given back under the flags it was
  // counted with.
  releaseMaterialUse(*source, previousFlags);
  source->instances.erase(index);
  instance->entry = target;
  // The instance keeps its index but refers to another structure, which a rebuild has to take up.
  needsRebuild_ = true;
  return previous;
}

size_t InstanceLookupCache::KeyHash::operator()(const Key& key) const {
  size_t h = std::hash<const BLASWrapper*>{}(key.blas);
  for (const float v : key.transform) {
    // -0 and 0 compare equal, so they hash alike.
    h = h * 31 + std::hash<float>{}(v == 0.0f ? 0.0f : v);
  }
  return h;
}

// Finds an instance of the structure with exactly this transform, or -1. The first look-up scans
// all of the structure's instances into the caller's cache, and later ones cost a hash look-up.
int32_t TLASWrapper::findInstance(InstanceLookupCache& cache, const BLASWrapper* blas,
                                  const KUtils::Transform& transform) const {
  const auto key = [blas](const KUtils::Transform& t) {
    InstanceLookupCache::Key k{blas, {}};
    std::memcpy(k.transform.data(), &t, sizeof k.transform);
    return k;
  };
  static_assert(sizeof(KUtils::Transform) == sizeof(InstanceLookupCache::Key::transform));
  // A structure is scanned once per cache, so instances placed, moved or removed afterwards go
  // unnoticed. The cache should only live while the instances stand still.
  if (cache.scanned.insert(blas).second) {
    if (const TLASBLASEntry* entry = findEntry(blas)) {
      for (const int32_t index : entry->instances) {
        // try_emplace keeps the first entry, so among instances with equal transforms the first in
        // the order of the runs is found.
        cache.instances.try_emplace(key(instances_[static_cast<size_t>(index)].transform), index);
      }
    }
  }
  const auto it = cache.instances.find(key(transform));
  return it == cache.instances.end() ? -1 : it->second;
}

// Acts only on structures with a negative subdivision mode. Object scale comes from the transform;
// texture scale comes from the attributes or, without any, from `other` if that is automatic too.
// What is not supplied keeps its present value.
void TLASWrapper::updateBLASDisplacementScale(BLASWrapper* blas, const BLASWrapper* other,
                                              const KUtils::Transform* transform, const InstanceAttributes* attributes) {
  if (!blas || blas->displacement().subdivisionMode >= 0) return;
  DisplacementBlock block = blas->displacement();
  if (transform) {
    const KUtils::Vector c[3] = {transform->m.c0, transform->m.c1, transform->m.c2};
    // Gram-Schmidt; a vector too short for its own components is degenerate.
    KUtils::Vector e[3];
    bool degenerate = false;
    for (int i = 0; i < 3; ++i) {
      KUtils::Vector v = c[i];
      for (int j = 0; j < i; ++j) v = v - e[j] * dot(c[i], e[j]);
      const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
      const float len = length(v);
      // Written so that zero length and NaN both fail. Dividing by such a length would spoil the
      // scales, so the former object scale is kept instead.
      if (!(len * 1e18f > largest)) {
        degenerate = true;
        break;
      }
      e[i] = v * (1.0f / len);
    }
    if (!degenerate) {
      // Each scale is the column's part along its orthogonal axis, so shear is left out: columns
      // (2,0,0) and (1,3,0) give 2 and 3, not 2 and √10.
      for (int i = 0; i < 3; ++i) block.objectScale[i] = dot(e[i], c[i]);
      // A negative determinant means the transform mirrors; the third scale carries that sign.
      if (KUtils::determinant(transform->m) < 0) block.objectScale[2] = -block.objectScale[2];
    }
  }
  if (attributes) {
    if (attributes->flags & InstanceAttributes::HasUVWScale0) {
      block.textureScale[0] = attributes->uvwScale0[0];
      block.textureScale[1] = attributes->uvwScale0[1];
    }
  } else if (other && other->displacement().subdivisionMode < 0) {
    block.textureScale[0] = other->displacement().textureScale[0];
    block.textureScale[1] = other->displacement().textureScale[1];
  }
  blas->assignMaterial(block, materials_);
}

void TLASWrapper::setThumbnailTargetFlags(uint32_t flags) {
  for (const auto& [id, entry] : registry_) {
    for (const int32_t index : entry->instances) {
      if (instances_[static_cast<size_t>(index)].thumbnailTarget != 0) setInstanceFlags(index, flags);
    }
  }
}

// Sorted by target number. The sort is stable, so equal numbers stay in order of instance index.
std::vector<int32_t> TLASWrapper::getThumbnailTargets() const {
  std::vector<int32_t> out;
  for (size_t i = 0; i < instances_.size(); ++i) {
    if (instances_[i].entry && instances_[i].thumbnailTarget != 0) out.push_back(static_cast<int32_t>(i));
  }
  std::stable_sort(out.begin(), out.end(), [this](int32_t a, int32_t b) {
    return instances_[static_cast<size_t>(a)].thumbnailTarget < instances_[static_cast<size_t>(b)].thumbnailTarget;
  });
  return out;
}

// Returns whether the mask changed. Setting bits that are already set, or clearing absent ones,
// returns false and marks nothing.
bool TLASWrapper::changeInstanceMask(int32_t index, uint8_t maskBits, int mode) {
  TLASInstance* instance = liveInstance(index);
  if (!instance) return false;
  uint32_t bits = maskBits;
  const uint32_t m = instance->mask;
  if (m & kMaskFixedBit) {
    // On an instance with the fixed bit the default mask bits cannot be addressed; a request for
    // nothing else is turned down.
    bits &= ~kDefaultMask;
    if (!bits) return false;
  }
  const uint32_t next = mode == kSetBits ? m | bits : mode == kClearBits ? m & ~bits : bits;
  if (next == m) return false;
  instance->mask = next;
  markInstanceDirty(index, InstanceDirty::Mask);
  return true;
}

// Records an edit for a later partial update. Zero bits are ignored, so callers can pass on the
// result of a change unchecked. While a rebuild is pending nothing is recorded.
void TLASWrapper::markInstanceDirty(int32_t index, uint32_t bits) {
  if (!bits || needsRebuild()) return;
  TLASInstance* instance = liveInstance(index);
  if (!instance) return;
  // An index enters the list only when its first bit is set, so several edits still make one
  // entry; the bits add up.
  if (!instance->dirty) dirtyInstances_.push_back(index);
  instance->dirty |= bits;
}

// Gives the set a free slot and sets that slot's bit on its instances: slot 3 is the value 8.
// Returns -1 for fewer than two instances and when all slots are taken. Dead indices are skipped
// but still count towards the two.
int32_t TLASWrapper::createIncludeExcludeSet(const std::unordered_set<int32_t>& instances) {
  if (instances.size() < 2) return -1;
  const auto free = std::find(includeExcludeInUse_.begin(), includeExcludeInUse_.end(), false);
  if (free == includeExcludeInUse_.end()) {
    logWarning("Couldn't create GPU include/exclude set, maximum of %d include/exclude sets exceeded !",
               kIncludeExcludeSlots);
    return -1;
  }
  *free = true;
  const auto slot = static_cast<int32_t>(free - includeExcludeInUse_.begin());
  for (const int32_t index : instances) {
    if (TLASInstance* instance = liveInstance(index)) {
      instance->includeExclude |= uint64_t{1} << slot;
      markInstanceDirty(index, InstanceDirty::IncludeExclude);
    }
  }
  return slot;
}

// The slot does not remember its members, so the caller must pass the instances it was created
// with. One left out would keep the bit and join the next set that gets the slot.
void TLASWrapper::releaseIncludeExcludeSet(int32_t slot, const std::unordered_set<int32_t>& instances) {
  if (slot < 0 || slot >= kIncludeExcludeSlots || !includeExcludeInUse_[static_cast<size_t>(slot)]) return;
  for (const int32_t index : instances) {
    if (TLASInstance* instance = liveInstance(index)) {
      instance->includeExclude &= ~(uint64_t{1} << slot);
      markInstanceDirty(index, InstanceDirty::IncludeExclude);
    }
  }
  includeExcludeInUse_[static_cast<size_t>(slot)] = false;
}

bool TLASWrapper::getInstanceWorldTransform(int32_t index, KUtils::Transform& out) const {
  const TLASInstance* instance = getInstance(index);
  if (!instance) return false;
  out = instance->getWorldTransform(boxOf(*instance));
  return true;
}

Bounds6 TLASWrapper::getInstanceWorldBounds(int32_t index) {
  const TLASInstance* instance = getInstance(index);
  if (!instance) return kEmptyBounds;
  return transformedBounds(getBLASBounds(instance->entry->blas.get()), instance->transform);
}

Bounds6 transformedBounds(const Bounds6& local, const KUtils::Transform& transform) {
  // Without this test an empty box would turn into a huge one, since its corners at ±1e20 would be
  // spanned like real points.
  if (local[0] > local[3] || local[1] > local[4] || local[2] > local[5]) return kEmptyBounds;
  Bounds6 out = kEmptyBounds;
  for (int corner = 0; corner < 8; ++corner) {
    // Corner 5 (binary 101) is maximum x, minimum y, maximum z. All eight are needed because a
    // rotation can make any of them the outermost.
    const KUtils::Vector p{local[corner & 1 ? 3 : 0], local[corner & 2 ? 4 : 1], local[corner & 4 ? 5 : 2]};
    const KUtils::Vector w = transform.m * p + transform.offset;
    const float values[3] = {w.x, w.y, w.z};
    for (size_t a = 0; a < 3; ++a) {
      // With the running value as first argument, std::min and std::max keep it when the new one
      // is NaN.
      out[a] = std::min(out[a], values[a]);
      out[a + 3] = std::max(out[a + 3], values[a]);
    }
  }
  return out;
}

Bounds6 TLASWrapper::getInstanceLocalBounds(int32_t index) {
  const TLASInstance* instance = getInstance(index);
  return instance ? getBLASBounds(instance->entry->blas.get()) : kEmptyBounds;
}

// A missing instance gives factors of 1 and false, so `out` is filled in either case.
bool TLASWrapper::getInstanceUVFactors(int32_t index, float (&out)[4]) const {
  const TLASInstance* instance = getInstance(index);
  if (!instance) {
    std::fill(std::begin(out), std::end(out), 1.0f);
    return false;
  }
  std::copy(std::begin(instance->uvFactors), std::end(instance->uvFactors), out);
  return instance->scaled;
}

// Adjusts the registry's count for a material; without a registry or a counter for the key it does
// nothing. Going from 1 to 2 users is not reported, but 0 to 1 and 1 to 0 are.
void TLASWrapper::changeMaterialUserCount(int32_t key, int32_t delta) {
  if (!materials_ || !delta) return;
  int32_t* count = materials_->userCount(key);
  if (!count) return;
  const int32_t before = *count;
  *count += delta;
  // The registry's set of used materials changed when a count left or
  // reached zero.
  if (before <= 0 || *count <= 0) materials_->setMaterialsChanged();
}

// Counts uses per structure and passes them on to the registry. Materials with the fixed bit are
// not counted, here or in releaseMaterialUse, so the two stay in balance.
void TLASWrapper::addMaterialUse(TLASBLASEntry& entry, uint32_t flags, int32_t count) {
  if ((flags & kMaterialFixedBit) || count <= 0) return;
  const int32_t key = materialKey(flags);
  int32_t& uses = entry.materialUses[key];
  // Only the first use of a key changes the structure's set of materials, and with it the merged
  // requirements.
  if (uses == 0) materialChanged_.insert(&entry);
  uses += count;
  changeMaterialUserCount(key, count);
}

void TLASWrapper::releaseMaterialUse(TLASBLASEntry& entry, uint32_t flags, int32_t count) {
  if ((flags & kMaterialFixedBit) || count <= 0) return;
  const int32_t key = materialKey(flags);
  const auto it = entry.materialUses.find(key);
  if (it == entry.materialUses.end()) return;
  // Never more than the entry counted.
  count = std::min(count, it->second);
  if ((it->second -= count) == 0) {
    entry.materialUses.erase(it);
    materialChanged_.insert(&entry);
  }
  // Uses the clamped count, so the registry loses no more than this entry had added to it.
  changeMaterialUserCount(key, -count);
}

// A structure is queued if one of its counted materials is among the keys. Its instances are
// marked individually, and only if their own material is.
void TLASWrapper::onMaterialsChanged(const std::unordered_set<int32_t>& keys) {
  if (keys.empty()) return;
  for (auto& [id, entry] : registry_) {
    const bool uses = std::any_of(entry->materialUses.begin(), entry->materialUses.end(),
                                  [&keys](const auto& use) { return keys.contains(use.first); });
    if (!uses) continue;
    materialChanged_.insert(entry.get());
    for (const int32_t index : entry->instances) {
      TLASInstance& instance = instances_[static_cast<size_t>(index)];
      // With neither bit set the instance is skipped, whatever number materialKey yields for its
      // flags.
      if (!(instance.flags & (kAddedMaterialBit | kSceneMaterialBit)) || !keys.contains(materialKey(instance.flags))) {
        continue;
      }
      markInstanceDirty(index, instance.applyMaterialFlags(materials_));
    }
  }
}

// Merges the requirements of all materials in use for each queued structure and applies them.
// Returns true if at least one structure had its buffers updated.
bool TLASWrapper::updateBLASMaterialFlags() {
  if (materialChanged_.empty()) return false;
  bool repacked = false;
  // Barriers are gathered per device over all structures and issued in one call each, instead of
  // one call per structure.
  std::vector<std::vector<D3D12_RESOURCE_BARRIER>> barriers(devices_.size());
  for (TLASBLASEntry* entry : materialChanged_) {
    MaterialRequirementBlock requirements;
    for (const auto& [key, count] : entry->materialUses) {
      if (materials_) requirements.merge(materials_->requirementsOf(key), true);
    }
    if (materials_ && materials_->anyEntryFlagged()) requirements.flags |= kRequirementEdges;
    if (entry->blas->applyMaterialRequirements(requirements)) {
      entry->blas->updateMergedBuffers(barriers);
      repacked = true;
    }
  }
  materialChanged_.clear();
  for (size_t g = 0; g < devices_.size(); ++g) {
    if (barriers[g].empty()) continue;
    devices_[g]->directWrapper->list()->ResourceBarrier(static_cast<UINT>(barriers[g].size()), barriers[g].data());
  }
  return repacked;
}

// The list starts with no uses and is dropped when its count returns to zero, so one that is never
// given to an instance stays until clear(). Handles are counted up from 0, which makes 0 a valid
// handle.
uint64_t TLASWrapper::addFaceVisibilityList(std::shared_ptr<const std::vector<int32_t>> list) {
  if (!list || list->empty()) return kNoFaceVisibilityList;
  const uint64_t handle = nextFaceVisibilityList_++;
  faceVisibilityLists_[handle] = {std::move(list), 0, -1};
  faceVisibilityListsChanged_ = true;
  return handle;
}

// Unknown handles, among them kNoFaceVisibilityList, are ignored, so callers need not check
// whether an instance has a list.
void TLASWrapper::changeFaceVisibilityListUse(uint64_t handle, int32_t delta) {
  const auto it = faceVisibilityLists_.find(handle);
  if (it == faceVisibilityLists_.end()) return;
  it->second.uses += delta;
  if (it->second.uses != 0) return;
  faceVisibilityLists_.erase(it);
  faceVisibilityListsChanged_ = true;
}

// The offset counts list values, not bytes. It is -1 for an unknown handle and for a list that has
// not been through an upload yet.
int32_t TLASWrapper::faceVisibilityOffset(uint64_t handle) const {
  const auto it = faceVisibilityLists_.find(handle);
  return it == faceVisibilityLists_.end() ? -1 : it->second.offset;
}

// Joins all lists into one table per device. Offsets are assigned anew each time, so those read
// earlier may no longer hold once a list was added or dropped.
void TLASWrapper::uploadFaceVisibilityLists() {
  if (!faceVisibilityListsChanged_) return;
  faceVisibilityListsChanged_ = false;
  std::vector<int32_t> table;
  for (auto& [handle, list] : faceVisibilityLists_) {
    // Lists of 3 and 5 values, in that order, get offsets 0 and 3 in a table of 8.
    list.offset = static_cast<int32_t>(table.size());
    table.insert(table.end(), list.values->begin(), list.values->end());
  }
  for (size_t g = 0; g < devices_.size(); ++g) {
    devices_[g]->uploadBuffer(buffers_[g].faceVisibility, table.data(), static_cast<int32_t>(table.size()), 4, {},
                              "face visibility lists");
  }
}

}  // namespace kldx
