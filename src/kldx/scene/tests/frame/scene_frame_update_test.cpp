// The scene's work between frames: change marks on objects and their
// parents, procedural regeneration in dependency order, the frame update's
// top-level levels and change flags, the dispatch-splitting switch and the
// render core's view of a run of edits.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kldx/objects/transforms/movable_object.h"
#include "kldx/objects/object_properties.h"
#include "kldx/options/post_process_settings.h"
#include "kldx/scene/scene.h"
#include "render_log_capture.h"
#include "scene_fixture.h"

namespace kldx_test {
namespace {

// The access record of the probe objects' one property.
struct ProbeProperties {
  kldx::Property* weight = nullptr;
};

// An object that depends on whatever its "target" slot is connected to and
// records the scene's calls.
class ProbeObject final : public ProbeProperties, public kldx::MovableObject {
 public:
  static constexpr const char* kProbeSlots[] = {"target"};

  ProbeObject(kldx::Scene& scene, kldx::MovableUID id, std::vector<kldx::MovableUID>* order)
      : MovableObject(kldx::ObjectKind::kDecal, scene, id, probeGroup(scene.propertyDescriptions()),
                      static_cast<ProbeProperties*>(this), kProbeSlots),
        order_(order) {}

  bool wantsImmediateUpdate(uint32_t) const override { return acceptsNow; }
  void updateInstances(kldx::BLASBuildTable&, uint32_t bits) override {
    instanceUpdates.push_back(bits);
    if (order_) order_->push_back(id());
  }
  void updateResources(uint32_t bits) override { resourceUpdates.push_back(bits); }

  bool acceptsNow = true;
  std::vector<uint32_t> instanceUpdates;
  std::vector<uint32_t> resourceUpdates;

 private:
  static KUtils::PooledStringRef probeGroup(kldx::PropertyDescriptionsManager& manager) {
    const kldx::PropertyRow rows[] = {kldx::PropertyRow("weight", offsetof(ProbeProperties, weight), kldx::Variant(int32_t{1}))};
    return kldx::declareObjectProperties(manager, "FrameUpdateProbe", rows);
  }
  std::vector<kldx::MovableUID>* order_;
};

class FrameUpdateTest : public SceneTest {
 protected:
  // A scene with heaps for 4 x 4 pixels over a fake top level and lights.
  kldx::Scene& makeFrameScene() {
    makeReadyScene(4, 4);
    top = new FakeTopLevel;
    fakeLights = new FakeLights;
    for (size_t i = 0; i < devices.size(); ++i) {
      top->instances.push_back(makeTable(device(i), 1, 212, "Instances"));
      fakeLights->perDevice.emplace_back();
    }
    scene->mainTLAS.reset(top);
    scene->lights.reset(fakeLights);
    return *scene;
  }

  // A node under `parent` holding a probe object.
  ProbeObject* addProbe(kldx::MovableUID parent = kldx::kRootId, std::vector<kldx::MovableUID>* order = nullptr) {
    const kldx::MovableUID id =
        scene->tree.addNode(kldx::kIdentityTransform, {}, "probe", "", parent, false, -1, kldx::Graph::kFlagProgram);
    auto* object = new ProbeObject(*scene, id, order);
    scene->tree.setObject(id, object);
    return object;
  }

  // `dependent` depends on `source` through its "target" slot.
  void dependOn(const ProbeObject& dependent, const ProbeObject& source) {
    scene->nodeGraph.connect({kldx::Graph::kMovable, dependent.id(), "target"}, {kldx::Graph::kMovable, source.id()},
                             kldx::Graph::kFlagProgram);
  }

  struct FrameResult {
    bool restart;
    uint8_t changed;
    uint8_t refitOnly;
  };
  FrameResult frame() {
    uint8_t changed = 0, refitOnly = 0;
    const bool restart = scene->frameUpdate.updateFrame(changed, refitOnly, true);
    return {restart, changed, refitOnly};
  }

