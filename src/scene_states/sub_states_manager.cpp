/*
 * Compares live sub-state contents with stored ones and copies contents in and out of the per-kind
 * tables. Objects live in a container of their own, while the other kinds share an array indexed
 * by kind, so each accessor branches on the kind first. The accessors work on copies and touch
 * neither the scene nor the flag words.
 */
#include "scene_states/sub_states_manager.h"

#include <functional>

#include "undo/float_records.h"

namespace {

// Entries of `live` that `stored` lacks or holds with another value.
template <class Map, class Equal>
Map differingEntries(const Map& stored, const Map& live, Equal equal) {
  Map result;
  for (const auto& [key, value] : live) {
    const auto it = stored.find(key);
    // One-way comparison: stored {p: 1, q: 2, s: 5} against live {p: 1, q: 3, r: 4} gives {q: 3,
    // r: 4}; s, held only by the stored side, is not reported.
    if (it == stored.end() || !equal(it->second, value)) result.emplace_hint(result.end(), key, value);
  }
  return result;
}

template <class Map>
const typename Map::mapped_type* find(const Map& map, const QString& name) {
  const auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

SubStateValues SubStatesManager::modifiedEntries(const SubStateValues& stored, const SubStateValues& live) {
  return differingEntries(stored, live, std::equal_to<kldx::Variant>());
}

ObjectSubStateContents SubStatesManager::modifiedEntries(const ObjectSubStateContents& stored,
                                                         const ObjectSubStateContents& live) {
  return {differingEntries(stored.transforms, live.transforms, sameFloats<KUtils::Transform>),
          differingEntries(stored.visibility, live.visibility, std::equal_to<bool>()),
          differingEntries(stored.pivots, live.pivots, sameFloats<KUtils::Vector>)};
}

SubStateContents SubStatesManager::live(SubStateType kind) const {
  SubStateContents contents;
  if (kind == SubStateType::Objects) {
    contents.objects = liveContents.objects;
  } else {
    // The kind must not be None, whose index 5 lies past the five-entry array.
    contents.values = liveContents.values[kindIndex(kind)];
  }
  return contents;
}

void SubStatesManager::setLive(SubStateType kind, const SubStateContents& contents) {
  if (kind == SubStateType::Objects) {
    liveContents.objects = contents.objects;
  } else {
    // Material assignments in the contents are dropped here, as the live side has no place for
    // them.
    liveContents.values[kindIndex(kind)] = contents.values;
  }
}

SubStateContents SubStatesManager::stored(SubStateType kind, const QString& name) const {
  SubStateContents contents;
  if (kind == SubStateType::Objects) {
    if (const ObjectSubStateContents* objects = find(storedContents.objects, name)) contents.objects = *objects;
    return contents;
  }
  if (const SubStateValues* values = find(storedContents.values[kindIndex(kind)], name)) contents.values = *values;
  if (kind == SubStateType::Materials) {
    const auto* table = find(storedContents.assignments, name);
    // The first test covers a name without an entry, the second an entry holding a null pointer;
    // both leave the assignments empty.
    if (table && *table) contents.assignments = **table;
  }
  return contents;
}
