// Lights and decals placed under the mouse, and the manipulator's free move,
// through the application on the program's own renderer and the bundled
// sample: a pending light follows the floor under the cursor, facing along
// its normal; a click drops it as one step whose undo takes its light away
// and brings up the next light; a click over the sky and a tool change
// record nothing; the wheel tunes the placement; a decal lands on the
// sphere it is placed on, under it and listing it alone; and the centre
// handle drags the sphere onto the floor as one step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/editing/placement/light_decal_placement.h"
#include "app/editing/creation/object_creation.h"
#include "app/editing/creation/object_creation_rules.h"
#include "app/editing/placement/placement_geometry.h"
#include "gui/panels/lights/light_lister.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/tirsel_light_widget.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/scene/scene_edit_role.h"
#include "props/app_props.h"
#include "props/kldx_property.h"
#include "props/scene_props.h"
#include "sample_scene_app_fixture.h"
#include "vector_expectations.h"

namespace {

constexpr QSize kPlacementFrameSize{48, 32};

void expectPlacedNear(const KUtils::Vector& a, const KUtils::Vector& b, float tolerance, const char* what) {
  SCOPED_TRACE(what);
  expectNearVector(a, b, tolerance);
}

class LightDecalPlacementAppTest : public SampleSceneAppTest {
 protected:
  struct SurfacePixel {
    int32_t x = -1, y = -1;
    kldx::PickResult pick;
  };

  void SetUp() override {
    SampleSceneAppTest::SetUp();
    if (!keepAppResolution) renderer->setResolution(kPlacementFrameSize);
    session = app->editing();
    ASSERT_TRUE(session);
    creation = session->objectCreation();
    placement = session->placement();
    ASSERT_TRUE(creation);
    ASSERT_TRUE(placement);
    up = renderer->upAxisIsZ() ? KUtils::Vector{0, 0, 1} : KUtils::Vector{0, 1, 0};
  }

  AppProps& settings() { return app->appProps(); }
  kldx::PropertyList& propertiesOf(int32_t id) { return *scene().tree.getObject(id)->properties(); }
  float floatOf(int32_t id, const char* key) { return propertiesOf(id).find(key)->value().asFloat(); }
  bool enabled(int32_t id) { return propertiesOf(id).find("enabled")->value().asBool(); }
  int sceneSteps() { return app->undoHistory().stack(false).count(); }
  KUtils::Transform placed(int32_t id) { return scene().tree.getTransform(id); }
  kldx::PickResult pickAt(int32_t x, int32_t y) {
    kldx::PickResult pick;
    renderer->core().pickAt(x, y, pick, 0);
    return pick;
  }
  // The first pixel, bottom row first, whose surface faces up (the floor)
  // or belongs to `object`.
  std::optional<SurfacePixel> findPixel(bool floor, int32_t object = -1) {
    // About 24 x 16 pixels of the render, whatever its size.
    const int32_t width = renderer->core().outputWidth, height = renderer->core().outputHeight;
    const int32_t stepX = std::max(1, width / 24), stepY = std::max(1, height / 16);
    for (int32_t y = height - 1; y >= 0; y -= stepY) {
      for (int32_t x = 0; x < width; x += stepX) {
        const kldx::PickResult pick = pickAt(x, y);
        if (pick.noHit) continue;
        if (floor ? KUtils::dot(pick.normal, up) > 0.999f : pick.objectId == object) return SurfacePixel{x, y, pick};
      }
    }
    return std::nullopt;
  }
  int32_t startLight(int kind) {
    app->onObjectsNew(1, {kind, false, {}});
    return creation->pendingLight();
  }

  AppEditingSession* session = nullptr;
  ObjectCreation* creation = nullptr;
  LightDecalPlacement* placement = nullptr;
  KUtils::Vector up;
  // The viewport's events arrive in the application's render resolution.
  bool keepAppResolution = false;
};

class LightDecalPlacementViewportTest : public LightDecalPlacementAppTest {
 protected:
  LightDecalPlacementViewportTest() { keepAppResolution = true; }

  static QWidget* viewportWidget() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = dynamic_cast<TirselMainWindow*>(widget)) return window->viewport();
    return nullptr;
  }
};

