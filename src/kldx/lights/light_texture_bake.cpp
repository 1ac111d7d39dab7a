/*
 * Keeps three texture slots per light texture key and brings each slot in line with what the
 * lights ask for. A bake runs in passes over the shared entry map: clear the requests, gather the
 * largest resolution per slot from the live lights, rebake the slots whose request differs from
 * what they hold, then build importance maps. Dropping an entry goes through the same release step
 * as rebaking, so a slot gives its textures back before it is refilled or erased.
 */
#include "kldx/lights/light_texture_bake.h"

#include <algorithm>
#include <vector>

#include "kldx/lights/light_table.h"
#include "kldx/tasks/scope_timer.h"

namespace kldx {
namespace {

// Bake kinds by slot: disc, rectangle, mesh.
constexpr int32_t kBakeKinds[3] = {3, 1, 5};
constexpr size_t kMeshSlot = static_cast<size_t>(LightTextureSlot::Mesh);

}  // namespace

LightTextureTable::~LightTextureTable() {
  for (auto& [key, entry] : entries_) {
    for (Slot& slot : entry) release(slot);
  }
}

// Leaves `requested` untouched: bake() calls this in the middle of handling a slot and still needs
// the new resolution afterwards.
void LightTextureTable::release(Slot& slot) {
  if (slot.baked.texture != -1) baking_.releaseTexture(slot.baked.texture);
  if (slot.baked.importanceMap != -1) baking_.releaseTexture(slot.baked.importanceMap);
  slot.baked = {};
  slot.resolution = 0;
}

bool LightTextureTable::remove(int32_t key) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  for (Slot& slot : it->second) release(slot);
  entries_.erase(it);
  return true;
}

bool LightTextureTable::removeAllBut(int32_t kept) {
  // The keys are gathered first because remove() erases from entries_, which would invalidate the
  // iterator of a loop running over it.
  std::vector<int32_t> keys;
  for (const auto& [key, entry] : entries_) {
    if (key != kept) keys.push_back(key);
  }
  for (const int32_t key : keys) remove(key);
  return !keys.empty();
}

const BakedLightTexture* LightTextureTable::findBaked(int32_t key, LightTextureSlot slot) const {
  const auto it = entries_.find(key);
  // An existing entry gives a non-null pointer even when the slot is unbaked, so a caller must
  // also test the texture for -1. The pointer goes into the map and dies with the entry.
  return it == entries_.end() ? nullptr : &it->second[static_cast<size_t>(slot)].baked;
}

bool LightTextureTable::bake(const LightTable& lights, bool lightsEnabled) {
  for (auto& [key, entry] : entries_) {
    for (Slot& slot : entry) slot.requested = 0;
  }
  if (lightsEnabled) {
    for (int i = 0; i < lights.count(); ++i) {
      const LightEx* l = lights.lightAt(i);
      if (!l || l->released || !l->enabled->value().asBool()) continue;
      const int32_t kind = l->type->value().asInt();
      const bool textured = l->use_texture->value().asBool();
      LightTextureSlot slot;
      if (kind == LightRectangle && l->is_disc->value().asBool()) {
        slot = LightTextureSlot::Disc;
      } else if ((kind == LightRectangle || kind == LightMesh) && textured && l->lightTextureId != kMaterialNoneId) {
        slot = kind == LightRectangle ? LightTextureSlot::Rectangle : LightTextureSlot::Mesh;
      } else {
        continue;
      }
      Slot& s = entries_[textured ? l->lightTextureId : kMaterialNoneId][static_cast<size_t>(slot)];
      // The largest request wins: lights asking for 256 and 512 share one bake at 512. A negative
      // resolution becomes 0, which counts as no request.
      s.requested = std::max(s.requested, static_cast<uint32_t>(std::max(l->tex_resolution->value().asInt(), 0)));
    }
  }
  // An unbaked slot has resolution 0, so one comparison covers every case: requested 512 against 0
  // bakes, 512 against 256 rebakes, and 0 against 512 only releases.
  const bool changed = std::any_of(entries_.begin(), entries_.end(), [](const auto& e) {
    return std::any_of(e.second.begin(), e.second.end(), [](const Slot& s) { return s.requested != s.resolution; });
  });
  if (!changed) return false;

  ScopeTimer timer("Baking light textures and creating importance maps for them");
  bool baked = false;
  for (auto& [key, entry] : entries_) {
    for (size_t k = 0; k < entry.size(); ++k) {
      Slot& slot = entry[k];
      if (slot.requested == slot.resolution) continue;
      release(slot);
      if (slot.requested == 0) continue;
      // A texture that cannot be made leaves the slot unbaked, so the next
      // call tries again.
      const int32_t texture = baking_.createBakeTexture(slot.requested);
      if (texture == -1) continue;
      slot.baked.texture = texture;
      slot.resolution = slot.requested;
      baking_.bakeTexture(texture, key, kBakeKinds[k], slot.resolution);
      baked = true;
    }
  }
  if (baked) {
    for (auto& [key, entry] : entries_) {
      for (size_t k = 0; k < entry.size(); ++k) {
        Slot& slot = entry[k];
        if (slot.baked.texture == -1 || slot.baked.importanceMap != -1 || slot.resolution == 0) continue;
        const int32_t map = baking_.createImportanceMap(slot.baked.texture, slot.resolution, slot.baked.average);
        // Mesh lights keep only the average.
        if (k == kMeshSlot) {
          if (map != -1) baking_.releaseTexture(map);
          continue;
        }
        slot.baked.importanceMap = map;
        // A slot without a map reports a map resolution of 0 but keeps its baked texture.
        slot.baked.mapResolution = map == -1 ? 0 : static_cast<int32_t>(slot.resolution);
      }
    }
  }
  return true;
}

}  // namespace kldx
