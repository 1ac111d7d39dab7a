/*
 * Keeps camera slots sorted by group, where the only link between a slot and its group is the
 * group index stored on the slot. The slot list is borrowed by reference and reordered in place;
 * only the group entries are owned here. Restoring or creating groups changes indices and then
 * calls arrange, and add relies on that order to find its insertion point.
 */
#include "app/navigation/kept_camera_groups.h"

#include <algorithm>
#include <iterator>

#include "anim/camera_config.h"
#include "app/shell_text.h"

namespace {

constexpr int kLegacyGroupIndex = -2;

}  // namespace

// Positions, not group indices, decide the order: groups kept with indices 5 and 2 have positions
// 0 and 1.
int KeptCameraGroups::position(int groupIndex) const {
  const auto found = std::find_if(groups.begin(), groups.end(), [groupIndex](const kldx::CameraGroupEntry& group) {
    return group.groupIndex == groupIndex;
  });
  return found == groups.end() ? -1 : static_cast<int>(found - groups.begin());
}

std::vector<CameraConfig*> KeptCameraGroups::ungroupedSlots() const {
  std::vector<CameraConfig*> ungrouped;
  std::copy_if(slots.begin(), slots.end(), std::back_inserter(ungrouped),
               [this](const CameraConfig* slot) { return position(slot->cameraGroupIndex) < 0; });
  return ungrouped;
}

void KeptCameraGroups::arrange() {
  // An ungrouped slot has position -1 and so sorts before the first group's 0; the sort must be
  // stable to keep the order inside a group.
  std::stable_sort(slots.begin(), slots.end(), [this](const CameraConfig* a, const CameraConfig* b) {
    return position(a->cameraGroupIndex) < position(b->cameraGroupIndex);
  });
}

void KeptCameraGroups::setGroupEntries(const std::vector<kldx::CameraGroupEntry>& entries) {
  if (entries.empty()) return;
  const bool legacy = entries.front().groupIndex == kLegacyGroupIndex;
  const int32_t first = entries.front().firstIndex;
  // The legacy runs come from the slots ungrouped before the restore, even
  // those whose own index a restored group takes later.
  std::vector<CameraConfig*> ungrouped = legacy ? ungroupedSlots() : std::vector<CameraConfig*>();
  for (size_t i = 0; i < entries.size(); ++i) {
    const kldx::CameraGroupEntry& entry = entries[i];
    if (position(entry.groupIndex) >= 0) continue;
    kldx::CameraGroupEntry& group = groups.emplace_back(entry);
    // The size is read after the entry was added, so the third kept group gets index 2.
    if (legacy || entry.groupIndex < 0) group.groupIndex = static_cast<int32_t>(groups.size() - 1);
    group.firstIndex = -1;
    if (!legacy || first < 0) continue;
    // Each slot taken shifts the later ungrouped ones up, so the first
    // index is not advanced.
    for (int32_t taken = 0; taken < entry.count && static_cast<size_t>(first) < ungrouped.size(); ++taken) {
      // With first index 1, a count of 2 and ungrouped slots A B C D, this takes B and then C; the
      // next entry starts at D, again at position 1.
      const auto slot = ungrouped.begin() + first;
      (*slot)->cameraGroupIndex = static_cast<int>(i);
      ungrouped.erase(slot);
    }
  }
  arrange();
}

void KeptCameraGroups::groupUngrouped(const QString& name, const std::function<bool(const CameraConfig&)>& take) {
  const QByteArray utf8 = name.toUtf8();
  for (const kldx::CameraGroupEntry& group : groups)
    if (group.name.ptr() && utf8 == group.name.ptr()) return;
  std::vector<CameraConfig*> taken = ungroupedSlots();
  // Filtering comes before the group is made, so a predicate that accepts nothing leaves the
  // groups untouched.
  std::erase_if(taken, [&take](const CameraConfig* slot) { return !take(*slot); });
  if (taken.empty()) return;
  int32_t index = 0;
  // One past the highest index, or 0 without groups, so no kept group already has it: 0 and 4 give
  // 5.
  for (const kldx::CameraGroupEntry& group : groups) index = std::max(index, group.groupIndex + 1);
  kldx::CameraGroupEntry& group = groups.emplace_back();
  group.name = charStringOf(name);
  group.groupIndex = index;
  group.firstIndex = -1;
  for (CameraConfig* slot : taken) slot->cameraGroupIndex = index;
  arrange();
}

void KeptCameraGroups::add(CameraConfig* slot) {
  const int at = position(slot->cameraGroupIndex);
  // With slots at positions -1, 0, 0, 1, a new slot of group 0 goes in front of the 1. This works
  // only while the list is in arrange's order.
  const auto after = std::find_if(slots.begin(), slots.end(), [this, at](const CameraConfig* other) {
    return position(other->cameraGroupIndex) > at;
  });
  slots.insert(after, slot);
}

int KeptCameraGroups::sceneStateOf(int groupIndex) const {
  const int at = position(groupIndex);
  return at < 0 ? -1 : groups[static_cast<size_t>(at)].sceneStateIndex;
}

std::vector<kldx::CameraGroupEntry> KeptCameraGroups::entries() const {
  std::vector<kldx::CameraGroupEntry> kept = groups;
  // Counts go into the returned copy only.
  for (kldx::CameraGroupEntry& group : kept)
    group.count = static_cast<int32_t>(std::count_if(slots.begin(), slots.end(), [&group](const CameraConfig* slot) {
      return slot->cameraGroupIndex == group.groupIndex;
    }));
  return kept;
}

void KeptCameraGroups::dropStaleGroupIndices() {
  for (CameraConfig* slot : slots)
    if (slot->cameraGroupIndex != -1 && position(slot->cameraGroupIndex) < 0) slot->cameraGroupIndex = -1;
}