TEST_F(LightDecalPlacementAppTest, APendingLightLandsOnTheFloorAlongItsNormalAndAClickDropsItAsOneStep) {
  const std::optional<SurfacePixel> floor = findPixel(true);
  ASSERT_TRUE(floor);
  // The pick reads the floor's normal from its triangle.
  expectPlacedNear(floor->pick.normal, up, 1e-4f, "the floor's normal");

  const int32_t gpuLights = scene().lights->counts().gpuLights;
  const int32_t light = startLight(light_kind::kPoint);
  ASSERT_GE(light, 0);
  EXPECT_EQ(placed(light).offset, KUtils::Vector{}) << "a pending light waits at the origin";
  settings().setPlaceLightsOrientMode(static_cast<int>(LightOrientMode::TowardSurface));
  settings().setPlaceLightsDistance(0.5f);

  ASSERT_TRUE(placement->move(creation_tool::kPlaceLights, floor->x, floor->y, 0));
  expectPlacedNear(placed(light).offset, floor->pick.hitPosition + up * 0.5f, 1e-3f, "half a unit above the floor");
  expectPlacedNear(placed(light).m.c2, up, 1e-4f, "aimed along the normal");
  EXPECT_EQ(sceneSteps(), 0);

  // A setting's change places the preview again where the mouse was.
  settings().setPlaceLightsDistance(1.0f);
  expectPlacedNear(placed(light).offset, floor->pick.hitPosition + up, 1e-3f, "a unit above the floor");

  ASSERT_TRUE(placement->press(creation_tool::kPlaceLights));
  ASSERT_TRUE(placement->release(creation_tool::kPlaceLights, floor->x, floor->y, 0));
  ASSERT_EQ(sceneSteps(), 1);
  expectPlacedNear(placement->lightAnchor(), floor->pick.hitPosition, 1e-3f, "the grid's anchor");
  const int32_t next = creation->pendingLight();
  ASSERT_GE(next, 0);
  EXPECT_NE(next, light);
  expectPlacedNear(placed(next).offset, placed(light).offset, 1e-5f, "the next light under the cursor");
  // The light being placed is the selection.
  EXPECT_EQ(session->objects().selectedObjects(), std::vector<int32_t>{next});
  EXPECT_TRUE(enabled(light));
  renderer->renderFrame(0);
  EXPECT_EQ(scene().lights->counts().gpuLights, gpuLights + 2);

  app->undoHistory().undo(false);
  EXPECT_FALSE(enabled(light));
  EXPECT_EQ(session->objects().selectedObjects(), std::vector<int32_t>{next});
  renderer->renderFrame(0);
  EXPECT_EQ(scene().lights->counts().gpuLights, gpuLights + 1) << "only the next preview shines";
}

TEST_F(LightDecalPlacementAppTest, ASphereLightRestsOnTheFloorAndACoarseGridSnapsItToTheAnchor) {
  const std::optional<SurfacePixel> floor = findPixel(true);
  ASSERT_TRUE(floor);
  const int32_t light = startLight(light_kind::kSphere);
  ASSERT_GE(light, 0);
  settings().setPlaceLightsDistance(0.0f);
  settings().setPlaceLightsSnapOn(true);
  settings().setPlaceLightsSnapDistance(1000.0f);
  // A grid far coarser than the view: the light snaps onto the anchor, the
  // origin, raised by its radius.
  ASSERT_TRUE(placement->move(creation_tool::kPlaceLights, floor->x, floor->y, 0));
  const float radius = floatOf(light, "radius");
  ASSERT_GT(radius, 0.0f);
  const KUtils::Vector height = up * KUtils::dot(floor->pick.hitPosition, up);
  expectPlacedNear(placed(light).offset, height + up * radius, 1e-3f, "on the floor below the anchor");
}

