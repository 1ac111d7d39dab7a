#pragma once
// Keyed animation of renderer values. A sequence is a list of (time, value)
// keys of one value type; evaluated at a scene time it snaps the time to a
// whole frame, applies its time remap, interpolates between the keys around
// that time and delivers the value either to a renderer-object property or to
// its destination object. All sequences of a scene live in one registry, which
// evaluates them together; owners (materials, lights, nodes) bind their
// sequences into lists and release them as a group.
//
// Nothing here takes a lock: creation, binding, release, clearing and
// evaluation are made from one thread at a time.

#include <cstdint>
#include <memory>

#include "kutils/strings/charstring.h"
#include "kutils/colour/color.h"
#include "kutils/containers/hash_set.h"
#include "kutils/storage/pool_allocator.h"
#include "kutils/storage/shared_array.h"
#include "kutils/storage/table.h"
#include "kutils/maths/vector.h"

namespace kldx {

class Property;
class AnimSequenceRegistry;
struct AnimParamRecord;

// Value type codes; each selects the value type of a sequence.
enum AnimValueType : int32_t {
  kAnimInt = 0,         // int32_t, interpolated in float and truncated toward zero
  kAnimFloat = 1,       // float
  kAnimVector = 2,      // KUtils::Vector
  kAnimColor = 3,       // KUtils::Color
  kAnimAColor = 4,      // KUtils::AColor
  kAnimMatrix = 5,      // KUtils::Matrix, per element, not re-orthonormalised
  kAnimTransform = 6,   // KUtils::Transform, per element
  kAnimString = 7,      // KUtils::CharString, stepping to the nearer key
  kAnimFloatArray = 8,  // KUtils::SharedArray<float>, per element; destinations only
};

// The type code of each value type.
template <class T>
inline constexpr int32_t kAnimTypeCodeOf = -1;
template <>
inline constexpr int32_t kAnimTypeCodeOf<int32_t> = kAnimInt;
template <>
inline constexpr int32_t kAnimTypeCodeOf<float> = kAnimFloat;
template <>
inline constexpr int32_t kAnimTypeCodeOf<KUtils::Vector> = kAnimVector;
template <>
inline constexpr int32_t kAnimTypeCodeOf<KUtils::Color> = kAnimColor;
template <>
inline constexpr int32_t kAnimTypeCodeOf<KUtils::AColor> = kAnimAColor;
template <>
inline constexpr int32_t kAnimTypeCodeOf<KUtils::Matrix> = kAnimMatrix;
template <>
inline constexpr int32_t kAnimTypeCodeOf<KUtils::Transform> = kAnimTransform;
template <>
inline constexpr int32_t kAnimTypeCodeOf<KUtils::CharString> = kAnimString;
template <>
inline constexpr int32_t kAnimTypeCodeOf<KUtils::SharedArray<float>> = kAnimFloatArray;

template <class T>
struct AnimKey {
  double time;  // seconds of scene time
  T value;
};

// The time remap of one sequence: a frame mapping of the sequence's own frame
// rate (loop, once, ping-pong or still, as KUtils::computeMeshFileFrame).
struct AnimTimeRemap {
  bool enabled = false;
  float speed = 1.0f;
  int32_t mode = 0;     // KUtils::MeshFilePlayback
  float offset = 0.0f;  // frames
  int32_t start = 0;    // first frame
  int32_t length = 0;   // number of frames
  float frameRate = 24.0f;
};

// The frame at `seconds` of a `fps` frame rate, to a thousandth of a frame,
// through `remap` when it is enabled.
double remappedFrame(const AnimTimeRemap& remap, double fps, double seconds);

class AnimDestinationBase {
 public:
  virtual ~AnimDestinationBase() = default;
};

// Receives the values of a sequence of value type T, with the context given
// to AnimSequenceRegistry::evaluate.
template <class T>
class AnimDestination : public virtual AnimDestinationBase {
 public:
  virtual void set(const T& value, void* context) = 0;
};

class AnimSequenceBase {
 public:
  AnimSequenceBase(const AnimSequenceBase&) = delete;
  AnimSequenceBase& operator=(const AnimSequenceBase&) = delete;
  // Clears the creator record's pointer to this sequence and deletes the
  // destination.
  virtual ~AnimSequenceBase();

  // Resizes the key table; string and array keys of new storage start empty,
  // other values are left for the creator to write.
  virtual void setKeyCount(int32_t n) = 0;
  virtual int32_t getKeyCount() const = 0;
  virtual void setKeyTime(int32_t i, double time) = 0;
  virtual double getKeyTime(int32_t i) const = 0;
  // Orders the keys by time; keys of equal times keep no particular order.
  virtual void sortKeys() = 0;

  // Deletes the current destination and takes ownership of `destination`
  // (null allowed).
  void setDestination(AnimDestinationBase* destination);
  AnimDestinationBase* destination() const { return destination_.get(); }

  // A scene time (seconds) through the time remap.
  double mapTime(double seconds, const AnimSequenceRegistry& registry) const;
  // A frame of the registry's frame rate as a frame of this sequence.
  double mapFrame(double frame, const AnimSequenceRegistry& registry) const;

