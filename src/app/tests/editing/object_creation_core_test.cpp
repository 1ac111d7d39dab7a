// New objects and clones through the application on the program's own
// renderer and the bundled sample: a new light joins the scene's light list
// and lights the image until its placement step is undone, a clone traces a
// second copy where it is put (a cloned light shines) until its step is
// undone, a decal needs a decal's material, and the other kinds are made
// with their names, selected as one step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/editing/creation/object_creation.h"
#include "app/editing/creation/object_creation_rules.h"
#include "app/editing/object_states.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/scene/scene_edit_role.h"
#include "props/app_props.h"
#include "props/kldx_property.h"
#include "sample_scene_app_fixture.h"

namespace {

class ObjectCreationAppTest : public SampleSceneAppTest {
 protected:
  static constexpr QSize kCreationFrameSize{48, 32};

  void SetUp() override {
    SampleSceneAppTest::SetUp();
    renderer->setResolution(kCreationFrameSize);
    // Without the temporal history a step and its undo give the same frames.
    ASSERT_TRUE(renderer->setRendererOption("temporal_filter_on", false));
    ASSERT_TRUE(renderer->setRendererOption("animated_noise_pattern", false));
    session = app->editing();
    ASSERT_TRUE(session);
    creation = session->objectCreation();
    ASSERT_TRUE(creation);
  }

  kldx::PropertyList& propertiesOf(int32_t id) { return *scene().tree.getObject(id)->properties(); }
  float floatOf(int32_t id, const char* key) { return propertiesOf(id).find(key)->value().asFloat(); }
  std::string nameOf(int32_t id) { return scene().tree.getName(id).ptr(); }
  std::vector<int32_t> selected() { return session->objects().selectedObjects(); }
  std::vector<int32_t> listedLights() {
    return dynamic_cast<kldx::SceneRenderingAdapter&>(*renderer->core().scene).edits().listedLights();
  }
  UndoHistory& undo() { return app->undoHistory(); }
  int sceneSteps() { return undo().stack(false).count(); }
  ObjectStateTable& states() { return app->objectStates(); }
  int32_t lightNamed(const char* name) {
    for (int32_t id : listedLights())
      if (nameOf(id) == name) return id;
    return -1;
  }

  // The image after a few samples from a restarted accumulation: one frame
  // takes up the scene's changes first, and the restart drops the light
  // samples earlier frames kept.
  QImage frames() {
    EXPECT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
    renderer->core().resetAccumulation(1, false, true);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
    return renderer->finalImage(false);
  }
  int32_t objectAt(int32_t x, int32_t y) {
    kldx::PickResult pick;
    renderer->core().pickAt(x, y, pick, 0);
    return pick.noHit ? -1 : pick.objectId;
  }
  void moveTo(int32_t id, const KUtils::Vector& position) {
    session->setObjectTransform(id, {scene().tree.getTransform(id).m, position});
  }
  void pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    TirselMainWindow* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = dynamic_cast<TirselMainWindow*>(widget)) window = found;
    ASSERT_TRUE(window);
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(window->viewport(), &event);
  }

  AppEditingSession* session = nullptr;
  ObjectCreation* creation = nullptr;
};

