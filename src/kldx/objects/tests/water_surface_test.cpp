/*
 * Runs the water surface object against a fake scene that records structures, instances, materials
 * and the order of calls. Each test changes properties or the node, applies one deferred update
 * through the fixture, and then inspects the fake. An update handles instances first and resources
 * second, so an instance shows a newly made material only after a further update. The surface must
 * release what it made when it is disabled or destroyed. The last tests cover the wave and
 * appearance presets, which need no update.
 */
#include "kldx/objects/water_surface.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kldx/accel/tlas_instance.h"
#include "objects_fixture.h"

namespace kldx::testing {
namespace {

// Structures as named fakes with their grid, binding and subdivision;
// materials by id; every call logged in order.
class FakeWaterScene : public WaterScene {
 public:
  // One record per created structure. It stays after release, so tests can still read its counters
  // and last settings.
  struct Structure {
    FakeGeometry geometry;
    KUtils::Vector u, v, normal;
    float side = 0;
    int32_t bound = kNoMaterial;
    bool subdivision = false;
    int32_t level = 0;
    int resets = 0;
    int updates = 0;
    int releases = 0;
  };

  ObjectScene& objects() override { return scene; }
  // A surface with a negative id has no node and is skipped. The others are set on their node and
  // connected to the time-dependent list, which the clone test looks up later.
  void attachWaterSurface(MovableObject& surface) override {
    if (surface.id() < 0) return;
    scene.tree.setObject(surface.id(), &surface);
    scene.nodeGraph.connect({Graph::kMovable, surface.id(), nullptr}, {Graph::kTimeDependantList, 0, nullptr},
                            Graph::kFlagProgram);
  }
  bool zUp() const override { return sceneZUp; }
  float sceneScale() const override { return metersPerUnit; }
  BLASWrapper* createBLAS(const char* name) override {
    // A null result stands for a scene that has nothing to give yet. It leaves no record and no
    // log entry.
    if (refuseStructures) return nullptr;
    // Held by pointer because the address of the geometry member serves as the structure's handle;
    // it must not move when the vector grows.
    structures.push_back(std::make_unique<Structure>());
    structures.back()->geometry.name = name;
    log.push_back(std::string("createBLAS ") + name);
    return asGeometry(structures.back()->geometry);
  }
  // Throws on a handle this scene did not create, so a stray or null structure fails the test at
  // the call that passed it.
  Structure& of(const BLASWrapper* blas) {
    for (auto& s : structures) {
      if (asGeometry(s->geometry) == blas) return *s;
    }
    throw std::out_of_range("structure");
  }
  void addPlaneGrid(BLASWrapper* blas, const KUtils::Vector& u, const KUtils::Vector& v, const KUtils::Vector& normal,
                    float side) override {
    Structure& s = of(blas);
    s.u = u, s.v = v, s.normal = normal, s.side = side;
  }
  void setObjectSubdivision(BLASWrapper* blas, bool on, int32_t level) override {
    of(blas).subdivision = on;
    of(blas).level = level;
  }
  // Unlike the other calls, this one answers false for an unknown or null handle and does not
  // throw.
  bool hasBoundMaterial(const BLASWrapper* blas) const override {
    for (auto& s : structures) {
      if (asGeometry(s->geometry) == blas) return s->bound != kNoMaterial;
    }
    return false;
  }
  // Unbinding arrives here too, as a bind of kNoMaterial, and is logged like any other bind. This
  // lets tests check that it comes before a release or removal.
  void bindDisplacementMaterial(BLASWrapper* blas, int32_t material) override {
    of(blas).bound = material;
    log.push_back("bind " + std::to_string(material));
  }
  void resetGeometries(BLASWrapper* blas) override { ++of(blas).resets; }
  void markStructureForUpdate(BLASWrapper* blas) override { ++of(blas).updates; }
  int32_t addInstance(BLASWrapper* blas, const KUtils::Transform& transform, uint32_t materialCode) override {
    const int32_t id = scene.addInstance(&of(blas).geometry);
    scene.instances[id].world = transform;
    flags[id] = materialCode;
    return id;
  }
  void setInstanceTransform(int32_t instance, const KUtils::Transform& transform) override {
    scene.instances.at(instance).world = transform;
  }
  void setInstanceFlags(int32_t instance, uint32_t word) override { flags[instance] = word; }
  // Only counts and logs. The record is kept, so a second release would show up as a count of 2.
  void releaseSurfaceStructure(BLASWrapper* blas) override {
    ++of(blas).releases;
    log.push_back("release " + of(blas).geometry.name);
  }
  // Created on first request and then shared, so it is the one material that remains after all
  // surfaces are gone.
  int32_t fallbackMaterial() override {
    if (fallback == kNoMaterial) fallback = newMaterial("fallback");
    return fallback;
  }
  // The material id is passed by reference: the first call creates the material and writes the id
  // back, later calls refresh the same one. Each call is logged, creation or not.
  void updateWaterMaterial(int32_t& material, const std::string& name, const PropertyList& properties) override {
    if (material == kNoMaterial) material = newMaterial(name);
    waterFog[material] = properties.find("fog_mult")->value().asFloat();
    log.push_back("water " + name);
  }
  // Makes a new material on every call, so a changed id tells a test that the displacement was
  // rebuilt. The wind value is stored to show which settings it was built from.
  int32_t addOceanDisplacementMaterial(const std::string& name, const char* graphName, const KUtils::Transform&,
                                       const PropertyList& properties) override {
    const int32_t id = newMaterial(name);
    swell[id] = properties.find("wind")->value().asFloat();
    log.push_back("displacement " + name + " graph " + graphName);
    return id;
  }
  // The lookup throws for an id that is not present, so removing a material twice fails the test.
  void removeMaterial(int32_t material) override {
    log.push_back("remove " + materials.at(material));
    materials.erase(material);
  }