  FakeTopLevel* top = nullptr;
  FakeLights* fakeLights = nullptr;
};

TEST_F(FrameUpdateTest, AMarkClimbsToTheParentsOnceAndStopsWhereTheBitsAreHeld) {
  makeFrameScene();
  ProbeObject* parent = addProbe();
  ProbeObject* child = addProbe(parent->id());
  scene->changedObjects.clear();
  scene->frameUpdate.proceduralUpdatePending = false;

  scene->onMovableObjectChanged(child->id(), kldx::ChangeBits::kTransform);
  EXPECT_EQ(scene->changedObjects.at(child->id()), kldx::ChangeBits::kTransform);
  EXPECT_EQ(scene->changedObjects.at(parent->id()), kldx::Scene::kChildChangedBit);
  EXPECT_TRUE(scene->frameUpdate.proceduralUpdatePending);
  // The child holds the bits: the second mark stops there.
  scene->changedObjects.erase(parent->id());
  scene->onMovableObjectChanged(child->id(), kldx::ChangeBits::kTransform);
  EXPECT_FALSE(scene->changedObjects.contains(parent->id()));

  // Marks stay on the object itself when the tree is not keyed by index; an
  // object that would rather wait asks for no update.
  scene->changedObjects.clear();
  scene->frameUpdate.proceduralUpdatePending = false;
  scene->treeByIndex = false;
  child->acceptsNow = false;
  scene->onMovableObjectChanged(child->id(), kldx::ChangeBits::kMaterial);
  EXPECT_EQ(scene->changedObjects.size(), 1u);
  EXPECT_FALSE(scene->frameUpdate.proceduralUpdatePending);
  scene->onMovableObjectChanged(-1, kldx::ChangeBits::kMaterial);
  EXPECT_EQ(scene->changedObjects.size(), 1u);
}

TEST_F(FrameUpdateTest, ProceduralObjectsUpdateOnceEachAfterWhatTheyDependOn) {
  makeFrameScene();
  std::vector<kldx::MovableUID> order;
  ProbeObject* mesh = addProbe(kldx::kRootId, &order);
  ProbeObject* scatter = addProbe(kldx::kRootId, &order);
  ProbeObject* bystander = addProbe(kldx::kRootId, &order);
  dependOn(*scatter, *mesh);
  scene->changedObjects.clear();

  scene->onMovableObjectChanged(mesh->id(), kldx::ChangeBits::kTransform);
  EXPECT_TRUE(scene->frameUpdate.updateProceduralObjects(false));
  EXPECT_EQ(mesh->instanceUpdates, std::vector<uint32_t>{kldx::ChangeBits::kTransform});
  EXPECT_EQ(scatter->instanceUpdates, std::vector<uint32_t>{kldx::Scene::kChildChangedBit});
  EXPECT_TRUE(bystander->instanceUpdates.empty());
  EXPECT_TRUE(scene->changedObjects.empty());
  EXPECT_FALSE(scene->frameUpdate.proceduralUpdatePending);
  // Nothing marked: nothing updates.
  EXPECT_FALSE(scene->frameUpdate.updateProceduralObjects(false));

  // Two objects depending on each other update once each, whichever is
  // reached first waiting for the other.
  mesh->instanceUpdates.clear();
  scatter->instanceUpdates.clear();
  dependOn(*mesh, *scatter);
  scene->changedObjects.clear();
  order.clear();
  scene->onMovableObjectChanged(scatter->id(), kldx::ChangeBits::kProperties);
  EXPECT_TRUE(scene->frameUpdate.updateProceduralObjects(false));
  EXPECT_EQ(mesh->instanceUpdates.size(), 1u);
  EXPECT_EQ(scatter->instanceUpdates.size(), 1u);
  EXPECT_EQ(order.size(), 2u);
}

// A fur's sources are connected into its slot (source -> fur "src_objs"),
// the other way round from a scatter's targets: a changed source marks the
// object holding the slot either way.
TEST_F(FrameUpdateTest, ASourceConnectedIntoAnObjectsDependencySlotMarksThatObject) {
  makeFrameScene();
  ProbeObject* mesh = addProbe();
  ProbeObject* fur = addProbe();
  ProbeObject* bystander = addProbe();
  scene->nodeGraph.connect({kldx::Graph::kMovable, mesh->id()}, {kldx::Graph::kMovable, fur->id(), "target"},
                           kldx::Graph::kFlagProgram);
  // A connection into a slot the object does not depend through marks nothing.
  scene->nodeGraph.connect({kldx::Graph::kMovable, mesh->id()}, {kldx::Graph::kMovable, bystander->id(), "other"},
                           kldx::Graph::kFlagProgram);
  scene->changedObjects.clear();

  scene->onMovableObjectChanged(mesh->id(), kldx::ChangeBits::kGeometry);
  EXPECT_TRUE(scene->frameUpdate.updateProceduralObjects(false));
  EXPECT_EQ(fur->instanceUpdates, std::vector<uint32_t>{kldx::Scene::kChildChangedBit});
  EXPECT_TRUE(bystander->instanceUpdates.empty());
}

// A chain of dependents far longer than a call stack could follow: each
// object updates once, after the one it depends on.
TEST_F(FrameUpdateTest, ALongDependencyChainUpdatesInOrderWithoutRecursion) {
  constexpr size_t kChainLength = 30000;
  makeFrameScene();
  std::vector<kldx::MovableUID> order;
  std::vector<ProbeObject*> chain{addProbe(kldx::kRootId, &order)};
  for (size_t i = 1; i < kChainLength; ++i) {
    chain.push_back(addProbe(kldx::kRootId, &order));
    dependOn(*chain[i], *chain[i - 1]);
  }
  scene->changedObjects.clear();
  scene->onMovableObjectChanged(chain.front()->id(), kldx::ChangeBits::kTransform);
  EXPECT_TRUE(scene->frameUpdate.updateProceduralObjects(false));
  ASSERT_EQ(order.size(), kChainLength);
  for (size_t i = 0; i < kChainLength; ++i) ASSERT_EQ(order[i], chain[i]->id()) << i;
  EXPECT_EQ(chain.back()->instanceUpdates, std::vector<uint32_t>{kldx::Scene::kChildChangedBit});
}

TEST_F(FrameUpdateTest, InRestrictedModeARefusedUpdateWaitsInTheChangeMarks) {
  makeFrameScene();
  ProbeObject* waiting = addProbe();
  ProbeObject* eager = addProbe();
  waiting->acceptsNow = false;
  scene->changedObjects.clear();
  scene->frameUpdate.proceduralUpdatePending = false;

  scene->onMovableObjectChanged(waiting->id(), kldx::ChangeBits::kTransform);
  // No object asked to update at once: restricted mode leaves the marks.
  EXPECT_FALSE(scene->frameUpdate.updateProceduralObjects(true));
  EXPECT_EQ(scene->changedObjects.size(), 1u);

  scene->onMovableObjectChanged(eager->id(), kldx::ChangeBits::kTransform);
  EXPECT_TRUE(scene->frameUpdate.proceduralUpdatePending);
  EXPECT_TRUE(scene->frameUpdate.updateProceduralObjects(true));
  EXPECT_EQ(eager->instanceUpdates.size(), 1u);
  EXPECT_TRUE(waiting->instanceUpdates.empty());
  EXPECT_EQ(scene->changedObjects.at(waiting->id()), kldx::ChangeBits::kTransform);
}

TEST_F(FrameUpdateTest, ASlowProceduralUpdateIsLoggedAndMarked) {
  makeFrameScene();
  ProbeObject* first = addProbe();
  ProbeObject* second = addProbe();
  struct SlowCase {
    std::vector<ProbeObject*> marked;
    int64_t milliseconds;
    std::string line;  // empty: nothing logged
    int level;
    bool slow;
  };
  const SlowCase cases[] = {
      {{first, second}, 1500, "2 procedural objects updated in 1500 ms.\n", kldx::LogWarning, true},
      {{first}, 40, "1 procedural object updated in 40 ms.\n", kldx::LogInfo, true},
      {{first}, 29, "", 0, false},
  };
  for (const SlowCase& c : cases) {
    SCOPED_TRACE(c.milliseconds);
    int64_t now = 1000;
    scene->frameUpdate.updateClock = [&now, &c] { return std::exchange(now, now + c.milliseconds); };
    scene->changedObjects.clear();
    for (ProbeObject* object : c.marked) scene->onMovableObjectChanged(object->id(), kldx::ChangeBits::kProperties);
    LogCapture log;
    EXPECT_TRUE(scene->frameUpdate.updateProceduralObjects(false));
    const std::vector<LogLine> lines = log.take();
    if (c.line.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].text, c.line);
      EXPECT_EQ(lines[0].level, c.level);
    }
    EXPECT_EQ(scene->frameUpdate.slowProceduralUpdate, c.slow);
  }
}