TEST_F(LightDecalPlacementAppTest, NothingIsPlacedOverTheSkyAndAToolChangeEndsThePlacementWithoutAStep) {
  const kldx::PickResult sky = pickAt(0, 0);
  ASSERT_TRUE(sky.noHit);
  const std::optional<SurfacePixel> floor = findPixel(true);
  ASSERT_TRUE(floor);
  const int32_t light = startLight(light_kind::kPoint);
  ASSERT_TRUE(placement->move(creation_tool::kPlaceLights, floor->x, floor->y, 0));
  const KUtils::Transform before = placed(light);

  EXPECT_FALSE(placement->move(creation_tool::kPlaceLights, 0, 0, 0));
  placement->press(creation_tool::kPlaceLights);
  placement->release(creation_tool::kPlaceLights, 0, 0, 0);
  EXPECT_EQ(placed(light), before);
  EXPECT_EQ(sceneSteps(), 0);
  EXPECT_EQ(creation->pendingLight(), light);

  // A navigation drag between press and release is no click.
  placement->press(creation_tool::kPlaceLights);
  placement->navigationDragged();
  EXPECT_FALSE(placement->release(creation_tool::kPlaceLights, floor->x, floor->y, 0));
  EXPECT_EQ(sceneSteps(), 0);

  settings().setCurrentTool(creation_tool::kTranslate);
  EXPECT_EQ(creation->pendingLight(), -1);
  EXPECT_EQ(sceneSteps(), 0);
  EXPECT_EQ(placed(light), before) << "the light stays where it was";
  // The placement is over: moves and settings place nothing.
  EXPECT_FALSE(placement->move(creation_tool::kPlaceLights, floor->x, floor->y, 0));
  settings().setPlaceLightsDistance(3.0f);
  EXPECT_EQ(placed(light), before);
}

TEST_F(LightDecalPlacementAppTest, TheWheelWithOneModifierTunesThePlacementAndAnyOtherIsTheNavigations) {
  const float metre = static_cast<float>(1.0 / app->sceneProps().renderMetersScale());
  const int32_t light = startLight(light_kind::kSphere);
  ASSERT_GE(light, 0);
  settings().setPlaceLightsDistance(0.5f * metre);
  settings().setPlaceLightsOrientMode(0);
  const float radius = floatOf(light, "radius");
  const int tool = creation_tool::kPlaceLights;

  EXPECT_TRUE(placement->wheel(tool, 0, 240, Qt::ControlModifier));
  EXPECT_NEAR(settings().placeLightsDistance(), 0.6f * metre, 1e-4f * metre);
  EXPECT_TRUE(placement->wheel(tool, 0, -120 * 40, Qt::ControlModifier));
  EXPECT_NEAR(settings().placeLightsDistance(), 0.01f * metre, 1e-6f * metre) << "never below a centimetre";
  // Alt turns the wheel horizontal; a notch up steps the mode back.
  EXPECT_TRUE(placement->wheel(tool, 120, 0, Qt::AltModifier));
  EXPECT_EQ(settings().placeLightsOrientMode(), 4);
  EXPECT_TRUE(placement->wheel(tool, 0, 120, Qt::ShiftModifier));
  EXPECT_NEAR(floatOf(light, "radius"), radius + 0.05f * metre, 1e-4f * metre);

  EXPECT_FALSE(placement->wheel(tool, 0, 120, Qt::ControlModifier | Qt::ShiftModifier));
  EXPECT_FALSE(placement->wheel(tool, 0, 120, 0));
  EXPECT_FALSE(placement->wheel(creation_tool::kTranslate, 0, 120, Qt::ControlModifier));
  EXPECT_NEAR(settings().placeLightsDistance(), 0.01f * metre, 1e-6f * metre);

  // A spot's falloff grows by three degrees a notch, stored in radians.
  settings().setCurrentTool(creation_tool::kNone);
  const int32_t spot = startLight(light_kind::kSpot);
  ASSERT_GE(spot, 0);
  const float falloff = floatOf(spot, "fallsize_spot");
  EXPECT_TRUE(placement->wheel(tool, 0, 120, Qt::ShiftModifier));
  EXPECT_NEAR(floatOf(spot, "fallsize_spot"), falloff + 3.0f * 3.1415927f / 180.0f, 1e-5f);
}