  // Ids run -1, -2, -3 and so on (~0, ~1, ~2), which keeps them apart from non-negative ids such
  // as the 6 that a test sets on a node.
  int32_t newMaterial(const std::string& name) {
    const int32_t id = ~nextMaterial++;
    materials[id] = name;
    return id;
  }

  FakeScene scene;
  bool sceneZUp = true;
  bool refuseStructures = false;
  float metersPerUnit = 0.01f;
  std::vector<std::unique_ptr<Structure>> structures;
  std::map<int32_t, uint32_t> flags;
  std::map<int32_t, std::string> materials;
  std::map<int32_t, float> waterFog;
  std::map<int32_t, float> swell;
  int32_t fallback = kNoMaterial;
  int32_t nextMaterial = 0;
  std::vector<std::string> log;
};

class WaterSurfaceTest : public ::testing::Test {
 protected:
  WaterSurfaceTest() { surface_ = make(); }
  // Runs before the members are destroyed and clears every node, so the tree holds no pointer to a
  // surface that is gone or about to go. Nodes whose surface died within the test are covered too.
  ~WaterSurfaceTest() override {
    for (MovableUID id : nodes_) s_.scene.tree.setObject(id, nullptr);
  }
  // The node id goes into nodes_ for the teardown. The caller owns the surface, while the tree
  // only points to it.
  std::unique_ptr<WaterSurfaceEx> make(const char* name = "Ocean") {
    const MovableUID node =
        s_.scene.tree.addNamedNode(kIdentityTransform, {}, KUtils::CharString(name), kRootId, false, 0);
    nodes_.push_back(node);
    auto surface = std::make_unique<WaterSurfaceEx>(s_, node);
    s_.attachWaterSurface(*surface);
    return surface;
  }
  // One deferred update of the scene.
  void update(WaterSurfaceEx& w, uint32_t bits) {
    // The order matters to the tests: instances are written before materials are made or replaced,
    // so the new material reaches the instance flags on the next update.
    w.updateInstances(toBuild_, bits);
    w.updateResources(bits);
  }
  static void setFloat(Property* p, float v) { p->setValue(floatValue(v)); }
  // Hands over the entries and leaves the log empty, so that the next check sees only later calls.
  std::vector<std::string> takeLog() { return std::exchange(s_.log, {}); }