TEST_F(FrameUpdateTest, WithoutChangesTheFrameUpdateReportsNothingAndBuildsNothing) {
  makeFrameScene();
  const ID3D12DescriptorHeap* heap = scene->deviceData[0].sceneHeap.get();
  const FrameResult result = frame();
  EXPECT_FALSE(result.restart);
  EXPECT_EQ(result.changed, 0);
  EXPECT_EQ(result.refitOnly, 0);
  EXPECT_EQ(top->updates + top->rebuilds, 0);
  EXPECT_TRUE(fakeLights->gpuLightUpdates.empty());
  EXPECT_EQ(scene->deviceData[0].sceneHeap.get(), heap);
}

TEST_F(FrameUpdateTest, TheTopLevelWorkFollowsItsPendingLevel) {
  struct LevelCase {
    const char* name;
    FakeTopLevel::PendingBuilds pending;
    bool restart;
    uint8_t refitOnly;
    int updates;
    int rebuilds;
    bool newHeap;
  };
  const LevelCase cases[] = {
      {"instance data", {false, false, false, 2}, true, 0, 1, 0, false},
      {"refit alone", {false, false, true, 0}, false, 1, 1, 0, false},
      {"rebuild", {false, true, false, 0}, true, 0, 0, 1, false},
      {"rebuild with a new heap", {true, true, true, 3}, true, 0, 0, 1, true},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    makeFrameScene();
    const ID3D12DescriptorHeap* heap = scene->deviceData[0].sceneHeap.get();
    top->pending = c.pending;
    const FrameResult result = frame();
    EXPECT_EQ(result.restart, c.restart);
    EXPECT_EQ(result.changed, c.restart ? 1 : 0);
    EXPECT_EQ(result.refitOnly, c.refitOnly);
    EXPECT_EQ(top->updates, c.updates);
    EXPECT_EQ(top->rebuilds, c.rebuilds);
    EXPECT_EQ(scene->deviceData[0].sceneHeap.get() != heap, c.newHeap);
    EXPECT_EQ(scene->sceneState, kldx::Scene::kUsable);
    // The work ran: the next frame has none.
    EXPECT_FALSE(frame().restart);
  }
  top->pending.rebuild = true;
  top->rebuildSucceeds = false;
  EXPECT_TRUE(frame().restart);
  EXPECT_EQ(scene->sceneState, kldx::Scene::kBroken);
}

