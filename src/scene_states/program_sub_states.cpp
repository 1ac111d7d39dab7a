/*
 * Keeps two sets of contents in step: the live ones, which follow the scene, and the stored ones,
 * kept per sub-state name. Edits enter through the record methods and applyObjectTransforms, which
 * first give the old value to the stored sub-states that lack an entry and only then update the
 * live contents. Capture copies live to stored; apply writes stored contents to the scene and
 * makes them live. The Modified bit of a kind decides whether applying the same name again does
 * anything. Sets of touched objects and observed properties let deletions find the entries that
 * must go.
 */
#include "scene_states/program_sub_states.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "scene_states/scene_state_scene.h"
#include "scene_states/scene_states_model.h"

namespace {

// State-category bits of renderer and post-processing option declarations.
constexpr uint32_t kEnvironmentOptionCategory = 2;
constexpr uint32_t kMaterialOptionCategory = 4;
constexpr uint32_t kUnrecordedPostCategory = 8;

// An owner without a group name belongs to no group; strcmp must not get the null pointer.
bool inGroup(const kldx::PropertyOwner& owner, const char* group) {
  const char* name = owner.group().ptr();
  return name && std::strcmp(name, group) == 0;
}

// Every kind whose contents are property values.
constexpr SubStateType kValueKinds[] = {SubStateType::Lights, SubStateType::Materials, SubStateType::PostProcessing,
                                        SubStateType::Environment};

bool isValueKind(SubStateType kind) { return std::ranges::find(kValueKinds, kind) != std::end(kValueKinds); }

// Re-keys the entry without copying its contents, and an entry already under `name` gives way:
// {A:1, B:2} with A moved to B leaves {B:1}. Without the erase the insert would be refused and the
// moved contents lost. If `previous` is missing, nothing changes, not even an entry under `name`.
template <class Map>
void moveKey(Map& map, const QString& previous, const QString& name) {
  auto node = map.extract(previous);
  if (node.empty()) return;
  map.erase(name);
  node.key() = name;
  map.insert(std::move(node));
}

// Drops the first record of the object; the later ones move up in order.
std::shared_ptr<const TableOfModifiedMaterialAssignment> withoutObject(const TableOfModifiedMaterialAssignment& table,
                                                                       int32_t id) {
  // Stored tables are shared as const, so the change is made in a copy. With ids 5, 7, 9 and 7
  // dropped, the move gives 5, 9, 9 and the lower count cuts off the last one. An id not found
  // gives back an equal copy.
  auto copy = std::make_shared<TableOfModifiedMaterialAssignment>(table);
  const auto found = std::ranges::find(*copy, id, &ModifiedMaterialAssignment::objectId);
  if (found != copy->end()) {
    std::move(found + 1, copy->end(), found);
    copy->setCount(copy->count() - 1);
  }
  return copy;
}

}  // namespace

// With a matrix that scales by 2, an own pivot of (1, 0, 0) is held as (2, 0, 0); setScenePivot
// turns it back through the inverse.
KUtils::Vector heldPivot(const ObjectPlacement& placement) { return placement.transform.m * placement.pivot; }

void ProgramSubStates::setScenePivot(int32_t id, const KUtils::Vector& held) {
  KUtils::Vector own = held;
  if (const std::optional<ObjectPlacement> now = scene_->objectPlacement(id)) {
    KUtils::Matrix inverse = now->transform.m;
    // A flattened object keeps the held value: no offset turns back into it.
    if (inverse.makeInverse() != 0) own = inverse * held;
  }
  scene_->setObjectPivot(id, own);
}

ProgramSubStates::ProgramSubStates(std::function<void()> refresh) : refresh_(std::move(refresh)) {}

// Owners may outlive the store, so it signs off from each one still registered.
ProgramSubStates::~ProgramSubStates() {
  for (kldx::PropertyOwner* owner : observedOwners_) owner->removeObserver(this);
}