TEST_F(LightDecalPlacementAppTest, ADecalPlacedOnTheSphereGoesUnderItListsItAloneAndTheNextCopiesIt) {
  // A decal of the scene with the sphere's material to copy.
  kldx::SceneEditRole& edits = dynamic_cast<kldx::SceneRenderingAdapter&>(*renderer->core().scene).edits();
  const int32_t sphere = nodeNamed("sphere");
  ASSERT_GE(sphere, 0);
  const int32_t source = edits.createObject(5, "Decal");
  kldx::ObjectIdTable sourceIds;
  sourceIds.append(source);
  edits.assignMaterials(sourceIds, {edits.objectMaterial(sphere)});
  app->onObjectsNew(5, NewObjectParamsApp{});
  const int32_t decal = creation->pendingDecalObject();
  ASSERT_GE(decal, 0);

  const std::optional<SurfacePixel> onSphere = findPixel(false, sphere);
  ASSERT_TRUE(onSphere);
  // The sphere's normal points away from its centre, towards the camera.
  const KUtils::Vector outwards = onSphere->pick.hitPosition - placed(sphere).offset;
  EXPECT_GT(KUtils::dot(onSphere->pick.normal, outwards / KUtils::length(outwards)), 0.95f);
  EXPECT_LT(KUtils::dot(onSphere->pick.normal, onSphere->pick.direction), 0.0f);
  const int tool = creation_tool::kPlaceDecals;
  ASSERT_TRUE(placement->move(tool, onSphere->x, onSphere->y, 0));
  // The projection box is centred on the surface, along its normal.
  const float height = floatOf(decal, "height");
  expectPlacedNear(placed(decal).offset, onSphere->pick.hitPosition - onSphere->pick.normal * (height / 2), 1e-3f,
                   "centred on the surface");
  expectPlacedNear(placed(decal).m.c2, onSphere->pick.normal, 1e-4f, "projected along the normal");
  EXPECT_TRUE(propertiesOf(decal).find("exclusion_mode")->value().asBool());
  EXPECT_EQ(scene().tree.getParent(decal), kldx::kRootId) << "the parent waits for the click";

  placement->press(tool);
  ASSERT_TRUE(placement->release(tool, onSphere->x, onSphere->y, 0));
  EXPECT_EQ(scene().tree.getParent(decal), sphere);
  expectPlacedNear(placed(decal).offset, onSphere->pick.hitPosition - onSphere->pick.normal * (height / 2), 1e-3f,
                   "where it was put");
  const kldx::Graph::ConnectionIterator listed(scene().nodeGraph, {kldx::Graph::kMovable, decal, "excl"},
                                               kldx::Graph::kIn, false);
  EXPECT_EQ(listed.count(), 1);
  EXPECT_TRUE(scene().nodeGraph.isConnected({kldx::Graph::kMovable, sphere, nullptr},
                                            {kldx::Graph::kMovable, decal, "excl"}));
  EXPECT_EQ(sceneSteps(), 1);
  const int32_t next = creation->pendingDecalObject();
  ASSERT_GE(next, 0);
  EXPECT_NE(next, decal);
  EXPECT_EQ(edits.objectMaterial(next), edits.objectMaterial(sphere));

  // Ctrl turns the next one by the rotation step; Alt grows its longer
  // side by the size step, keeping the proportions.
  settings().setPlaceDecalsRotationStep(30);
  EXPECT_TRUE(placement->wheel(tool, 0, 120, Qt::ControlModifier));
  EXPECT_FLOAT_EQ(settings().placeDecalsRotation(), 30.0f);
  const float width = floatOf(next, "width"), length = floatOf(next, "length");
  settings().setPlaceDecalsSizeStep(1);
  EXPECT_TRUE(placement->wheel(tool, 120, 0, Qt::AltModifier));
  EXPECT_NEAR(std::max(floatOf(next, "width"), floatOf(next, "length")), std::max(width, length) + 1.0f, 1e-4f);
  EXPECT_NEAR(floatOf(next, "width") * length, floatOf(next, "length") * width, 1e-3f);
}

