#pragma once
// Light groups: sets of lights whose declared property values are all
// equal, each shown by the light lister as one entry with the controls of
// its representative.

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

namespace kldx {

class PropertyList;

// One slot of the scene's light table as the groups see it.
struct LightTableSlot {
  uint32_t id = 0;                        // the light's object id
  const PropertyList* properties = nullptr;  // null for a free slot
};

class LightGroupData {
 public:
  // Clears the groups and adds every light of the table in slot order.
  void rebuild(std::span<const LightTableSlot> table);
  // Puts the light of slot `slot` into a group when it belongs to one: a
  // group whose representative equals it, else a new group with the first
  // equal, ungrouped light of an earlier slot. A light already grouped, a
  // free slot and a slot outside the table change nothing.
  void add(std::span<const LightTableSlot> table, int slot);
  // Takes the light out of its group, as a released light leaves: a group
  // left with one member goes, a group that loses its representative is
  // compared against its next member from then on. An ungrouped id changes
  // nothing.
  void remove(std::span<const LightTableSlot> table, uint32_t id);
  void clear();

  // Each group's light ids, in the order they joined; at least two each.
  const std::vector<std::vector<uint32_t>>& groups() const { return groups_; }
  // The light each group's members are compared against, in group order.
  const std::vector<const PropertyList*>& representatives() const { return representatives_; }
  bool isGrouped(uint32_t id) const { return grouped_.contains(id); }

 private:
  std::vector<std::vector<uint32_t>> groups_;
  std::vector<const PropertyList*> representatives_;
  std::unordered_set<uint32_t> grouped_;
};

}  // namespace kldx