// The order of the tests decides. The default sun counts as environment although it is in the
// light group, and a renderer option that carries both bits (2 and 4, so 6) is environment because
// that test comes before the materials one.
SubStateType ProgramSubStates::kindOfProperty(const kldx::Property& property) const {
  const kldx::PropertyOwner* owner = property.owner();
  if (!owner) return SubStateType::None;
  const uint32_t categories = property.desc().stateCategories;
  if (inGroup(*owner, "Light")) {
    return scene_ && scene_->isDefaultSun(*owner) ? SubStateType::Environment : SubStateType::Lights;
  }
  const bool rendererOption = inGroup(*owner, "RendererOptions");
  if (rendererOption && (categories & kEnvironmentOptionCategory)) return SubStateType::Environment;
  if (inGroup(*owner, "PostProcessOptions")) return SubStateType::PostProcessing;
  if (rendererOption && (categories & kMaterialOptionCategory)) return SubStateType::Materials;
  return SubStateType::None;
}

// Must run after the property has taken its new value: `replaced` is the old value, and the new
// one is read from the property. Example: sub-state A has no entry and a value goes 1, 2, 3. The
// first edit seeds A with 1 and sets live to 2; the second finds a live entry and sets only live
// to 3, so applying A brings back 1.
void ProgramSubStates::recordPropertyChange(kldx::Property& property, const kldx::Variant& replaced) {
  const kldx::PropertyOwner* owner = property.owner();
  if (owner && inGroup(*owner, "PostProcessOptions") && (property.desc().stateCategories & kUnrecordedPostCategory))
    return;
  const SubStateType kind = kindOfProperty(property);
  if (!isValueKind(kind)) return;
  const std::size_t k = kindIndex(kind);
  SubStateValues& live = liveContents.values[k];
  // A sub-state stored before the first edit keeps the value it had then.
  if (!live.contains(&property)) {
    for (auto& [name, stored] : storedContents.values[k]) stored.try_emplace(&property, replaced);
  }
  live.insert_or_assign(&property, property.value());
  observe(property, kind);
}

// Keeps the kind a property was first recorded under, and registers with an owner once however
// many of its properties are recorded.
void ProgramSubStates::observe(kldx::Property& property, SubStateType kind) {
  if (!recordedProperties_.try_emplace(&property, kind).second) return;
  kldx::PropertyOwner* owner = property.owner();
  if (owner && observedOwners_.insert(owner).second) owner->addObserver(this);
}

// The `from` loop has to finish before the `to` loop writes, since a missing live entry is what
// marks an object's first move. Transforms and pivots are tested separately because an object can
// have a live entry for one and not for the other.
void ProgramSubStates::applyObjectTransforms(const ObjectPlacementMap& from, const ObjectPlacementMap& to) {
  ObjectSubStateContents& live = liveContents.objects;
  for (const auto& [id, placement] : from) {
    if (scene_ && scene_->isCamera(id)) continue;
    if (!live.transforms.contains(id)) {
      for (auto& [name, stored] : storedContents.objects) stored.transforms.try_emplace(id, placement.transform);
      touchedObjects_.insert(id);
    }
    if (!live.pivots.contains(id)) {
      // Turned by the transform before the move, as every held pivot is.
      const KUtils::Vector seed = heldPivot(placement);
      for (auto& [name, stored] : storedContents.objects) stored.pivots.try_emplace(id, seed);
    }
  }
  for (const auto& [id, placement] : to) {
    if (scene_) {
      scene_->setObjectTransform(id, placement.transform);
      // The placement carries the object's own offset, not a held pivot, so it is written without
      // setScenePivot.
      scene_->setObjectPivot(id, placement.pivot);
    }
    if (scene_ && scene_->isCamera(id)) continue;
    // What the scene holds after the move, else what was asked.
    const ObjectPlacement now = (scene_ ? scene_->objectPlacement(id) : std::nullopt).value_or(placement);
    live.transforms.insert_or_assign(id, now.transform);
    live.pivots.insert_or_assign(id, heldPivot(now));
    touchedObjects_.insert(id);
  }
  setModified(SubStateType::Objects, true);
}

// Transforms go first: setScenePivot inverts the matrix the object has at that moment, so a pivot
// written earlier would be turned back through the old matrix. Objects the contents do not mention
// stay as they are in the scene but drop out of the live contents.
void ProgramSubStates::applyObjectContents(const ObjectSubStateContents& contents) {
  if (scene_) {
    for (const auto& [id, transform] : contents.transforms) {
      scene_->setObjectTransform(id, transform);
      scene_->transformApplied(id);
    }
    for (const auto& [id, visible] : contents.visibility) {
      scene_->setObjectVisible(id, visible);
      scene_->visibilityApplied(id, visible);
    }
    for (const auto& [id, pivot] : contents.pivots) {
      setScenePivot(id, pivot);
      scene_->pivotApplied(id);
    }
  }
  liveContents.objects = contents;
}