TEST_F(ObjectCreationAppTest, ANewPointLightJoinsTheLightListAndUndoingItsPlacementTakesItsLightAway) {
  const QImage first = frames();
  const int32_t gpuLightsBefore = scene().lights->counts().gpuLights;

  app->onObjectsNew(1, {light_kind::kPoint, false, {}});
  const int32_t light = creation->pendingLight();
  ASSERT_GE(light, 0);
  EXPECT_EQ(app->appProps().currentTool(), creation_tool::kPlaceLights);
  EXPECT_EQ(lightNamed("Point"), light);
  // No point light in the sample to copy: the kind's defaults, the decay
  // starting a centimetre away in the units the scene settings give.
  const auto metre = static_cast<float>(1.0 / app->sceneProps().renderMetersScale());
  EXPECT_FLOAT_EQ(floatOf(light, "intensity"), 1000.0f);
  EXPECT_FLOAT_EQ(floatOf(light, "decay_start"), 0.01f * metre);
  EXPECT_TRUE(propertiesOf(light).find("soft_shadows")->value().asBool());
  EXPECT_EQ(propertiesOf(light).find("type")->value().asInt(), light_kind::kPoint);
  EXPECT_EQ(sceneSteps(), 0);

  // Placed above the objects and dropped: one step.
  moveTo(light, {0, 3, 4});
  creation->commitPlacedObject(light);
  EXPECT_EQ(creation->pendingLight(), -1);
  EXPECT_EQ(selected(), std::vector<int32_t>{light});
  ASSERT_EQ(sceneSteps(), 1);
  const QImage lit = frames();
  EXPECT_NE(lit, first);
  EXPECT_EQ(scene().lights->counts().gpuLights, gpuLightsBefore + 1);
  ASSERT_NE(states().find(light), nullptr);
  EXPECT_NE(states().find(light)->flags & object_state::kTransformChanged, 0u);

  undo().undo(false);
  EXPECT_FALSE(propertiesOf(light).find("enabled")->value().asBool());
  EXPECT_TRUE(selected().empty());
  EXPECT_EQ(frames(), first);
  EXPECT_EQ(scene().lights->counts().gpuLights, gpuLightsBefore);
  undo().redo(false);
  EXPECT_EQ(frames(), lit);
}

TEST_F(ObjectCreationAppTest, ANewRectangleLightCopiesTheScenesRectangleAndADiscDoesNot) {
  const int32_t key = lightNamed("key_light");
  ASSERT_GE(key, 0);
  struct LightCase {
    bool disc;
    const char* name;
    float intensity;
  };
  // The sample's key light shines at 20; a disc gets the kind's 30.
  for (const LightCase& c : {LightCase{false, "Rectangle", 20.0f}, LightCase{true, "Disc", 30.0f}}) {
    SCOPED_TRACE(c.name);
    const int32_t light = creation->createLight(light_kind::kRectangle, c.disc);
    ASSERT_GE(light, 0);
    EXPECT_EQ(nameOf(light), c.name);
    EXPECT_FLOAT_EQ(floatOf(light, "intensity"), c.intensity);
    EXPECT_EQ(propertiesOf(light).find("is_disc")->value().asBool(), c.disc);
    EXPECT_TRUE(propertiesOf(light).find("enabled")->value().asBool());
    // Copied or defaulted, nothing counts as edited until it is placed.
    EXPECT_EQ(propertiesOf(light).find("intensity")->flags() & kldx::Property::Modified, 0u);
  }
}

TEST_F(ObjectCreationAppTest, ACloneTracesASecondCopyWhereItIsPutAndUndoingTheCloneTakesItAway) {
  const QImage first = frames();
  const int32_t sphere = nodeNamed("sphere");
  ASSERT_GE(sphere, 0);
  session->selectExactly({sphere});
  // The sphere's record as a move and an assignment left it.
  ASSERT_NE(states().find(sphere), nullptr);
  states().find(sphere)->flags |= object_state::kTransformChanged | object_state::kMaterialChanged;
  const uint32_t sphereFlags = states().find(sphere)->flags;
  const int32_t nodesBefore = scene().tree.nodeCount();
  const int stepsBefore = sceneSteps();

  // The clone key, outside a placement tool.
  pressKey(Qt::Key_D, Qt::ControlModifier);
  ASSERT_EQ(scene().tree.nodeCount(), nodesBefore + 1);
  const int32_t clone = nodesBefore;
  EXPECT_EQ(nameOf(clone), "sphere clone001");
  EXPECT_EQ(selected(), std::vector<int32_t>{clone});
  EXPECT_EQ(app->appProps().currentTool(), creation_tool::kTranslate);
  ASSERT_EQ(sceneSteps(), stepsBefore + 1);
  // The clone takes the sphere's record with it (the showing step marks its
  // visibility besides).
  ASSERT_NE(states().find(clone), nullptr);
  EXPECT_EQ(states().find(clone)->flags & sphereFlags, sphereFlags);
  ASSERT_GE(scene().tree.getInstanceId(clone), 0);
  EXPECT_NE(scene().tree.getInstanceId(clone), scene().tree.getInstanceId(sphere));

  // Put beside the sphere, the clone is what the frame shows there.
  const KUtils::Vector at = scene().tree.getTransform(sphere).offset;
  moveTo(clone, {at.x - 3.0f, at.y, at.z});
  const QImage cloned = frames();
  EXPECT_NE(cloned, first);
  // A coarse grid of picks finds both copies.
  bool cloneShown = false;
  bool sphereShown = false;
  for (int32_t y = 1; y < kCreationFrameSize.height() && !(cloneShown && sphereShown); y += 4) {
    for (int32_t x = 1; x < kCreationFrameSize.width() && !(cloneShown && sphereShown); x += 4) {
      const int32_t shown = objectAt(x, y);
      cloneShown = cloneShown || shown == clone;
      sphereShown = sphereShown || shown == sphere;
    }
  }
  EXPECT_TRUE(cloneShown);
  EXPECT_TRUE(sphereShown);

  undo().undo(false);
  EXPECT_EQ(selected(), std::vector<int32_t>{sphere});
  EXPECT_EQ(frames(), first);
  undo().redo(false);
  EXPECT_EQ(frames(), cloned);
}

