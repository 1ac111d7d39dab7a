/*
 * Turns animated plug-in parameters into pooled records, each tied to the sequence that replays
 * it. registerParam finds the parameter, requires at least two keys, takes a record from the free
 * list or the pool and links it both ways with its sequence. setOuterLevels can then attach the
 * transform levels above it. Records go back to the free list through recycle, which cuts the link
 * first, because the sequences belong to their own registry and can live longer than the records.
 */
#include "anim_param_registry.h"

#include <kelo/parameter.h>
#include <kelo/parameter_list.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <type_traits>

#include "kutils/plugin_api/plugin_desc.h"

namespace kldx {

namespace {

// Records are carved out of raw pool storage and never destroyed one by one.
static_assert(std::is_trivially_destructible_v<AnimParamRecord>);

KUtils::KeloKeyframeParamInterface* keyframes(KUtils::KeloPluginParameter* param) {
  PluginInterface* iface = param ? param->getInterface(KUtils::kKeyframeInterfaceId) : nullptr;
  // A kind marker is not an object that can be cast, so it counts as having no keyframes.
  return iface && !KUtils::isKindMarker(iface) ? static_cast<KUtils::KeloKeyframeParamInterface*>(iface) : nullptr;
}

bool answersAny(const PluginBase& plugin, std::initializer_list<uint64_t> ids) {
  return std::any_of(ids.begin(), ids.end(), [&](uint64_t id) { return plugin.getInterface(id) != nullptr; });
}

// The first match wins, so a plug-in that answers both a camera and a light id counts as a camera.
// TexSky is matched by its type name and grouped with the lights.
AnimSourceKind sourceKind(const Plugin& plugin) {
  if (answersAny(plugin, {2004287492, 2019031901, 2004287504})) return kAnimSourceCamera;
  if (answersAny(plugin, {KUtils::kLightInterfaceId})) return kAnimSourceLight;
  const char* typeName = KUtils::getPluginTypeName(&plugin);
  if (typeName && std::strcmp(typeName, "TexSky") == 0) return kAnimSourceLight;
  if (answersAny(plugin, {2004418561, 2004287491, 2023021568})) return kAnimSourceObject;
  return kAnimSourceOther;
}

// A name takes precedence over the index, which is used only when the name is null.
KUtils::KeloPluginParameter* findParam(PluginBase& plugin, const char* name, int32_t index) {
  KUtils::KeloPluginInterface* kelo = KUtils::getKeloPluginInterface(&plugin);
  if (!kelo) return nullptr;
  if (name) return kelo->getParameter(name);
  KUtils::KeloParameterList* list = kelo->getParameterList();
  return list ? list->getParam(index) : nullptr;
}

// True when the transform was given and is not exactly the identity.
bool copyTransform(const KUtils::Transform* given, KUtils::Transform& out) {
  if (!given) return false;
  out = *given;
  // The comparison is exact: a nearly identical transform still sets the flag. The copy in `out`
  // is made either way.
  return !(*given == KUtils::Transform{KUtils::Matrix::identity(), KUtils::Vector{0, 0, 0}});
}

}  // namespace

AnimParamRegistry::~AnimParamRegistry() {
  // A record's sequence pointer is cleared when the sequence goes first; a
  // sequence that is still alive must not point back at a freed record.
  for (AnimParamRecord* record : records_) {
    if (record->sequence) record->sequence->creator = nullptr;
  }
}

AnimParamRecord* AnimParamRegistry::registerParam(Plugin* plugin, const char* name,
                                                  AnimSequenceRegistry& sequences, const AnimSamplingSettings& settings,
                                                  int32_t valueType, const KUtils::Transform* secondTransform,
                                                  const KUtils::Transform* firstTransform, int32_t index,
                                                  int32_t userValue) {
  // Index -1 stands for "no index", so a null name with -1 identifies nothing.
  if (!plugin || (!name && index == -1) || !settings.animated) return nullptr;
  KUtils::KeloPluginParameter* param = findParam(*plugin, name, index);
  KUtils::KeloKeyframeParamInterface* keys = keyframes(param);
  if (!keys || keys->getNumKeys() < 2) return nullptr;
  const AnimSourceKind kind = sourceKind(*plugin);

  // Counted only after every check has passed, so rejected parameters leave neither a count nor a
  // record behind.
  ++registrations_;
  AnimParamRecord* record = freeRecords_;
  if (record) {
    freeRecords_ = record->nextFree;
  } else {
    record = std::construct_at(pool_.allocate());
  }
  *record = AnimParamRecord{};
  records_.push_back(record);

  record->parameter = param;
  record->hasFirstTransform = copyTransform(firstTransform, record->firstTransform);
  record->hasSecondTransform = copyTransform(secondTransform, record->secondTransform);
  record->valueType = valueType;
  // May be null for a value type without sequences; the record stays registered all the same.
  record->sequence = sequences.createSequence(kind, valueType);
  if (record->sequence) {
    record->sequence->timeRemap = settings.overrides;
    record->sequence->creator = record;
  }
  record->userValue = userValue;
  return record;
}

// Levels whose parameter isn't found are dropped. If none remain, the record keeps the levels it
// had.
void AnimParamRegistry::setOuterLevels(AnimParamRecord& record, const std::vector<OuterLevel>& levels) {
  std::vector<AnimOuterLevel> held;
  for (const OuterLevel& level : levels) {
    KUtils::KeloPluginParameter* param = level.plugin ? findParam(*level.plugin, level.name, -1) : nullptr;
    if (param) held.push_back({param, level.element, level.after});
  }
  if (held.empty()) return;
  // Growing a deque at its end doesn't move its elements, so the pointer stored in the record
  // stays valid while further lists are added.
  const std::vector<AnimOuterLevel>& stored = outerLevels_.emplace_back(std::move(held));
  record.outerLevels = stored.data();
  record.outerLevelCount = static_cast<int32_t>(stored.size());
}

// A pointer that isn't registered, null included, is ignored, which keeps a record from entering
// the free list twice. The registration count doesn't go down, and the record's outer levels stay
// stored until releaseAll.
void AnimParamRegistry::release(AnimParamRecord* record) {
  const auto it = std::find(records_.begin(), records_.end(), record);
  if (it == records_.end()) return;
  records_.erase(it);
  recycle(record);
}

void AnimParamRegistry::releaseAll() {
  for (AnimParamRecord* record : records_) recycle(record);
  records_.clear();
  outerLevels_.clear();
  registrations_ = 0;
}

void AnimParamRegistry::recycle(AnimParamRecord* record) {
  // Must come before the reset below, which wipes the pointer to the sequence. The free-list link
  // is set after it for the same reason.
  if (record->sequence) record->sequence->creator = nullptr;
  *record = AnimParamRecord{};
  record->nextFree = freeRecords_;
  freeRecords_ = record;
}

bool isParamAnimated(KUtils::KeloPluginParameter* param) {
  KUtils::KeloKeyframeParamInterface* keys = keyframes(param);
  return keys && keys->getNumKeys() > 1;
}

}  // namespace kldx