TEST_F(FrameUpdateTest, ChangedMaterialsReachTheTopLevelAndARepackMakesANewHeap) {
  makeFrameScene();
  const ID3D12DescriptorHeap* heap = scene->deviceData[0].sceneHeap.get();
  materials.changedMaterials = {3, ~4};
  // The structures repack their buffers: their descriptors move.
  top->materialRepack = true;
  frame();
  ASSERT_EQ(top->changedMaterialSets.size(), 1u);
  EXPECT_EQ(top->changedMaterialSets[0], (std::unordered_set<int32_t>{3, ~4}));
  EXPECT_EQ(top->materialFlagUpdates, 1);
  EXPECT_NE(scene->deviceData[0].sceneHeap.get(), heap);
  // Handed over once; without changes the heap stays.
  heap = scene->deviceData[0].sceneHeap.get();
  frame();
  EXPECT_EQ(top->changedMaterialSets.size(), 1u);
  EXPECT_EQ(top->materialFlagUpdates, 2);
  EXPECT_EQ(scene->deviceData[0].sceneHeap.get(), heap);
}

TEST_F(FrameUpdateTest, ChangeFlagsRunTheirWorkOnceAndAreCleared) {
  makeFrameScene();
  scene->lightsChanged = true;
  scene->animatedValuesChanged = true;
  EXPECT_TRUE(frame().restart);
  // The light list is rebuilt with the animation's values.
  EXPECT_EQ(fakeLights->gpuLightUpdates, std::vector<bool>{true});
  EXPECT_FALSE(scene->lightsChanged);
  EXPECT_FALSE(scene->animatedValuesChanged);
  EXPECT_FALSE(frame().restart);

  scene->animatedShading = true;
  EXPECT_TRUE(frame().restart);
  EXPECT_FALSE(scene->animatedShading);

  // Animated values alone change the image only once a camera was made
  // active.
  scene->animatedValuesChanged = true;
  EXPECT_FALSE(frame().restart);
  kldx::CameraEx* camera = scene->createCamera("shot");
  scene->setActiveCamera(camera->id());
  // The new camera's own creation mark is not what this frame is about.
  scene->changedObjects.clear();
  EXPECT_TRUE(scene->activeCameraSet);
  EXPECT_EQ(scene->activeCamera(), camera);
  scene->animatedValuesChanged = true;
  const FrameResult animated = frame();
  EXPECT_TRUE(animated.restart);
  // Not a scene change of its own.
  EXPECT_EQ(animated.changed, 0);

  scene->constants.lutChanged = true;
  EXPECT_FALSE(frame().restart);
  EXPECT_FALSE(scene->constants.lutChanged);
}

