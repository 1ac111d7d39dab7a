#pragma once
// The animated parameters of a scene being loaded: one record per parameter
// with more than one animation key, and the sequence through which the scene
// re-reads it every frame. Records come from blocks of 10,000 so that
// thousands of animated parameters do not each allocate; released records
// are reused before the pool grows.

#include <cstdint>
#include <deque>
#include <vector>

#include "kldx/params/kldx_anim_param_record.h"
#include "kldx/params/kldx_anim_sequence.h"
#include "kutils/storage/pool_allocator.h"

class Plugin;
namespace KUtils {
class KeloPluginParameter;
}

namespace kldx {

// The animation settings of one load: whether the scene is animated, its
// time units per second, and the time remap (the sampling range, or an
// included scene's overrides) that every sequence of the load takes.
struct AnimSamplingSettings {
  bool animated = false;
  double timeUnitsPerSecond = 0.0;
  AnimTimeRemap overrides;
};

// Which kind of object an animated parameter belongs to, as the category bit
// of its sequence; the bits are the timeline's scene use flags (camera 1,
// lights 2, objects 4, materials 8), so that a flag plays its kind alone.
enum AnimSourceKind : uint8_t {
  kAnimSourceCamera = 1,  // views (`RenderView`) and the settings plug-ins
  kAnimSourceLight = 2,
  kAnimSourceObject = 4,  // nodes, geometry and scatters
  kAnimSourceOther = 8,
};

class AnimParamRegistry {
 public:
  static constexpr uint32_t kRecordsPerBlock = 10000;

  AnimParamRegistry() = default;
  AnimParamRegistry(const AnimParamRegistry&) = delete;
  AnimParamRegistry& operator=(const AnimParamRegistry&) = delete;
  // Unlinks the sequences that outlive the records.
  ~AnimParamRegistry();

  // A record for the parameter `name` of `plugin` (by `index` in its parameter
  // list when `name` is null), with a sequence of `valueType` made in
  // `sequences` and stamped with the load's overrides; a type without
  // sequences leaves the record without one. Null, registering nothing, when
  // animation is off, the parameter is missing or has fewer than two keys.
  // A transform given and not the identity sets its flag.
  AnimParamRecord* registerParam(Plugin* plugin, const char* name, AnimSequenceRegistry& sequences,
                                 const AnimSamplingSettings& settings, int32_t valueType,
                                 const KUtils::Transform* secondTransform, const KUtils::Transform* firstTransform,
                                 int32_t index, int32_t userValue);

  // The keyed levels that place `record`'s transform, nearest first, each
  // the transform list `name` of `plugin`; a level without such a list is
  // left out. The registry holds them until the records are released.
  struct OuterLevel {
    Plugin* plugin = nullptr;
    const char* name = nullptr;
    int32_t element = 0;
    KUtils::Transform after;
  };
  void setOuterLevels(AnimParamRecord& record, const std::vector<OuterLevel>& levels);

  // Takes the record off the registered list for reuse.
  void release(AnimParamRecord* record);
  // Releases every record, unlinking the sequences, and restarts the count.
  void releaseAll();

  int32_t registrationCount() const { return registrations_; }
  const std::vector<AnimParamRecord*>& records() const { return records_; }
  // Records ever carved out of the pool, and the pool's bytes.
  uint64_t pooledRecords() const { return pool_.slotCount(); }
  uint64_t poolBytes() const { return pool_.bytesAllocated(); }

 private:
  // Puts a record on the free list, unlinking its sequence.
  void recycle(AnimParamRecord* record);

  AnimParamRecord* freeRecords_ = nullptr;
  int32_t registrations_ = 0;
  KUtils::PoolAllocator<AnimParamRecord> pool_{kRecordsPerBlock};
  std::vector<AnimParamRecord*> records_;
  // The outer levels of the records, one list a record that has them.
  std::deque<std::vector<AnimOuterLevel>> outerLevels_;
};

// Whether the parameter answers the keyframe interface with more than one key.
bool isParamAnimated(KUtils::KeloPluginParameter* param);

}  // namespace kldx
