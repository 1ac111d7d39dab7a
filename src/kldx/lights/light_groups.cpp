/*
 * Gathers lights with equal property values into groups and keeps the groups current as lights
 * come and go. `rebuild` feeds the table to `add` slot by slot, which is why `add` looks for
 * partners only in earlier slots. `groups_` and `representatives_` run in parallel and must change
 * at the same index, while `grouped_` mirrors the ids held in the groups. Representatives are
 * borrowed pointers, so the property lists must outlive their use here.
 */
#include "kldx/lights/light_groups.h"

#include <algorithm>
#include <cstddef>

#include "kldx/render_log.h"
#include "kutils/system/precise_timer.h"
#include "props/kldx_property.h"

namespace kldx {
namespace {

constexpr int64_t kSlowGatheringMs = 50;

}  // namespace

void LightGroupData::add(std::span<const LightTableSlot> table, int slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= table.size()) return;
  const LightTableSlot& light = table[static_cast<size_t>(slot)];
  if (light.properties == nullptr || isGrouped(light.id)) return;

  for (size_t g = 0; g < groups_.size(); ++g) {
    if (groups_[g].size() >= 2 && representatives_[g]->valuesEqual(*light.properties)) {
      groups_[g].push_back(light.id);
      grouped_.insert(light.id);
      return;
    }
  }
  // If slots 0, 2 and 3 are equal, slot 2 founds the group with slot 0 and slot 3 then joins it in
  // the loop above.
  for (const LightTableSlot& partner : table.first(static_cast<size_t>(slot))) {
    if (partner.properties == nullptr || isGrouped(partner.id)) continue;
    if (!partner.properties->valuesEqual(*light.properties)) continue;
    groups_.push_back({partner.id, light.id});
    representatives_.push_back(partner.properties);
    grouped_.insert(partner.id);
    grouped_.insert(light.id);
    return;
  }
}

void LightGroupData::remove(std::span<const LightTableSlot> table, uint32_t id) {
  // The erase doubles as the membership test, so an ungrouped id costs no search.
  if (grouped_.erase(id) == 0) return;
  for (size_t g = 0; g < groups_.size(); ++g) {
    std::vector<uint32_t>& members = groups_[g];
    const auto at = std::find(members.begin(), members.end(), id);
    if (at == members.end()) continue;
    members.erase(at);
    if (members.size() < 2) {
      // The last member becomes ungrouped again, so a later `add` can pair it with another light.
      for (const uint32_t left : members) grouped_.erase(left);
      groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(g));
      representatives_.erase(representatives_.begin() + static_cast<std::ptrdiff_t>(g));
      return;
    }
    // The group's first member is its representative.
    const auto front = std::find_if(table.begin(), table.end(),
                                    [&](const LightTableSlot& slot) { return slot.id == members.front(); });
    if (front != table.end() && front->properties != nullptr) representatives_[g] = front->properties;
    return;
  }
}

void LightGroupData::rebuild(std::span<const LightTableSlot> table) {
  const KUtils::PreciseTimer timer;
  clear();
  for (size_t slot = 0; slot < table.size(); ++slot) add(table, static_cast<int>(slot));
  const int64_t ms = timer.elapsed(KUtils::PreciseTimer::kMilliseconds);
  if (ms > kSlowGatheringMs) logDev("Gathering lights' group data took %d ms.", static_cast<int>(ms));
}

void LightGroupData::clear() {
  groups_.clear();
  representatives_.clear();
  grouped_.clear();
}

}  // namespace kldx
