#pragma once
// The scene's light table: light objects in slots indexed by light index,
// handed out again last released first, the scene's sun light, the default
// sun and the light groups over the table.

#include <memory>
#include <vector>

#include "kldx/lights/light_ex.h"
#include "kldx/lights/light_groups.h"
#include "kldx/lights/light_index_pool.h"

namespace kldx {

class BLASWrapper;

class LightTable {
 public:
  explicit LightTable(LightScene& scene) : scene_(scene) {}
  LightTable(const LightTable&) = delete;
  LightTable& operator=(const LightTable&) = delete;

  // A light index: the last released one, else a fresh one. Slots are made
  // up to it with new light objects (their properties at their defaults
  // when `resetToDefaults`); a recycled light keeps the state its reset gave.
  int allocateLightIndex(bool resetToDefaults);
  // The light of a slot, released or not; null outside the table.
  LightEx* lightAt(int index) const;
  int count() const { return static_cast<int>(lights_.size()); }
  const LightIndexPool& indices() const { return indices_; }

  // Puts a light with a node on it and into the graph's light list.
  void attachObjectToNode(LightEx& light);
  // Frees a slot: the light's instance leaves the top-level structure and
  // its group of equal lights, the light is reset and its node forgets it. The geometry the instance
  // referenced, or null; null, changing nothing, for an index outside the
  // table or a slot already free.
  BLASWrapper* releaseLight(int index);
  // Releases every light, then destroys them and empties the table.
  void releaseAllLights();

  // A sun that serves as the scene's sun light: disabled unless `enabled`,
  // with up (0, 1, 0) when `yUp`, on a node of its own. Its index.
  int addDefaultSun(bool enabled, bool yUp);
  LightEx* sunLight() const { return sun_; }
  // The light that serves as the scene's sun from now on; null for none.
  void setSunLight(LightEx* light) { sun_ = light; }

  // The groups of equal lights, rebuilt over the slots in use.
  void rebuildGroups();
  // Puts the light of slot `index` into the group it now belongs to, as a
  // light the application changed does; the other groups stay as they are.
  void addToGroups(int index) { groups_.add(groupSlots(), index); }
  const LightGroupData& groups() const { return groups_; }

 private:
  std::vector<LightTableSlot> groupSlots() const;

  LightScene& scene_;
  std::vector<std::unique_ptr<LightEx>> lights_;
  LightIndexPool indices_;
  LightEx* sun_ = nullptr;
  LightGroupData groups_;
};

}  // namespace kldx