// A light or decal that follows the cursor is not yet part of the scene's
// history: its edits in its light row record no step until the click drops
// it; then they do, and the next light is the one being placed.
TEST_F(LightDecalPlacementAppTest, ALightOrDecalBeingPlacedIsEditedWithoutAStepUntilItIsDropped) {
  const std::optional<SurfacePixel> floor = findPixel(true);
  ASSERT_TRUE(floor);
  PropertyUILinksManager& links = *app->propertyLinks();
  const int32_t light = startLight(light_kind::kPoint);
  ASSERT_GE(light, 0);
  const kldx::Property* intensity = propertiesOf(light).find("intensity");
  ASSERT_TRUE(intensity);
  EXPECT_TRUE(links.isObjectInCreation(intensity));
  TirselMainWindow* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* main = dynamic_cast<TirselMainWindow*>(widget)) window = main;
  ASSERT_TRUE(window);
  TirselLightWidget* row = window->lightLister()->findLightWidget(light);
  ASSERT_TRUE(row && row->intensityControl());
  QApplication::processEvents();
  TirselDoubleSpinBox* field = row->intensityControl()->spinBox;
  const float before = intensity->value().asFloat();
  field->setValue(field->value() + 2.0);
  EXPECT_NE(intensity->value().asFloat(), before) << "the row edits the pending light";
  EXPECT_EQ(sceneSteps(), 0);

  ASSERT_TRUE(placement->move(creation_tool::kPlaceLights, floor->x, floor->y, 0));
  placement->press(creation_tool::kPlaceLights);
  ASSERT_TRUE(placement->release(creation_tool::kPlaceLights, floor->x, floor->y, 0));
  ASSERT_EQ(sceneSteps(), 1);
  EXPECT_FALSE(links.isObjectInCreation(intensity));
  const int32_t next = creation->pendingLight();
  ASSERT_GE(next, 0);
  EXPECT_TRUE(links.isObjectInCreation(propertiesOf(next).find("intensity")));
  row = window->lightLister()->findLightWidget(light);
  ASSERT_TRUE(row && row->intensityControl());
  QApplication::processEvents();
  row->intensityControl()->spinBox->setValue(row->intensityControl()->spinBox->value() + 1.0);
  EXPECT_EQ(sceneSteps(), 2) << "the dropped light's edit is a step of its own";

  // A decal is in creation while it is placed; a tool change takes it,
  // never placed, out of the scene.
  kldx::SceneEditRole& edits = dynamic_cast<kldx::SceneRenderingAdapter&>(*renderer->core().scene).edits();
  const int32_t source = edits.createObject(5, "Decal");
  kldx::ObjectIdTable sourceIds;
  sourceIds.append(source);
  edits.assignMaterials(sourceIds, {edits.objectMaterial(nodeNamed("sphere"))});
  app->onObjectsNew(5, NewObjectParamsApp{});
  EXPECT_EQ(creation->pendingLight(), -1);
  const int32_t decal = creation->pendingDecalObject();
  ASSERT_GE(decal, 0);
  const kldx::Property* width = propertiesOf(decal).find("width");
  ASSERT_TRUE(width);
  EXPECT_TRUE(links.isObjectInCreation(width));
  settings().setCurrentTool(creation_tool::kTranslate);
  EXPECT_EQ(creation->pendingDecalObject(), -1);
  EXPECT_EQ(scene().tree.getObject(decal), nullptr);
}

// The viewport's own mouse events reach the placement: a move over the
// floor places the light, a click drops it.
TEST_F(LightDecalPlacementViewportTest, TheViewportsMouseEventsPlaceAndDropTheLight) {
  QWidget* viewport = viewportWidget();
  ASSERT_TRUE(viewport);
  // The bottom centre of the render looks at the floor.
  const kldx::PickResult floor = pickAt(renderer->core().outputWidth / 2, renderer->core().outputHeight - 1);
  ASSERT_FALSE(floor.noHit);
  ASSERT_GT(KUtils::dot(floor.normal, up), 0.999f);
  const float floorHeight = KUtils::dot(floor.hitPosition, up);
  const int32_t light = startLight(light_kind::kPoint);
  settings().setPlaceLightsDistance(0.25f);
  const QPointF at{viewport->width() / 2.0, viewport->height() - 1.0};
  const QPointF global = viewport->mapToGlobal(at);
  QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &move);
  EXPECT_NEAR(KUtils::dot(placed(light).offset, up), floorHeight + 0.25f, 1e-3f);

  QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &down);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &release);
  EXPECT_EQ(sceneSteps(), 1);
  EXPECT_NE(creation->pendingLight(), light);

  // Ctrl with the wheel is the placement's, not the camera's.
  const KUtils::Transform camera = renderer->renderCameraPose().transform;
  const float distance = settings().placeLightsDistance();
  QWheelEvent wheel(at, global, {}, {0, 120}, Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(viewport, &wheel);
  EXPECT_GT(settings().placeLightsDistance(), distance);
  EXPECT_EQ(renderer->renderCameraPose().transform, camera);

  // A light started anew goes under the cursor at once.
  settings().setCurrentTool(creation_tool::kNone);
  const int32_t another = startLight(light_kind::kPoint);
  ASSERT_GE(another, 0);
  EXPECT_NEAR(KUtils::dot(placed(another).offset, up), floorHeight + settings().placeLightsDistance(), 1e-3f);
}