// The maps are compared as a whole, so a single differing entry makes every property in `values`
// be set. Entries found only in the old live map leave it without being written.
void ProgramSubStates::applyValues(SubStateType kind, const SubStateValues& values) {
  SubStateValues& live = liveContents.values[kindIndex(kind)];
  if (values == live) return;
  for (const auto& [property, value] : values) {
    property->setValue(value);
    // The state's own value is no edit: its row loses the changed mark.
    property->setFlags(property->flags() & ~kldx::Property::Modified);
  }
  live = values;
}

void ProgramSubStates::applyLiveContents(SubStateType kind) {
  if (kind == SubStateType::Objects) {
    // Passes a copy, because applyObjectContents ends by assigning its argument to the live
    // contents.
    applyObjectContents(ObjectSubStateContents(liveContents.objects));
    return;
  }
  if (!isValueKind(kind)) return;
  // Does not go through applyValues, which would find the live values equal to themselves and set
  // nothing.
  for (const auto& [property, value] : liveContents.values[kindIndex(kind)]) property->setValue(value);
}

// Values are merged entry by entry and the other live ones stay, while object contents replace the
// live ones whole. Empty contents leave even the Modified bit alone.
void ProgramSubStates::mergeAndApply(SubStateType kind, const SubStateContents& contents) {
  if (kind == SubStateType::Objects) {
    if (contents.objects.empty()) return;
    applyObjectContents(contents.objects);
  } else {
    if (!isValueKind(kind) || contents.values.empty()) return;
    SubStateValues& live = liveContents.values[kindIndex(kind)];
    for (const auto& [property, value] : contents.values) {
      property->setValue(value);
      live.insert_or_assign(property, value);
    }
  }
  setModified(kind, true);
}

// An existing sub-state of that name is overwritten. For materials the assignments are read from
// the scene, since the live contents hold only property values, and their object ids are noted so
// that forgetObject can find them.
void ProgramSubStates::captureSubState(const QString& name, SubStateType kind) {
  if (kind == SubStateType::None || name == kNoSubStateName) return;
  const std::size_t k = kindIndex(kind);
  if (kind == SubStateType::Objects) {
    storedContents.objects.insert_or_assign(name, liveContents.objects);
  } else {
    storedContents.values[k].insert_or_assign(name, liveContents.values[k]);
  }
  if (kind == SubStateType::Materials && scene_) {
    auto table = std::make_shared<TableOfModifiedMaterialAssignment>();
    scene_->collectMaterialAssignments(*table);
    for (const ModifiedMaterialAssignment& entry : *table) materialObjects_.insert(entry.objectId);
    storedContents.assignments.insert_or_assign(name, std::move(table));
  }
  setModified(kind, false);
}

void ProgramSubStates::applySubState(const QString& name, SubStateType kind) {
  if (kind == SubStateType::None || name == kNoSubStateName) return;
  const std::size_t k = kindIndex(kind);
  // After A is applied, applying A again does nothing until an edit sets the Modified bit; then it
  // writes A back over the edits.
  if (name == lastApplied[k] && !(kindFlags[k] & Modified)) return;
  if (kind == SubStateType::Objects) {
    // An unknown name gets empty contents and empties the live ones.
    applyObjectContents(storedContents.objects[name]);
  } else {
    if (kind == SubStateType::Materials && scene_) {
      const auto table = storedContents.assignments.find(name);
      if (table != storedContents.assignments.end() && table->second) scene_->applyMaterialAssignments(*table->second);
    }
    // For value kinds an unknown name writes nothing, yet it still becomes the last applied one
    // below.
    const auto stored = storedContents.values[k].find(name);
    if (stored != storedContents.values[k].end()) applyValues(kind, stored->second);
  }
  lastApplied[k] = name;
  setModified(kind, false);
}