  // Declared first and therefore destroyed last: the surfaces call back into the scene from their
  // destructors.
  FakeWaterScene s_;
  BLASBuildTable toBuild_;
  std::vector<MovableUID> nodes_;
  std::unique_ptr<WaterSurfaceEx> surface_;
};

// The plane is spanned by x and y when z is up, and the grid's second direction becomes z when y
// is up. The side is 10 m in scene units: 10 / 0.01 = 1000, and 10 / 1 = 10.
TEST_F(WaterSurfaceTest, TheGridLiesInTheUpPlaneOfTheSceneAtCreation) {
  update(*surface_, ChangeBits::kAll);
  const FakeWaterScene::Structure& zUp = s_.of(surface_->surfaceBLAS());
  EXPECT_EQ(surface_->upAxisAtCreation->value().asInt(), 2);
  expectNear(zUp.v, {0, 1, 0});
  expectNear(zUp.normal, {0, 0, 1});
  EXPECT_FLOAT_EQ(zUp.side, 1000.0f) << "10 m at 0.01 m per unit";
  EXPECT_EQ(zUp.geometry.name, "Ocean");
  EXPECT_EQ(toBuild_.count(), 1);

  s_.sceneZUp = false;
  s_.metersPerUnit = 1.0f;
  // An empty node name makes the structure fall back to a fixed default name.
  std::unique_ptr<WaterSurfaceEx> yUp = make("");
  update(*yUp, ChangeBits::kAll);
  EXPECT_EQ(yUp->upAxisAtCreation->value().asInt(), 1);
  const FakeWaterScene::Structure& y = s_.of(yUp->surfaceBLAS());
  expectNear(y.v, {0, 0, 1});
  expectNear(y.normal, {0, 1, 0});
  EXPECT_FLOAT_EQ(y.side, 10.0f);
  EXPECT_EQ(y.geometry.name, "WaterSurfaceBLAS");
  EXPECT_EQ(surface_->upAxisAtCreation->value().asInt(), 2) << "an existing surface keeps its axis";
}

// The displacement material must exist before it can be bound, so the bind comes last in the log.
TEST_F(WaterSurfaceTest, TheFirstUpdateBuildsTheSurfaceAndItsMaterialsInOrder) {
  update(*surface_, ChangeBits::kAll);
  const std::string id = std::to_string(surface_->id());
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"createBLAS Ocean", "water WaterSurfaceMtl_" + id,
                                                 "displacement WaterSurfaceDisplacementMtl_" + id +
                                                     " graph Water Surface Displacement",
                                                 "bind " + std::to_string(surface_->displacementMaterialId())}));
  const FakeWaterScene::Structure& s = s_.of(surface_->surfaceBLAS());
  EXPECT_EQ(s.bound, surface_->displacementMaterialId());
  EXPECT_GE(s.resets, 1);
  EXPECT_NE(surface_->fallbackMaterialId(), WaterScene::kNoMaterial);
  ASSERT_NE(surface_->surfaceInstance(), -1);
  EXPECT_EQ(surface_->instances()->instanceId, surface_->surfaceInstance());
  EXPECT_EQ(s_.flags[surface_->surfaceInstance()], 0x05000000u)
      << "before the first resources update no material exists yet";
  // No change bits are needed for this: the first update made the built-in material after the
  // instance was written, and this pass puts it into the flags.
  update(*surface_, 0);
  EXPECT_EQ(s_.flags[surface_->surfaceInstance()], packMaterialId(surface_->builtInMaterialId()));
  EXPECT_TRUE(surface_->wantsImmediateUpdate(0));
  EXPECT_TRUE(s_.scene.descriptions.isMovableObjectGroup(surface_->group()));
}