// A decal placed with the viewport's mouse shows its material in the
// viewport's image where it lies on the floor: the image under it turns
// from the grey floor to the red lacquer it projects.
TEST_F(LightDecalPlacementViewportTest, ADecalPlacedInTheViewportShowsItsMaterialInTheImage) {
  QWidget* viewport = viewportWidget();
  ASSERT_TRUE(viewport);
  const int32_t width = renderer->core().outputWidth, height = renderer->core().outputHeight;
  const int32_t x = width / 2, y = height * 7 / 8;
  const kldx::PickResult floor = pickAt(x, y);
  ASSERT_FALSE(floor.noHit);
  ASSERT_EQ(floor.objectId, nodeNamed("floor"));
  // The new decal copies a disabled source decal of a small size carrying
  // the red boxes' material.
  kldx::SceneEditRole& edits = dynamic_cast<kldx::SceneRenderingAdapter&>(*renderer->core().scene).edits();
  const int32_t source = edits.createObject(5, "Decal");
  kldx::ObjectIdTable sourceIds;
  sourceIds.append(source);
  edits.assignMaterials(sourceIds, {edits.objectMaterial(nodeNamed("box1"))});
  for (const auto& [key, value] : {std::pair{"width", 1.0f}, {"length", 1.0f}, {"height", 0.5f}})
    kldx::setFloatValue(propertiesOf(source).find(key), value);
  propertiesOf(source).find("enabled")->setValue(kldx::Variant(false));
  const auto frames = [&] {
    EXPECT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
    renderer->core().resetAccumulation(1, false, true);
    EXPECT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
    return renderer->finalImage(false);
  };
  const QImage before = frames();
  ASSERT_EQ(before.size(), QSize(width, height));
  const QRgb grey = before.pixel(x, y);
  EXPECT_LT(std::abs(qRed(grey) - qBlue(grey)), 20) << "the floor is grey";

  app->onObjectsNew(5, NewObjectParamsApp{});
  const int32_t decal = creation->pendingDecalObject();
  ASSERT_GE(decal, 0);
  EXPECT_FLOAT_EQ(floatOf(decal, "width"), 1.0f);
  const QPointF at{(x + 0.5) * viewport->width() / width, (y + 0.5) * viewport->height() / height};
  const QPointF global = viewport->mapToGlobal(at);
  QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &move);
  QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &down);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &release);
  ASSERT_EQ(sceneSteps(), 1);
  expectPlacedNear(placed(decal).offset, floor.hitPosition - floor.normal * 0.25f, 1e-3f, "on the floor");
  // Leaving the tool ends the next decal's placement, which would follow
  // the cursor there.
  settings().setCurrentTool(creation_tool::kNone);

  const QImage after = frames();
  const QRgb red = after.pixel(x, y);
  EXPECT_GT(qRed(red), 2 * qBlue(red) + 20) << "red over the floor: " << qRed(red) << ", " << qGreen(red) << ", "
                                            << qBlue(red);
  EXPECT_GT(qRed(red), 2 * qGreen(red) + 20);
  // The image away from the decal stays the floor's.
  const QRgb aside = after.pixel(width / 8, y);
  EXPECT_LT(std::abs(qRed(aside) - qBlue(aside)), 20);
}