void ProgramSubStates::deleteSubState(const QString& name, SubStateType kind) {
  if (kind == SubStateType::None) return;
  storedContents.values[kindIndex(kind)].erase(name);
  if (kind == SubStateType::Objects) storedContents.objects.erase(name);
  if (kind == SubStateType::Materials) storedContents.assignments.erase(name);
}

void ProgramSubStates::renameSubState(const QString& previous, const QString& name, SubStateType kind) {
  if (previous == name || kind == SubStateType::None) return;
  moveKey(storedContents.values[kindIndex(kind)], previous, name);
  if (kind == SubStateType::Objects) moveKey(storedContents.objects, previous, name);
  if (kind == SubStateType::Materials) moveKey(storedContents.assignments, previous, name);
}

// Without `createNew`, a name that has no table yet is ignored.
void ProgramSubStates::setMaterialAssignments(const QString& name, const TableOfModifiedMaterialAssignment& table,
                                              bool createNew) {
  if (createNew) {
    storedContents.assignments.insert_or_assign(name, std::make_shared<const TableOfModifiedMaterialAssignment>());
  }
  const auto held = storedContents.assignments.find(name);
  if (held == storedContents.assignments.end() || name == kCurrentStateName) return;
  held->second = std::make_shared<const TableOfModifiedMaterialAssignment>(table);
  for (const ModifiedMaterialAssignment& entry : table) materialObjects_.insert(entry.objectId);
}

// On the first toggle of an object, say from visible to hidden, sub-states without an entry get
// visible and live gets hidden, so applying one of them shows the object again. Later toggles
// change only the live entry.
void ProgramSubStates::recordVisibilityChange(int32_t id, bool wasVisible, bool isVisible) {
  ObjectSubStateContents& live = liveContents.objects;
  if (!live.visibility.contains(id)) {
    for (auto& [name, stored] : storedContents.objects) stored.visibility.try_emplace(id, wasVisible);
  }
  live.visibility.insert_or_assign(id, isVisible);
  touchedObjects_.insert(id);
  setModified(SubStateType::Objects, true);
}

// The two id sets are checked separately, as an object can be in material tables without ever
// having been moved or hidden.
void ProgramSubStates::forgetObject(int32_t id) {
  if (touchedObjects_.erase(id)) {
    const auto drop = [id](ObjectSubStateContents& contents) {
      contents.transforms.erase(id);
      contents.visibility.erase(id);
      contents.pivots.erase(id);
    };
    drop(liveContents.objects);
    for (auto& [name, stored] : storedContents.objects) drop(stored);
  }
  if (materialObjects_.erase(id)) {
    for (auto& [name, table] : storedContents.assignments) {
      if (table) table = withoutObject(*table, id);
    }
  }
}

// Only a real change of the bit refreshes the views, so a series of edits costs one refresh. The
// other bits of the flag word are kept.
void ProgramSubStates::setModified(SubStateType kind, bool modified) {
  if (kind == SubStateType::None) return;
  uint32_t& flags = kindFlags[kindIndex(kind)];
  if (((flags & Modified) != 0) == modified) return;
  flags = modified ? flags | Modified : flags & ~Modified;
  if (refresh_) refresh_();
}

// The recorded properties and observed owners stay, because the store is still registered with
// those owners and the destructor needs the set to sign off.
void ProgramSubStates::clear() {
  storedContents = {};
  liveContents = {};
  kindFlags.fill(0);
  // A new scene has applied nothing: its first apply of any name runs.
  lastApplied.fill({});
  touchedObjects_.clear();
  materialObjects_.clear();
}

void ProgramSubStates::onPropertyOwnerDestroyed(kldx::PropertyList& list) {
  for (int i = 0; i < list.count(); ++i) {
    kldx::Property* property = list.at(i);
    const auto recorded = recordedProperties_.find(property);
    if (recorded == recordedProperties_.end()) continue;
    // Uses the kind noted when the property was recorded, so the entry is sought in the map it was
    // put in.
    const std::size_t k = kindIndex(recorded->second);
    liveContents.values[k].erase(property);
    for (auto& [name, stored] : storedContents.values[k]) stored.erase(property);
    recordedProperties_.erase(recorded);
  }
  if (kldx::PropertyOwner* owner = list.owner()) {
    // Dropping the owner here keeps the destructor from calling into one that is gone.
    owner->removeObserver(this);
    observedOwners_.erase(owner);
  }
}