TEST_F(ObjectCreationAppTest, AClonedLightShinesAsASecondLightUntilItsStepIsUndone) {
  const QImage first = frames();
  const int32_t key = lightNamed("key_light");
  ASSERT_GE(key, 0);
  const int32_t gpuLightsBefore = scene().lights->counts().gpuLights;
  session->selectExactly({key});
  app->cloneSelection();
  ASSERT_EQ(selected().size(), 1u);
  const int32_t clone = selected().front();
  EXPECT_NE(clone, key);
  EXPECT_EQ(listedLights().back(), clone);
  EXPECT_FLOAT_EQ(floatOf(clone, "intensity"), floatOf(key, "intensity"));
  const KUtils::Vector at = scene().tree.getTransform(key).offset;
  moveTo(clone, {at.x + 4.0f, at.y, at.z});
  EXPECT_NE(frames(), first);
  EXPECT_EQ(scene().lights->counts().gpuLights, gpuLightsBefore + 1);

  // Undone, the clone is switched off as well as hidden: it lights nothing.
  undo().undo(false);
  EXPECT_FALSE(propertiesOf(clone).find("enabled")->value().asBool());
  EXPECT_EQ(frames(), first);
  EXPECT_EQ(scene().lights->counts().gpuLights, gpuLightsBefore);
  undo().redo(false);
  EXPECT_NE(frames(), first);
  EXPECT_EQ(scene().lights->counts().gpuLights, gpuLightsBefore + 1);
}

TEST_F(ObjectCreationAppTest, TheOtherKindsAreMadeWithTheirNamesAndSelectedAsOneStep) {
  struct KindCase {
    int kind;
    const char* name;
  };
  const KindCase kinds[] = {{3, "Fur"},    {4, "Multi Matte"}, {7, "Clipper"},       {7, "Clipper (002)"},
                            {6, "Camera"}, {8, "Water Surface"}, {2, "Morvo Scatter"}};
  int steps = 0;
  for (const KindCase& c : kinds) {
    SCOPED_TRACE(c.kind);
    const int32_t nodesBefore = scene().tree.nodeCount();
    const std::vector<int32_t> selectionBefore = selected();
    app->onObjectsNew(c.kind, NewObjectParamsApp{});
    ASSERT_EQ(scene().tree.nodeCount(), nodesBefore + 1);
    const int32_t made = nodesBefore;
    EXPECT_EQ(nameOf(made), c.name);
    EXPECT_EQ(scene().tree.getObject(made)->kind(), c.kind);
    EXPECT_EQ(selected(), std::vector<int32_t>{made});
    EXPECT_EQ(sceneSteps(), ++steps);
    ASSERT_NE(states().find(made), nullptr);
    if (c.kind == 7) {
      // Turned for the sample's Y-up axis, under the translate tool.
      EXPECT_EQ(app->appProps().currentTool(), creation_tool::kTranslate);
      const KUtils::Matrix turned = scene().tree.getTransform(made).m;
      const KUtils::Matrix expected = newClipperRotation(false);
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(turned[axis].x, expected[axis].x, 1e-6f);
        EXPECT_NEAR(turned[axis].y, expected[axis].y, 1e-6f);
        EXPECT_NEAR(turned[axis].z, expected[axis].z, 1e-6f);
      }
    }
    // Undoing the step gives the selection back; the object stays.
    undo().undo(false);
    EXPECT_EQ(selected(), selectionBefore);
    undo().redo(false);
    EXPECT_EQ(selected(), std::vector<int32_t>{made});
  }
}