TEST_F(FrameUpdateTest, DirtyStructuresAreBuiltWhenTheirRebuildIsPending) {
  makeFrameScene();
  int first = 0, second = 0;
  auto* a = reinterpret_cast<kldx::BLASWrapper*>(&first);
  auto* b = reinterpret_cast<kldx::BLASWrapper*>(&second);
  scene->dirtyBLASes.mark(a, kldx::kBLASNeedsUpdate);
  scene->dirtyBLASes.mark(b, kldx::kBLASNeedsUpdate);
  // Marked but not asked for: nothing is built yet.
  frame();
  EXPECT_TRUE(top->built.empty());
  scene->dirtyRebuildPending = true;
  frame();
  ASSERT_EQ(top->built.size(), 1u);
  EXPECT_EQ(top->built[0].size(), 2u);
  EXPECT_EQ(scene->dirtyBLASes.size(), 0u);
  EXPECT_FALSE(scene->dirtyRebuildPending);

  scene->dirtyBLASes.mark(a, kldx::kBLASNeedsUpdate);
  scene->dirtyRebuildPending = true;
  top->buildFails = true;
  frame();
  EXPECT_EQ(scene->sceneState, kldx::Scene::kBroken);
}

TEST_F(FrameUpdateTest, DeferredObjectUpdatesWaitWhileASlowSceneIsDragged) {
  makeFrameScene();
  ProbeObject* object = addProbe();
  object->acceptsNow = false;
  scene->changedObjects.clear();
  scene->frameUpdate.proceduralUpdatePending = false;
  bool dragging = true;
  scene->frameUpdate.interactionQuery = [&dragging] { return dragging; };
  scene->frameUpdate.slowProceduralUpdate = true;

  scene->onMovableObjectChanged(object->id(), kldx::ChangeBits::kMaterial);
  frame();
  EXPECT_TRUE(object->resourceUpdates.empty());
  EXPECT_TRUE(object->instanceUpdates.empty());
  EXPECT_TRUE(scene->changedObjects.contains(object->id()));

  dragging = false;
  EXPECT_TRUE(frame().restart);
  EXPECT_EQ(object->resourceUpdates, std::vector<uint32_t>{kldx::ChangeBits::kMaterial});
  EXPECT_EQ(object->instanceUpdates, std::vector<uint32_t>{kldx::ChangeBits::kMaterial});
  EXPECT_TRUE(scene->changedObjects.empty());
}