// An item dragged over the viewport is placed on the surface under the
// cursor, upright on the level floor, and nothing is selected or moved.
TEST_F(LightDecalPlacementViewportTest, AnItemDraggedOverTheViewportIsPlacedOnTheSurfaceUnderIt) {
  QWidget* viewport = viewportWidget();
  ASSERT_TRUE(viewport);
  // The bottom centre of the render looks at the floor.
  const kldx::PickResult floor = pickAt(renderer->core().outputWidth / 2, renderer->core().outputHeight - 1);
  ASSERT_FALSE(floor.noHit);
  const auto moveTo = [viewport](const QPointF& at) {
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
  };
  const QPointF bottom{viewport->width() / 2.0, viewport->height() - 1.0};

  // Each frame hands the manipulator the render camera.
  kldx::GizmoManager& manipulator = scene().gizmoManager;
  manipulator.syncFrame(manipulator.settings);
  app->setGizmoDragFlags(true, true);
  moveTo(bottom);
  const KUtils::Transform placedAt = app->fileImport().placementTransform();
  EXPECT_NEAR(KUtils::dot(placedAt.offset, up), KUtils::dot(floor.hitPosition, up), 1e-3f);
  for (int i = 0; i < 3; ++i) expectPlacedNear(placedAt.m[i], KUtils::Matrix::identity()[i], 1e-4f, "upright");
  EXPECT_EQ(sceneSteps(), 0);
  EXPECT_TRUE(session->objects().selectedObjects().empty());

  // Once the drag ends, moves place nothing.
  app->setGizmoDragFlags(false, true);
  moveTo({1.0, 1.0});
  EXPECT_EQ(app->fileImport().placementTransform(), placedAt);
}

// The scene's surface read finds the triangle each pixel's ray hit: the hit
// point lies inside its corners, which vertex snapping takes.
TEST_F(LightDecalPlacementAppTest, TheSurfaceReadFindsTheHitTriangleWhoseNearestCornerVertexSnappingTakes) {
  const std::optional<SurfacePixel> floor = findPixel(true);
  ASSERT_TRUE(floor);
  const std::vector<kldx::SurfaceHitRecord> hits = scene().readSurfaceHits(floor->x, floor->x, floor->y, floor->y);
  ASSERT_EQ(hits.size(), 1u);
  std::array<KUtils::Vector, 3> corners;
  ASSERT_TRUE(scene().hitTriangle(hits[0], corners));
  const KUtils::Vector& hit = floor->pick.hitPosition;
  // Inside: on the same side of each edge as the triangle's normal says.
  const KUtils::Vector normal = KUtils::cross(corners[1] - corners[0], corners[2] - corners[0]);
  for (size_t i = 0; i < 3; ++i) {
    const KUtils::Vector edge = corners[(i + 1) % 3] - corners[i];
    EXPECT_GE(KUtils::dot(KUtils::cross(edge, hit - corners[i]), normal), -1e-4f) << "edge " << i;
    EXPECT_NEAR(KUtils::dot(corners[i] - hit, up), 0.0f, 1e-4f) << "corner " << i << " on the floor";
  }

  kldx::GizmoManager& manipulator = scene().gizmoManager;
  kldx::GizmoSettings snapping;
  snapping.tool = kldx::kToolMove;
  snapping.snapVertexEnabled = 1;
  manipulator.syncFrame(snapping);
  KUtils::Matrix rotation = KUtils::Matrix::identity();
  KUtils::Vector point;
  ASSERT_TRUE(manipulator.pickSurfacePoint(floor->x, floor->y, rotation, point));
  const KUtils::Vector offset = point - hit;
  const float nearest = KUtils::dot(offset, offset);
  for (const KUtils::Vector& c : corners) EXPECT_LE(nearest, KUtils::dot(c - hit, c - hit) + 1e-4f);
  EXPECT_NEAR(KUtils::dot(offset, up), 0.0f, 1e-4f) << "a vertex of the floor";
}