// A wave property such as wind is baked into the displacement material, so a change replaces the
// material instead of editing it.
TEST_F(WaterSurfaceTest, ChangingTheSwellReplacesTheDisplacementMaterial) {
  update(*surface_, ChangeBits::kAll);
  update(*surface_, 0);
  const int32_t first = surface_->displacementMaterialId();
  takeLog();
  setFloat(surface_->wind, 7.0f);
  update(*surface_, ChangeBits::kProperties);
  const int32_t second = surface_->displacementMaterialId();
  EXPECT_NE(second, first);
  EXPECT_EQ(s_.materials.count(first), 0u);
  EXPECT_FLOAT_EQ(s_.swell[second], 7.0f);
  const std::string id = std::to_string(surface_->id());
  const std::vector<std::string> log = takeLog();
  // The last four entries hold the required order: unbind, remove the old material, create the new
  // one, bind it. Removing first would leave the structure bound to a material that no longer
  // exists.
  const std::vector<std::string> tail(log.end() - 4, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"bind " + std::to_string(WaterScene::kNoMaterial),
                                            "remove WaterSurfaceDisplacementMtl_" + id,
                                            "displacement WaterSurfaceDisplacementMtl_" + id +
                                                " graph Water Surface Displacement",
                                            "bind " + std::to_string(second)}));

  // An appearance change refreshes the built-in material only.
  setFloat(surface_->fog_mult, 3.0f);
  update(*surface_, ChangeBits::kProperties);
  EXPECT_EQ(surface_->displacementMaterialId(), second);
  EXPECT_FLOAT_EQ(s_.waterFog[surface_->builtInMaterialId()], 3.0f);
}

TEST_F(WaterSurfaceTest, DisablingLeavesNoMaterialOrInstanceBehind) {
  update(*surface_, ChangeBits::kAll);
  update(*surface_, 0);
  // Kept in a local because the surface forgets its instance once it is disabled.
  const int32_t instance = surface_->surfaceInstance();
  surface_->enabled->setValue(boolValue(false));
  takeLog();
  update(*surface_, ChangeBits::kProperties);
  EXPECT_EQ(s_.scene.instances.count(instance), 0u);
  EXPECT_EQ(surface_->surfaceBLAS(), nullptr);
  const std::vector<std::string> released = takeLog();
  ASSERT_GE(released.size(), 2u);
  EXPECT_EQ(released[0], "bind " + std::to_string(WaterScene::kNoMaterial)) << "unbound before it goes";
  EXPECT_EQ(released[1], "release Ocean");
  EXPECT_EQ(s_.structures.front()->releases, 1);
  ASSERT_EQ(s_.materials.size(), 1u) << "only the shared fallback stays";
  EXPECT_EQ(s_.materials.begin()->second, "fallback");

  surface_->enabled->setValue(boolValue(true));
  update(*surface_, ChangeBits::kProperties);
  EXPECT_NE(surface_->surfaceInstance(), -1);
  EXPECT_EQ(s_.structures.size(), 2u) << "a new structure";
  // The shared fallback plus a fresh built-in and a fresh displacement material.
  EXPECT_EQ(s_.materials.size(), 3u);
  // Destroying an enabled surface must clean up as thoroughly as disabling it: its two materials
  // go, and the new structure is released once.
  surface_.reset();
  EXPECT_EQ(s_.materials.size(), 1u);
  EXPECT_EQ(s_.structures.back()->releases, 1) << "the destructor gives its structure back";
}