TEST_F(ObjectCreationAppTest, ANewDecalTakesAMaterialFromADecalOfTheSceneOrIsRefused) {
  // The sample has no decal to take a material from.
  const int32_t nodes = scene().tree.nodeCount();
  app->onObjectsNew(5, NewObjectParamsApp{});
  EXPECT_EQ(scene().tree.nodeCount(), nodes);
  EXPECT_EQ(creation->pendingDecalObject(), -1);
  EXPECT_EQ(app->appProps().currentTool(), creation_tool::kNone);
  EXPECT_EQ(sceneSteps(), 0);

  // A decal of the scene with the sphere's material, narrowed and made an
  // include list.
  kldx::SceneEditRole& edits = dynamic_cast<kldx::SceneRenderingAdapter&>(*renderer->core().scene).edits();
  const int32_t source = edits.createObject(5, "Decal");
  ASSERT_GE(source, 0);
  kldx::Material* grey = edits.objectMaterial(nodeNamed("sphere"));
  ASSERT_NE(grey, nullptr);
  kldx::ObjectIdTable sourceIds;
  sourceIds.append(source);
  edits.assignMaterials(sourceIds, {grey});
  kldx::Variant width;
  width.setFloat(3.0f);
  propertiesOf(source).find("width")->setValue(width);
  propertiesOf(source).find("exclusion_mode")->setValue(kldx::Variant(true));

  app->onObjectsNew(5, NewObjectParamsApp{});
  const int32_t decal = creation->pendingDecalObject();
  ASSERT_GE(decal, 0);
  EXPECT_EQ(nameOf(decal), "Decal (002)");
  EXPECT_EQ(app->appProps().currentTool(), creation_tool::kPlaceDecals);
  EXPECT_EQ(edits.objectMaterial(decal), grey);
  EXPECT_FLOAT_EQ(floatOf(decal, "width"), 3.0f);
  EXPECT_FALSE(propertiesOf(decal).find("exclusion_mode")->value().asBool());
  EXPECT_TRUE(propertiesOf(decal).find("enabled")->value().asBool());
  EXPECT_EQ(sceneSteps(), 0);

  creation->commitPlacedObject(decal);
  EXPECT_EQ(creation->pendingDecalObject(), -1);
  EXPECT_EQ(selected(), std::vector<int32_t>{decal});
  ASSERT_NE(states().find(decal), nullptr);
  EXPECT_EQ(states().find(decal)->currentMaterial, grey);
  EXPECT_EQ(sceneSteps(), 1);
}

TEST_F(ObjectCreationAppTest, TheNewLightKeyStartsAPointLightAndEndsTheLightPlacementItStarted) {
  pressKey(Qt::Key_L);
  EXPECT_EQ(app->appProps().currentTool(), creation_tool::kPlaceLights);
  const int32_t light = creation->pendingLight();
  ASSERT_GE(light, 0);
  EXPECT_EQ(propertiesOf(light).find("type")->value().asInt(), light_kind::kPoint);

  // Ending the placement before the light was dropped takes it away.
  pressKey(Qt::Key_L);
  EXPECT_EQ(app->appProps().currentTool(), creation_tool::kNone);
  const std::vector<int32_t> remaining = listedLights();
  EXPECT_EQ(std::find(remaining.begin(), remaining.end(), light), remaining.end());

  // While placing lights, the clone key clones nothing.
  session->selectExactly({remaining.back()});
  app->appProps().setCurrentTool(creation_tool::kPlaceLights);
  const int32_t nodes = scene().tree.nodeCount();
  pressKey(Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(scene().tree.nodeCount(), nodes);
}

}  // namespace