TEST_F(FrameUpdateTest, DispatchSplittingLogsOnlyRealSwitchesAndIsRefusedOnIntel) {
  makeFrameScene();
  struct SplitStep {
    bool on;
    uint8_t kind;
    int32_t mode;
    const char* line;  // null: nothing logged
  };
  const SplitStep steps[] = {
      {false, 0, 0, nullptr},
      {true, 0, 1, "Dispatch splitting enabled.\n"},
      {true, 1, 2, nullptr},
      {false, 1, 0, "Dispatch splitting disabled.\n"},
  };
  for (const SplitStep& step : steps) {
    LogCapture log;
    scene->setDispatchSplitting(step.on, step.kind);
    EXPECT_EQ(scene->dispatchSplitting, step.mode);
    const std::vector<std::string> lines = log.texts();
    EXPECT_EQ(lines, step.line ? std::vector<std::string>{step.line} : std::vector<std::string>{});
  }
  // A scene test run switches it off, logging only a real switch.
  scene->setDispatchSplitting(true, 1);
  for (const uint8_t testRun : {uint8_t{1}, uint8_t{2}, uint8_t{0}}) {
    LogCapture log;
    scene->setDispatchSplitting(testRun);
    EXPECT_EQ(scene->testRunKind, testRun);
    EXPECT_EQ(scene->dispatchSplitting, 0);
    EXPECT_EQ(log.contains("Dispatch splitting disabled.\n"), testRun == 1) << int{testRun};
  }
  device(0).vendorId = kldx::kIntelVendorId;
  LogCapture log;
  scene->setDispatchSplitting(true, 0);
  EXPECT_EQ(scene->dispatchSplitting, 0);
  EXPECT_TRUE(log.contains("Ignoring dispatch splitting option. Does not work on Intel devices.\n"));
}

TEST_F(FrameUpdateTest, TheFrameHistoryResetForgetsThePreviousCameraAndTheWind) {
  makeFrameScene();
  scene->constants.writePerFrameData(0.0f, false);
  scene->perFrame.previousCamera = scene->perFrame.camera;
  kldx::WindAnimatePass& wind = device(0).passes.wind;
  wind.slowOffset = {0.25f, 0.5f};
  wind.fastOffset = {0.5f, 0.75f};
  wind.totalTime = 3.0f;
  scene->resetFrameHistory();
  EXPECT_EQ(wind.slowOffset, (std::array<float, 2>{}));
  EXPECT_EQ(wind.fastOffset, (std::array<float, 2>{}));
  EXPECT_EQ(wind.totalTime, 0.0f);
  const kldx::CameraRecord zero{};
  EXPECT_EQ(std::memcmp(&scene->perFrame.previousCamera, &zero, sizeof(zero)), 0);
  // The next frame's record takes the current camera as its previous one.
  scene->constants.writePerFrameData(0.0f, false);
  EXPECT_EQ(std::memcmp(&scene->perFrame.previousCamera, &scene->perFrame.camera, sizeof(zero)), 0);
}

// The render core resets the temporal filters' histories on the scene's
// first frame: the first frame of a run of edits counts as one.
TEST_F(FrameUpdateTest, TheFirstFrameOfARunOfEditsStartsTheImageHistoryAgain) {
  makeFrameScene();
  kldx::SceneRenderingAdapter adapter(std::move(scene));
  kldx::Scene& s = adapter.scene();
  const auto frameAfter = [&adapter, &s](bool edit) {
    adapter.beginFrame(0);
    s.lightsChanged = edit;
    return adapter.update({}).change;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(frameAfter(false), 0);
  EXPECT_EQ(s.frameCounter, 3);
  EXPECT_EQ(frameAfter(true), 2);
  EXPECT_EQ(s.frameCounter, 1);
  // Edits in every frame keep the history going once it restarted.
  EXPECT_EQ(frameAfter(true), 2);
  EXPECT_EQ(s.frameCounter, 2);
  EXPECT_EQ(frameAfter(false), 0);
  EXPECT_EQ(frameAfter(true), 2);
  EXPECT_EQ(s.frameCounter, 1);
}

}  // namespace
}  // namespace kldx_test