// A scene without structures to give (nothing loaded yet) builds nothing;
// the surface is built once it has one.
TEST_F(WaterSurfaceTest, WithoutAStructureNothingIsBuiltUntilTheSceneGivesOne) {
  s_.refuseStructures = true;
  update(*surface_, ChangeBits::kAll);
  EXPECT_EQ(surface_->surfaceBLAS(), nullptr);
  EXPECT_EQ(surface_->surfaceInstance(), -1);
  EXPECT_EQ(toBuild_.count(), 0);
  // The failed attempt must not use up the need to build: a plain property update is enough to
  // create the structure, queue it once and bind its material.
  s_.refuseStructures = false;
  update(*surface_, ChangeBits::kProperties);
  ASSERT_NE(surface_->surfaceBLAS(), nullptr);
  EXPECT_EQ(toBuild_.count(), 1);
  EXPECT_EQ(s_.of(surface_->surfaceBLAS()).bound, surface_->displacementMaterialId());
}

// The water is a flat sheet, so the scale along its up axis is reset to 1. The scales of 2 in the
// plane and the offset pass through.
TEST_F(WaterSurfaceTest, TheUpAxisScaleOfTheNodeDoesNotScaleTheSurface) {
  update(*surface_, ChangeBits::kAll);
  const KUtils::Transform scaled{{{2, 0, 0}, {0, 2, 0}, {0, 0, 3}}, {1, 2, 3}};
  s_.scene.tree.setTransform(surface_->id(), scaled);
  update(*surface_, ChangeBits::kTransform);
  expectNear(s_.scene.instances.at(surface_->surfaceInstance()).world, {{{2, 0, 0}, {0, 2, 0}, {0, 0, 1}}, {1, 2, 3}});
}

TEST_F(WaterSurfaceTest, WithoutTheBuiltInMaterialTheNodesOrTheFallbackMaterialShows) {
  update(*surface_, ChangeBits::kAll);
  update(*surface_, 0);
  surface_->useBuiltInMaterial->setValue(boolValue(false));
  // The appearance properties lose their Active flag as soon as the switch is set, before any
  // update runs.
  for (const Property* p : {surface_->refl_glossiness, surface_->refl_color, surface_->refract_glossiness,
                            surface_->refract_color, surface_->fog_color, surface_->fog_mult}) {
    EXPECT_EQ(p->flags() & Property::Active, 0u) << p->desc().key.ptr();
  }
  update(*surface_, ChangeBits::kProperties);
  EXPECT_EQ(s_.flags[surface_->surfaceInstance()], packMaterialId(surface_->fallbackMaterialId()));
  // A material set on the node takes precedence over the fallback.
  s_.scene.tree.setMaterial(surface_->id(), 6);
  update(*surface_, ChangeBits::kMaterial);
  EXPECT_EQ(s_.flags[surface_->surfaceInstance()], 0x04000006u);
  // Takes back the use of material 6 that the test added to the node.
  s_.scene.tree.setMaterial(surface_->id(), TransformTree::kNoMaterial);
}

// The first update leaves a displacement material bound, so the switch is tried on a finished
// surface. The same record is read throughout, which shows that toggling changes the existing
// structure and does not build another.
TEST_F(WaterSurfaceTest, HighDetailSubdividesAtLevelThreeOnceAMaterialIsBound) {
  update(*surface_, ChangeBits::kAll);
  surface_->usehqtess->setValue(boolValue(true));
  update(*surface_, ChangeBits::kProperties);
  const FakeWaterScene::Structure& s = s_.of(surface_->surfaceBLAS());
  EXPECT_TRUE(s.subdivision);
  EXPECT_EQ(s.level, 3);
  surface_->usehqtess->setValue(boolValue(false));
  update(*surface_, ChangeBits::kProperties);
  EXPECT_FALSE(s.subdivision);
  EXPECT_EQ(s.level, 1);
}

