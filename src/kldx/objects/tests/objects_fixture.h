/*
 * FakeScene implements the interfaces the transform tree and the movable objects call back into,
 * and answers them from plain public containers. Tests fill those containers beforehand, run the
 * real tree, and then read from them what was removed, marked, copied or counted. TestObject is
 * the object kind to hang on a node, and the free functions at the end build transforms and id
 * tables and compare results.
 */
#pragma once
// A scene for the object tests: a real node graph, property registry,
// instance pool and transform tree over an in-memory top-level structure
// whose instances name their geometry.

#include <gtest/gtest.h>

#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/transforms/instance_record_pool.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/objects/object_properties.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "props/kldx_property_desc.h"

namespace kldx::testing {

inline constexpr float kPi = std::numbers::pi_v<float>;

// Geometry as the objects see it: an opaque pointer. The fake hands out
// the addresses of these names.
struct FakeGeometry {
  std::string name;
};

// The result is a disguised FakeGeometry address: it may be passed around and compared, but never
// dereferenced as a BLASWrapper. The way back is valid only for non-null pointers made here.
inline BLASWrapper* asGeometry(FakeGeometry& g) { return reinterpret_cast<BLASWrapper*>(&g); }
inline const FakeGeometry& fromGeometry(const BLASWrapper* g) { return *reinterpret_cast<const FakeGeometry*>(g); }

struct FakeInstance {
  FakeGeometry* geometry = nullptr;
  uint8_t mask = 0x3F;
  // Flags from several marks merge here, so a repeated mark with the same flag shows only in the
  // counter below.
  uint32_t dirtyFlags = 0;
  int dirtyMarks = 0;
  BoundingBox bounds;
  KUtils::Transform world = kIdentityTransform;
};

// A small object kind with one ordinary and one output property and two
// watched graph slots.
struct TestRecord {
  Property* size = nullptr;
  Property* statistic = nullptr;
};

class FakeScene;

// TestRecord must stay the first base. Bases are built in order, so its pointers are set to null
// before the MovableObject constructor receives the record and fills them; the other way round,
// the null initializers would wipe them out.
class TestObject final : public TestRecord, public MovableObject {
 public:
  static constexpr const char* kSlots[] = {"mesh", "excl"};

  TestObject(FakeScene& scene, MovableUID id, int32_t kind = ObjectKind::kDecal);
  MovableObject* clone(MovableUID newId, int32_t instanceId, bool copyFixedConnections) override;

  // Counts destructions, so tests see which objects died.
  int* destroyed = nullptr;
  ~TestObject() override {
    if (destroyed) ++*destroyed;
  }

 private:
  FakeScene& fake_;
};

class FakeScene : public ObjectScene, public TopLevelInstances, public MaterialUses {
 public:
  FakeScene() { createCameraPropertyDescs(descriptions); }

  // ObjectScene
  void onMovableObjectChanged(MovableUID id, uint32_t bits) override {
    // Bits from several changes add up under one id, and negative ids leave no entry.
    if (id >= 0) dirty[id] |= bits;
  }
  void forgetChanges(MovableUID id) override { dirty.erase(id); }
  TransformTree& transformTree() override { return tree; }
  Graph& graph() override { return nodeGraph; }
  PropertyDescriptionsManager& propertyDescriptions() override { return descriptions; }
  InstanceRecordPool& instanceRecords() override { return pool; }
  TopLevelInstances& topLevel() override { return *this; }
  // Null means either an unknown instance or one without geometry. The pointer is read before the
  // erase, which ends the life of the entry.
  BLASWrapper* removeInstance(int32_t instance) override {
    const auto it = instances.find(instance);
    if (it == instances.end()) return nullptr;
    FakeGeometry* geometry = it->second.geometry;
    instances.erase(it);
    return geometry ? asGeometry(*geometry) : nullptr;
  }
  BLASWrapper* releaseLight(int32_t lightIndex) override {
    releasedLights.push_back(lightIndex);
    lightsChanged = true;
    return nullptr;
  }
  void collectOrphanGeometry(BLASWrapper* geometry, OrphanGeometry& names) override {
    names.insert(fromGeometry(geometry).name);
  }
  void dropOrphanGeometry(const OrphanGeometry& names) override {
    dropped.insert(dropped.end(), names.begin(), names.end());
  }
  // Nodes without an instance have -1 here, so cloning them leaves no record.
  void copyInstanceAnimation(int32_t newInstance, int32_t sourceInstance) override {
    if (newInstance != -1 && sourceInstance != -1) animationCopies.emplace_back(newInstance, sourceInstance);
  }
  CameraEx* renderCamera() override { return render; }
  CameraEx* activeCamera() override { return active; }
  void setOriginalCameraId(MovableUID id) override { originalCameraId = id; }
  void storeMovedCamera(MovableUID id, const KUtils::Transform& transform, float rollDeg) override {
    movedCameras[id] = {transform, rollDeg};
  }