  int32_t typeCode() const { return typeCode_; }
  uint8_t category() const { return category_; }

  // Not owned; when set, evaluation stores into this property instead of
  // calling the destination.
  Property* targetProperty = nullptr;
  AnimTimeRemap timeRemap;
  // The animated-parameter record that asked for the sequence, or null.
  AnimParamRecord* creator = nullptr;

 protected:
  AnimSequenceBase(int32_t typeCode, uint8_t category) : typeCode_(typeCode), category_(category) {}

  // The time at which the keys are looked up: snapped to a whole frame unless
  // `mask` asks for the exact time, then remapped.
  double lookupTime(double time, uint32_t mask, const AnimSequenceRegistry& registry) const;

 private:
  friend class AnimSequenceRegistry;

  // Delivers the value at `time`; false when nothing was delivered.
  virtual bool evaluate(double time, uint32_t mask, void* context, const AnimSequenceRegistry& registry) = 0;

  double framesPerSecond(const AnimSequenceRegistry& registry) const;

  const int32_t typeCode_;
  std::unique_ptr<AnimDestinationBase> destination_;
  const uint8_t category_;
};

template <class T>
class AnimSequence final : public AnimSequenceBase {
 public:
  using Key = AnimKey<T>;
  static constexpr int32_t kTypeCode = kAnimTypeCodeOf<T>;

  explicit AnimSequence(uint8_t category);

  void setKeyCount(int32_t n) override { keys.setCount(n); }
  int32_t getKeyCount() const override { return keys.count(); }
  void setKeyTime(int32_t i, double time) override { keys[i].time = time; }
  double getKeyTime(int32_t i) const override { return keys[i].time; }
  void sortKeys() override;

  // Written directly by the creator.
  KUtils::Table<Key> keys;

 private:
  bool evaluate(double time, uint32_t mask, void* context, const AnimSequenceRegistry& registry) override;
  bool deliver(const T& value, void* context);
};

extern template class AnimSequence<int32_t>;
extern template class AnimSequence<float>;
extern template class AnimSequence<KUtils::Vector>;
extern template class AnimSequence<KUtils::Color>;
extern template class AnimSequence<KUtils::AColor>;
extern template class AnimSequence<KUtils::Matrix>;
extern template class AnimSequence<KUtils::Transform>;
extern template class AnimSequence<KUtils::CharString>;
extern template class AnimSequence<KUtils::SharedArray<float>>;

// One link of an owner's list of sequences. An owner holds its list as one
// head pointer, null when empty.
struct AnimBindingNode {
  AnimSequenceBase* sequence;
  AnimBindingNode* next;      // in the owner's list
  AnimBindingNode* nextFree;  // in the registry's free list
};

class AnimSequenceRegistry {
 public:
  // Category mask bit asking evaluate for the exact time instead of the
  // nearest whole frame.
  static constexpr uint32_t kExactTime = 256;

  AnimSequenceRegistry() = default;
  AnimSequenceRegistry(const AnimSequenceRegistry&) = delete;
  AnimSequenceRegistry& operator=(const AnimSequenceRegistry&) = delete;
  // Deletes every sequence.
  ~AnimSequenceRegistry() { clear(); }

  // A new empty sequence of the value type, with `category` as its category
  // bits, or null (nothing registered) for an unknown type code. The caller
  // copies the time remap in, sets the creator, fills and sorts the keys,
  // attaches a destination or a property and binds it with add.
  AnimSequenceBase* createSequence(uint8_t category, int32_t typeCode);

  // Puts the sequence at the front of the owner's list; null is ignored.
  void add(AnimBindingNode*& listHead, AnimSequenceBase* sequence);
  // Deletes every sequence of the list, recycles its nodes and empties it.
  void releaseList(AnimBindingNode*& listHead);
  // Deletes every sequence. Owners' lists are not touched: release them first.
  void clear();

  // Evaluates every sequence at `time` (seconds). The low eight bits of
  // `mask` select categories; kExactTime skips frame snapping; `context` goes
  // to every destination. True when at least one sequence delivered a value.
  bool evaluate(double time, uint32_t mask, void* context);

  int32_t sequenceCount() const { return static_cast<int32_t>(sequences_.count()); }
  int32_t nodesInUse() const { return nodesInUse_; }
  // Nodes ever taken from the pool.
  uint64_t pooledNodes() const { return nodePool_.slotCount(); }

  // The scene's frames per second.
  double frameRate = 24.0;
  // When set, the registry's frame rate replaces every sequence's own in
  // frame snapping and time remapping.
  bool forceRegistryRate = true;

 private:
  KUtils::HashSet<AnimSequenceBase*> sequences_{10, 0.8f, 0.25f};
  AnimBindingNode* freeNodes_ = nullptr;
  int32_t nodesInUse_ = 0;
  KUtils::PoolAllocator<AnimBindingNode> nodePool_{10000};
};

}  // namespace kldx
