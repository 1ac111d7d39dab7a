#include "kldx/lights/light_groups.h"

#include "kldx/render_log.h"
#include "kutils/precise_timer.h"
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