TEST_F(WaterSurfaceTest, ACloneJoinsTheTimeListWithItsOwnValues) {
  setFloat(surface_->wind, 4.0f);
  // Adds a bare node rather than calling make, which would attach a surface of its own; attaching
  // is what the clone has to do here.
  const MovableUID node = s_.scene.tree.addNamedNode(kIdentityTransform, {}, KUtils::CharString("Copy"), kRootId,
                                                     false, 0);
  nodes_.push_back(node);
  // The clone is returned as a raw pointer that the caller owns. It is destroyed at the end of the
  // test, and the teardown then clears its node.
  std::unique_ptr<MovableObject> copy(surface_->clone(node, -1, false));
  EXPECT_FLOAT_EQ(static_cast<WaterSurfaceEx&>(*copy).wind->value().asFloat(), 4.0f);
  EXPECT_EQ(s_.scene.tree.getObject(node), copy.get());
  EXPECT_TRUE(s_.scene.nodeGraph.isConnected({Graph::kMovable, node, nullptr},
                                             {Graph::kTimeDependantList, 0, nullptr}));
}

// Presets are matched by comparing the current values of one category, so no chosen index has to
// be stored. A new surface matches no wave preset (0) but does match appearance preset 1.
TEST_F(WaterSurfaceTest, PresetsSetTheirCategoryAndAreRecognised) {
  WaterSurfaceEx& w = *surface_;
  EXPECT_EQ(w.findMatchingWavePreset(), 0) << "Custom";
  EXPECT_EQ(w.findMatchingAppearancePreset(), 1) << "Clear";

  setFloat(w.sharpness, 0.5f);
  w.windir->setValue(floatValue(1.5707964f));
  // Choosing a preset also resets the wave values it does not name: sharpness goes from 0.5 back
  // to 0.9. The direction is excluded from this and from the comparison.
  w.chooseWavePreset(3);
  EXPECT_FLOAT_EQ(w.wind->value().asFloat(), 10.0f);
  EXPECT_FLOAT_EQ(w.sharpness->value().asFloat(), 0.9f) << "back to its default";
  EXPECT_FLOAT_EQ(w.windir->value().asFloat(), 1.5707964f) << "the direction is no part of a preset";
  EXPECT_EQ(w.findMatchingWavePreset(), 3);

  // A wind of 2.0004 is 0.0004 off the preset and still matches; 2.002 is 0.002 off, beyond the
  // tolerance, and counts as Custom.
  setFloat(w.wind, 2.0004f);
  setFloat(w.velcoh, 0.6f);
  setFloat(w.bell, 0.72f);
  EXPECT_EQ(w.findMatchingWavePreset(), 2) << "Lake within 0.001";
  setFloat(w.wind, 2.002f);
  EXPECT_EQ(w.findMatchingWavePreset(), 0);

  w.chooseAppearancePreset(4);
  EXPECT_EQ(w.findMatchingAppearancePreset(), 4);
  setFloat(w.fog_mult, 16.0f);
  EXPECT_EQ(w.findMatchingAppearancePreset(), 0);
}

// Leaving Custom for a preset saves the user's values, and choosing 0 again restores them: wind
// goes 5, 0.3, 5. With nothing saved, 0 gives the defaults.
TEST_F(WaterSurfaceTest, CustomBringsTheUsersOwnValuesBack) {
  WaterSurfaceEx& w = *surface_;
  w.chooseWavePreset(0);
  EXPECT_FLOAT_EQ(w.wind->value().asFloat(), 2.0f) << "Custom without saved values: the defaults";
  setFloat(w.wind, 5.0f);
  w.chooseWavePreset(1);
  EXPECT_FLOAT_EQ(w.wind->value().asFloat(), 0.3f);
  w.chooseWavePreset(0);
  EXPECT_FLOAT_EQ(w.wind->value().asFloat(), 5.0f);

  // Only wind is captured, since the other wave values are back at their defaults and need no
  // entry.
  const PropertyValueMap captured = w.capturePresetValues(WaterCategory::kWaves, {});
  EXPECT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured.count("wind"), 1u);
}

}  // namespace
}  // namespace kldx::testing