// Dragging the centre handle over the sphere turns a box onto its surface,
// unless Shift is held; each drag is one step.
TEST_F(LightDecalPlacementViewportTest, AFreeMoveTurnsTheBoxOntoTheSphereUnlessShiftIsHeld) {
  QWidget* viewport = viewportWidget();
  ASSERT_TRUE(viewport);
  const int32_t box = nodeNamed("box1");
  const int32_t sphere = nodeNamed("sphere");
  ASSERT_GE(box, 0);
  const std::optional<SurfacePixel> floor = findPixel(true);
  const std::optional<SurfacePixel> onSphere = findPixel(false, sphere);
  ASSERT_TRUE(floor);
  ASSERT_TRUE(onSphere);
  ASSERT_LT(KUtils::dot(onSphere->pick.normal, up), 0.95f) << "a pixel where the sphere slopes";
  const auto widgetPoint = [viewport, this](const SurfacePixel& p) {
    return QPointF{(p.x + 0.5) * viewport->width() / renderer->core().outputWidth,
                   (p.y + 0.5) * viewport->height() / renderer->core().outputHeight};
  };
  const auto send = [viewport](QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons,
                               Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, at, viewport->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, modifiers);
    QCoreApplication::sendEvent(viewport, &event);
  };
  session->selectExactly({box});
  const KUtils::Transform start = placed(box);
  settings().setCurrentTool(kldx::kToolMove);
  kldx::GizmoManager& manipulator = scene().gizmoManager;
  kldx::GizmoSettings moving;
  moving.tool = kldx::kToolMove;
  manipulator.syncFrame(moving);

  for (const bool shift : {false, true}) {
    SCOPED_TRACE(shift ? "with Shift" : "without Shift");
    const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
    session->setObjectTransform(box, start);
    const int steps = sceneSteps();
    // The gizmo layer shows the centre square under the cursor.
    scene().rasterGizmos.hoveredHandle = 7;
    send(QEvent::MouseMove, widgetPoint(*floor), Qt::NoButton, modifiers);
    ASSERT_EQ(manipulator.handle, 7);
    send(QEvent::MouseButtonPress, widgetPoint(*floor), Qt::LeftButton, modifiers);
    send(QEvent::MouseMove, widgetPoint(*onSphere), Qt::LeftButton, modifiers);
    const KUtils::Transform moved = placed(box);
    const KUtils::Vector pivot = moved.m * scene().tree.getPivot(box) + moved.offset;
    expectPlacedNear(pivot, onSphere->pick.hitPosition, 1e-2f, "on the sphere");
    if (shift) {
      EXPECT_EQ(moved.m, start.m);
    } else {
      EXPECT_GT(KUtils::dot(moved.m.c1, onSphere->pick.normal), 0.95f) << "its Y along the surface normal";
    }
    send(QEvent::MouseButtonRelease, widgetPoint(*onSphere), Qt::NoButton, modifiers);
    EXPECT_EQ(sceneSteps(), steps + 1);
  }
}

// The manipulator's centre handle drags the selected sphere onto the floor
// under the cursor; the release hands back a manipulation, one step.
TEST_F(LightDecalPlacementAppTest, TheCentreHandleDragsTheSphereOntoTheFloorAsOneStep) {
  const int32_t sphere = nodeNamed("sphere");
  ASSERT_GE(sphere, 0);
  const std::optional<SurfacePixel> onSphere = findPixel(false, sphere);
  const std::optional<SurfacePixel> floor = findPixel(true);
  ASSERT_TRUE(onSphere);
  ASSERT_TRUE(floor);
  session->selectExactly({sphere});
  const KUtils::Transform start = placed(sphere);
  kldx::GizmoManager& manipulator = scene().gizmoManager;
  kldx::GizmoSettings move;
  move.tool = kldx::kToolMove;
  manipulator.syncFrame(move);
  // The gizmo layer shows the centre square under the cursor.
  scene().rasterGizmos.hoveredHandle = 7;
  renderer->updateViewportSelection(onSphere->x, onSphere->y, false, 1);
  ASSERT_EQ(manipulator.handle, 7);

  session->storeSelectionSnapshot();
  renderer->updateViewportSelection(onSphere->x, onSphere->y, true, 1);
  renderer->updateViewportSelection(floor->x, floor->y, true, 1);
  const KUtils::Transform world = placed(sphere);
  const KUtils::Vector pivot = world.m * scene().tree.getPivot(sphere) + world.offset;
  expectPlacedNear(pivot, floor->pick.hitPosition, 1e-3f, "the sphere's pivot on the floor");
  expectPlacedNear(manipulator.origin, floor->pick.hitPosition, 1e-3f, "the manipulator with it");
  const ViewportRendering::SelectionChange released =
      renderer->updateViewportSelection(floor->x, floor->y, false, 1);
  ASSERT_TRUE(released.manipulated);
  session->recordManipulation();
  EXPECT_EQ(sceneSteps(), 2) << "the selection and the move";

  app->undoHistory().undo(false);
  expectPlacedNear(placed(sphere).offset, start.offset, 1e-5f, "back after undo");
}

}  // namespace