  // TopLevelInstances
  bool changeInstanceMask(int32_t instance, uint8_t bits, int mode) override {
    // An unknown instance throws here, as at() does not create entries.
    FakeInstance& i = instances.at(instance);
    const uint8_t before = i.mask;
    // As the top-level structure does: a clip mesh keeps its visibility bits.
    if ((i.mask & 0x80) != 0) bits &= static_cast<uint8_t>(~0x3F);
    // A mode other than kSetBits clears. For a clip mesh with mask 0xBF, bits 0x3F have just been
    // reduced to 0, so the mask stays and the result is false. With mask 0x3F, clearing 0x01 gives
    // 0x3E and true.
    i.mask = mode == kSetBits ? static_cast<uint8_t>(i.mask | bits) : static_cast<uint8_t>(i.mask & ~bits);
    return i.mask != before;
  }
  void markInstanceDirty(int32_t instance, uint32_t changeFlags) override {
    FakeInstance& i = instances.at(instance);
    i.dirtyFlags |= changeFlags;
    ++i.dirtyMarks;
  }
  // Geometry shared by two instances stays registered until the last of them is removed.
  bool isGeometryRegistered(const BLASWrapper* geometry) const override {
    for (const auto& [id, i] : instances) {
      if (i.geometry && asGeometry(*i.geometry) == geometry) return true;
    }
    return false;
  }
  // The copy shares the geometry pointer and also takes over the dirty flags and mark count of its
  // source. An unknown instance gives -1.
  int32_t cloneInstance(int32_t instance) override {
    const auto it = instances.find(instance);
    if (it == instances.end()) return -1;
    const FakeInstance copy = it->second;
    instances[nextInstance] = copy;
    return nextInstance++;
  }
  bool instanceBounds(int32_t instance, BoundingBox& localBounds, KUtils::Transform& world) const override {
    const auto it = instances.find(instance);
    if (it == instances.end()) return false;
    localBounds = it->second.bounds;
    world = it->second.world;
    return true;
  }

  // MaterialUses
  void changeUseCount(int32_t material, int delta) override { uses[material] += delta; }

  int32_t addInstance(FakeGeometry* geometry) {
    instances[nextInstance].geometry = geometry;
    return nextInstance++;
  }

  std::map<MovableUID, uint32_t> dirty;
  std::map<int32_t, FakeInstance> instances;
  // This only grows, so the number of a removed instance is not handed out again.
  int32_t nextInstance = 100;
  std::vector<int32_t> releasedLights;
  bool lightsChanged = false;
  std::vector<std::string> dropped;
  std::vector<std::pair<int32_t, int32_t>> animationCopies;
  // Net count per material: a first change starts from 0, and each clone that keeps the material
  // adds to it.
  std::map<int32_t, int> uses;
  CameraEx* render = nullptr;
  CameraEx* active = nullptr;
  // The start value differs from -1, so a stored -1 can be told from no call at all.
  MovableUID originalCameraId = -100;
  struct Moved {
    KUtils::Transform transform;
    float rollDeg;
  };
  std::map<MovableUID, Moved> movedCameras;

  Graph nodeGraph;
  PropertyDescriptionsManager descriptions;
  InstanceRecordPool pool{4};
  // Declared last because it is built over this scene: the graph, descriptions, pool and
  // containers above exist before it and are destroyed after it.
  TransformTree tree{*this, this};
};

inline KUtils::PooledStringRef testObjectGroup(PropertyDescriptionsManager& manager) {
  // Offsets are counted from TestRecord, so the constructor below has to pass the object cast to
  // that base. A new property needs both a field there and a row here.
  const PropertyRow rows[] = {PropertyRow("size", offsetof(TestRecord, size), floatValue(1.0f)),
                              PropertyRow("statistic", offsetof(TestRecord, statistic), floatValue(0.0f))};
  KUtils::PooledStringRef group = declareObjectProperties(manager, "TestObject", rows);
  // An output: writing it is no change of the object.
  manager.findDescription(group, "statistic")->flags |= PropertyDesc::ReadOnly;
  return group;
}

inline TestObject::TestObject(FakeScene& scene, MovableUID id, int32_t kind)
    : MovableObject(kind, scene, id, testObjectGroup(scene.propertyDescriptions()), static_cast<TestRecord*>(this),
                    kSlots),
      fake_(scene) {}

// Only size carries over: statistic keeps its default and the destruction counter stays null, so
// the death of a copy is not counted. The instance and connection arguments are ignored.
inline MovableObject* TestObject::clone(MovableUID newId, int32_t, bool) {
  auto* copy = new TestObject(fake_, newId, kind());
  copy->size->setValue(size->value());
  return copy;
}

// A name as text; the empty text for a null name.
inline std::string text(const KUtils::CharString& s) { return s.ptr() ? s.ptr() : ""; }

inline KUtils::Transform translation(float x, float y, float z) { return {KUtils::Matrix::identity(), {x, y, z}}; }

// A turn by `degrees` about Z.
inline KUtils::Transform rotationZ(float degrees, KUtils::Vector offset = {}) {
  const double r = degrees * 3.14159265358979323846 / 180.0;
  const auto c = static_cast<float>(std::cos(r));
  const auto s = static_cast<float>(std::sin(r));
  // The three vectors are the images of the axes: at 90 degrees x goes to y and y to minus x. The
  // cosine is then tiny but not exactly zero, so compare results with expectNear.
  return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}, offset};
}

inline void expectNear(const KUtils::Vector& a, const KUtils::Vector& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

inline void expectNear(const KUtils::Matrix& a, const KUtils::Matrix& b, float tolerance = 1e-5f) {
  for (int i = 0; i < 3; ++i) expectNear(a[i], b[i], tolerance);
}

inline void expectNear(const KUtils::Transform& a, const KUtils::Transform& b, float tolerance = 1e-5f) {
  expectNear(a.m, b.m, tolerance);
  expectNear(a.offset, b.offset, tolerance);
}

// Sorting makes comparisons independent of table order, while duplicates are kept and so show up
// as a mismatch.
inline std::vector<int32_t> sorted(const ObjectIdTable& ids) {
  std::vector<int32_t> v(ids.begin(), ids.end());
  std::sort(v.begin(), v.end());
  return v;
}

inline ObjectIdTable idTable(std::initializer_list<int32_t> ids) {
  ObjectIdTable table;
  for (int32_t id : ids) table.append(id);
  return table;
}

}  // namespace kldx::testing
