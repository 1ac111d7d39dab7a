// The two walks over the references of composite materials: the state
// merge, which carries flags, ray visibility and UV channels up to each
// composite, and the usage marking, which keeps only materials in use (and
// their textures) wanted on the GPU.
#include <algorithm>

#include "kldx/materials/material_manager.h"

namespace kldx {

namespace {

constexpr uint32_t kAlwaysMergedFlag = 0x1000000;
constexpr uint32_t kNoLayersFlag = 0x10000;

}  // namespace

// Ids come back in the form the records store: zero or more is a material slot, and a negative id
// other than NoneId is the complement of a BRDF slot, so BRDF slot 3 appears as -4. NoneId and
// repeated ids are not filtered out; the callers deal with them.
std::vector<int32_t> MaterialManager::childrenOf(int32_t slot) {
  const MaterialEx& record = materials_.records[static_cast<size_t>(slot)];
  const HLSLMaterialData& data = materialRecords_[static_cast<size_t>(slot)];
  std::vector<int32_t> children;
  switch (materialKindOf(data)) {
    case MaterialKind::Multi:
      for (const SubMaterialEntry& entry : record.subMaterials) children.push_back(entry.materialId);
      break;
    case MaterialKind::TwoSided:
      children.assign(data.subIds, data.subIds + 2);
      break;
    case MaterialKind::Override:
      children.assign(data.subIds, data.subIds + 5);
      break;
    case MaterialKind::Layered:
      // The clamp bounds the read: a count of 12 yields ten ids and a count of -1 yields none.
      children.assign(data.subIds, data.subIds + std::clamp(data.count, 0, 10));
      break;
    case MaterialKind::RenderStats:
    case MaterialKind::UVWSelect:
    case MaterialKind::MaterialID:
    case MaterialKind::RoundEdges:
      children.push_back(data.baseId);
      break;
    default:
      break;
  }
  return children;
}

// With sets the walk goes depth first, so a child's state is complete before its parent merges it.
// Without sets only the direct children are merged, and their states must already be up to date.
void MaterialManager::updateMaterialState(int32_t slot, MaterialWalkSets* sets) {
  MaterialEx* record = materialRecord(slot);
  if (!record) return;
  const auto index = static_cast<size_t>(slot);
  if (sets) {
    if (index >= sets->visited.size() || sets->visited[index]) return;
    // Marked before the children are walked, so a reference cycle ends at the test above instead
    // of recursing forever.
    sets->visited[index] = true;
  }
  HLSLMaterialData& data = materialRecords_[index];
  const uint32_t kind = materialKindOf(data);
  if (kind == MaterialKind::None) return;
  const MaterialStateBlock before = record->state;

  if (kind == MaterialKind::Multi || kind == MaterialKind::RoundEdges) record->state.flags |= kAlwaysMergedFlag;
  if (kind == MaterialKind::UVWSelect) record->state.hasBump = 1;
  if (kind == MaterialKind::Layered && data.count == 0) {
    record->state.flags |= kNoLayersFlag;
    data.flags |= kNoLayersFlag;
  }
  for (const int32_t child : childrenOf(slot)) {
    // Only material ids recurse; BRDF records have no children to gather from.
    if (sets && child >= 0) updateMaterialState(child, sets);
    mergeChildState(slot, child, false);
  }
  // ownBRDFSlot is a plain slot index, so it is complemented into the id form that mergeChildState
  // expects.
  if (record->ownBRDFSlot != NoSlot) mergeChildState(slot, ~record->ownBRDFSlot, true);

  if (sets && !record->state.sameAs(before)) sets->changed[index] = true;
}

void MaterialManager::mergeChildState(int32_t parentSlot, int32_t childId, bool ownBRDF) {
  if (childId == NoneId) return;
  MaterialEx* parent = materialRecord(parentSlot);
  if (!parent) return;
  // An id out of range adds nothing. This differs from an id in range whose record is not found,
  // which merges defaultState_ below.
  if (childId < 0 ? ~childId >= brdfCount() : childId >= materialCount()) return;
  const MaterialEx* child = getMaterial(childId);
  // A copy: the child may be the parent itself.
  const MaterialStateBlock childState = child ? child->state : defaultState_;
  HLSLMaterialData& data = materialRecords_[static_cast<size_t>(parentSlot)];
  // A material's own BRDF does not contribute its mask, and a RenderStats parent takes no mask
  // from its children.
  const bool withMask = !ownBRDF && materialKindOf(data) != MaterialKind::RenderStats;
  parent->state.merge(childState, withMask);
  // Only the inherited flags reach the GPU record; the rest of the merged state stays in the CPU
  // record.
  data.flags |= parent->state.flags & MaterialStateBlock::InheritedFlags;
}

// Usage is worked out afresh: both bitmaps are cleared, seeded from the use counts and spread
// along the references by markUsed. inUse is written only after all marking is done, because a
// later material may still reach an earlier slot.
void MaterialManager::updateUsedFlags() {
  if (!materialsChanged) return;
  materialsChanged = false;
  usedBRDFs_.assign(static_cast<size_t>(brdfCount()), false);
  usedMaterials_.assign(static_cast<size_t>(materialCount()), false);
  for (int32_t slot = 0; slot < brdfCount(); ++slot) {
    if (brdfs_.records[static_cast<size_t>(slot)].useCount > 0) usedBRDFs_[static_cast<size_t>(slot)] = true;
  }
  for (int32_t slot = 0; slot < materialCount(); ++slot) {
    if (materials_.records[static_cast<size_t>(slot)].useCount > 0) markUsed(slot);
  }
  for (int32_t slot = 0; slot < brdfCount(); ++slot) {
    MaterialEx& record = brdfs_.records[static_cast<size_t>(slot)];
    record.inUse = usedBRDFs_[static_cast<size_t>(slot)];
    applyInUse(record);
  }
  for (int32_t slot = 0; slot < materialCount(); ++slot) {
    MaterialEx& record = materials_.records[static_cast<size_t>(slot)];
    record.inUse = usedMaterials_[static_cast<size_t>(slot)];
    applyInUse(record);
  }
}

// updateUsedFlags must have sized both bitmaps first; ids beyond them are ignored.
void MaterialManager::markUsed(int32_t id) {
  // A stack rather than recursion: reference chains may be long.
  std::vector<int32_t> pending{id};
  while (!pending.empty()) {
    const int32_t next = pending.back();
    pending.pop_back();
    if (next == NoneId) continue;
    if (next < 0) {
      if (static_cast<size_t>(~next) < usedBRDFs_.size()) usedBRDFs_[static_cast<size_t>(~next)] = true;
      continue;
    }
    const auto index = static_cast<size_t>(next);
    // A material already marked is not expanded again, which ends cycles and avoids walking shared
    // children twice.
    if (index >= usedMaterials_.size() || usedMaterials_[index]) continue;
    usedMaterials_[index] = true;
    const int32_t own = materials_.records[index].ownBRDFSlot;
    if (own != NoSlot) pending.push_back(~own);
    const std::vector<int32_t> children = childrenOf(next);
    pending.insert(pending.end(), children.begin(), children.end());
  }
}

}  // namespace kldx
