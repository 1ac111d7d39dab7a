#pragma once
// The camera list's groups while no camera list shows them: the groups a
// configuration restores are kept with the slots' group indices, so that
// the next save writes them back.

#include <QString>

#include <functional>
#include <vector>

#include "kldx/config/saved_cameras.h"

class CameraConfig;

class KeptCameraGroups final : public kldx::CameraGroupListing {
 public:
  // `slots`: the application's camera slots in the camera list's order,
  // which the groups keep as the list shows them: the ungrouped slots
  // first, then each group's in group order.
  explicit KeptCameraGroups(std::vector<CameraConfig*>& slots) : slots(slots) {}

  // Restores groups from a configuration's entries: an entry whose group
  // index names a kept group is skipped; otherwise the slots carrying its
  // index belong to it. In the legacy form (the first entry's index -2)
  // every group is numbered by its position and the entry at position i
  // takes its count of the slots ungrouped before the restore, from the
  // first entry's first index on, into group i; a first index outside
  // them takes none.
  void setGroupEntries(const std::vector<kldx::CameraGroupEntry>& entries) override;
  // One entry per kept group in order, counting the slots in it; first
  // index -1.
  std::vector<kldx::CameraGroupEntry> entries() const;
  // Adds a new slot where the list shows it: at the end of its kept group,
  // or of the ungrouped slots when its index names none.
  void add(CameraConfig* slot);
  // The scene state of the kept group with this index; -1 for none.
  int sceneStateOf(int groupIndex) const;
  // A new group named `name` of the ungrouped slots `take` accepts; none
  // when it accepts none or a group of that name exists.
  void groupUngrouped(const QString& name, const std::function<bool(const CameraConfig&)>& take);
  // Ungrouped slots whose group index names no kept group get -1.
  void dropStaleGroupIndices();
  void clear() { groups.clear(); }

 private:
  // The kept group's position for a group index; -1 for none.
  int position(int groupIndex) const;
  std::vector<CameraConfig*> ungroupedSlots() const;
  // Ungrouped slots first, then each group's, each in their present order.
  void arrange();

  std::vector<CameraConfig*>& slots;
  std::vector<kldx::CameraGroupEntry> groups;  // `count` unused: the slots say it
};
