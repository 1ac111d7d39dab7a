// The object panels of the Details box over real scene objects on fake
// scenes: their tabs, the decal's fit buttons, the radio switches, the
// clipper's mesh list, the water surface's presets on both choosers, the
// multimatte's channel switches and the camera's resolution ratio.
#include <QPushButton>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <cmath>

#include "gui/object_panels/camera_widget.h"
#include "gui/object_panels/clipper_widget.h"
#include "gui/object_panels/decal_widget.h"
#include "gui/object_panels/fur_widget.h"
#include "gui/object_panels/multimatte_widget.h"
#include "gui/object_panels/object_list_widget.h"
#include "gui/object_panels/object_panel_factory.h"
#include "gui/object_panels/scatter_widget.h"
#include "gui/object_panels/water_surface_widget.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/render/resolution_combo_box.h"
#include "gui_test_app.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/cameras/clipper.h"
#include "kldx/objects/fur.h"
#include "kldx/objects/multimatte.h"
#include "kldx/objects/object_properties.h"
#include "kldx/objects/tests/listed_objects_fixture.h"
#include "kldx/objects/water_surface.h"
#include "object_panel_fakes.h"

namespace {

using kldx::Graph;

// A water scene that keeps nothing: the panel only edits properties.
class IdleWaterScene final : public kldx::WaterScene {
 public:
  kldx::ObjectScene& objects() override { return scene; }
  // Entering the surface in the tree under its id is the one override here that changes anything;
  // it lets lookups by id find the object.
  void attachWaterSurface(kldx::MovableObject& surface) override { scene.tree.setObject(surface.id(), &surface); }
  bool zUp() const override { return true; }
  float sceneScale() const override { return 1.0f; }
  // With no mesh made, the overrides that take a wrapper have nothing to work on and stay empty.
  kldx::BLASWrapper* createBLAS(const char*) override { return nullptr; }
  void addPlaneGrid(kldx::BLASWrapper*, const KUtils::Vector&, const KUtils::Vector&, const KUtils::Vector&,
                    float) override {}
  void setObjectSubdivision(kldx::BLASWrapper*, bool, int32_t) override {}
  bool hasBoundMaterial(const kldx::BLASWrapper*) const override { return false; }
  void bindDisplacementMaterial(kldx::BLASWrapper*, int32_t) override {}
  void resetGeometries(kldx::BLASWrapper*) override {}
  void markStructureForUpdate(kldx::BLASWrapper*) override {}
  int32_t addInstance(kldx::BLASWrapper*, const KUtils::Transform&, uint32_t) override { return -1; }
  void setInstanceTransform(int32_t, const KUtils::Transform&) override {}
  void setInstanceFlags(int32_t, uint32_t) override {}
  void releaseSurfaceStructure(kldx::BLASWrapper*) override {}
  int32_t fallbackMaterial() override { return kNoMaterial; }
  void updateWaterMaterial(int32_t&, const std::string&, const kldx::PropertyList&) override {}
  int32_t addOceanDisplacementMaterial(const std::string&, const char*, const KUtils::Transform&,
                                       const kldx::PropertyList&) override {
    return kNoMaterial;
  }
  void removeMaterial(int32_t) override {}

  // Water objects built on this scene take their id from a node of this tree, so a test adds the
  // node here first.
  kldx::testing::FakeScene scene;
};

// A fur scene that grows nothing.
class IdleFurScene final : public kldx::FurScene {
 public:
  kldx::ObjectScene& objects() override { return scene; }
  // No source instance is reported, and the out parameter is left as the caller passed it.
  bool sourceInstance(int32_t, kldx::FurSourceInstance&) override { return false; }
  void setInstanceFlags(int32_t, uint32_t) override {}
  void generateForSource(kldx::KeloFurEx&, const kldx::FurSource&, kldx::BLASBuildTable&,
                         kldx::FurCounters&) override {}
  void releaseBaseMesh(kldx::BLASWrapper*) override {}
  void releaseHairStructures(std::span<kldx::BLASWrapper* const>) override {}
  kldx::ShadingGraph* createGraph() override { return nullptr; }
  void destroyGraph(kldx::ShadingGraph*) override {}
  kldx::ShadingNode* addTexturedParam(kldx::ShadingGraph*, kldx::RendererPlugin*, const char*, float) override {
    return nullptr;
  }
  bool finalizeGraph(kldx::ShadingGraph*, const char*) override { return false; }

  kldx::testing::FakeScene scene;
};

// A scene object is constructed with the id of an existing node, so tests call this first and hand
// the result to the constructor. The node hangs directly under the root with an identity
// transform.
int32_t addNode(kldx::testing::FakeScene& scene, const char* name) {
  return scene.tree.addNamedNode(kldx::kIdentityTransform, {}, KUtils::CharString(name), kldx::kRootId, false, 0);
}

// These three write a property directly and not through a panel, as a change from elsewhere would.
// The water test counts on that: its hand edit adds no undo step.
void setFloat(kldx::Property* property, float value) { kldx::setFloatValue(property, value); }
void setInt(kldx::Property* property, int value) { property->setValue(kldx::Variant(static_cast<int32_t>(value))); }
void setBool(kldx::Property* property, bool value) { property->setValue(kldx::Variant(value)); }

class ObjectPanelsTest : public gui_test::GuiTest {
 protected:
  // Declared before the parent widget, so the services outlive any child that the parent deletes.
  // The undo stack in it also outlives the scenes and objects that are local to a test.
  gui_test::FakePanelApp app;
  QWidget parent;
};

TEST_F(ObjectPanelsTest, EachKindGetsItsPanelWithItsTabs) {
  kldx::testing::FakeListedScene listed;
  kldx::testing::FakeDecalScene decals;
  IdleWaterScene waters;
  IdleFurScene furs;
  kldx::testing::FakeScene cameras;
  kldx::ClipperEx clipper(listed, addNode(listed.scene, "Clipper"));
  kldx::MultiMatteEx matte(listed, addNode(listed.scene, "Matte"));
  kldx::DecalEx decal(decals, addNode(decals.scene, "Decal"));
  kldx::WaterSurfaceEx water(waters, addNode(waters.scene, "Water"));
  kldx::KeloFurEx fur(furs, addNode(furs.scene, "Fur"));
  kldx::CameraEx camera(cameras, addNode(cameras, "Camera"));
  // Each row holds an object, the class its panel must have and the number of tabs. The class is
  // compared by its meta-object name, so one loop serves panels of unrelated types.
  const struct {
    kldx::MovableObject* object;
    const char* className;
    int tabs;
  } cases[] = {{&clipper, "TirselClipperWidget", 2},    {&matte, "TirselMultiMatteWidget", 4},
               {&decal, "TirselDecalWidget", 3},        {&water, "TirselWaterSurfaceWidget", 3},
               {&fur, "TirselKeloFurWidget", 3},        {&camera, "TirselPropertyCameraWidget", 4}};
  for (const auto& c : cases) {
    // The panel has a parent and a unique_ptr as well. That is no double delete: a QWidget that is
    // destroyed first removes itself from its parent.
    std::unique_ptr<QWidget> panel(makeObjectPanel(*c.object, app.services(), parent));
    ASSERT_NE(panel, nullptr) << c.className;
    EXPECT_STREQ(panel->metaObject()->className(), c.className);
    const auto* tabbed = dynamic_cast<const TirselTabbedInterface*>(panel.get());
    ASSERT_NE(tabbed, nullptr);
    QTabWidget* tabs = tabbed->tabWidget();
    ASSERT_EQ(tabs->count(), c.tabs) << c.className;
    for (int t = 0; t < tabs->count(); ++t) {
      // The tabs show icons alone, so the text has to be empty and the tooltip has to say what the
      // tab is.
      EXPECT_TRUE(tabs->tabText(t).isEmpty()) << c.className;
      EXPECT_FALSE(tabs->tabToolTip(t).isEmpty()) << c.className;
      EXPECT_FALSE(tabs->tabIcon(t).isNull()) << c.className << " tab " << t;
    }
  }
  // Without the link layer no panel is made.
  ObjectPanelServices none;
  EXPECT_EQ(makeObjectPanel(decal, none, parent), nullptr);
  // Takes the clipper's pointer out of the tree before the clipper goes; listed was declared
  // earlier and outlives it.
  listed.scene.tree.setObject(clipper.id(), nullptr);
}

TEST_F(ObjectPanelsTest, DecalFitsToItsMaterialAsOneStepAndItsSwitchFollowsTheProperty) {
  kldx::testing::FakeDecalScene s;
  kldx::DecalEx decal(s, addNode(s.scene, "Decal"));
  // The fit follows a chain that has to be complete: the node's object and its material 2, the
  // material's slot 0 with texture 7, and that texture's size of 2048 by 1024.
  s.scene.tree.setObject(decal.id(), &decal);
  s.scene.tree.setMaterial(decal.id(), 2);
  kldx::DecalMaterials::MaterialTextures textures;
  // Slots are filled with -1 first, so that slot 0 is the one slot with a texture to measure.
  textures.slots.fill(-1);
  textures.slots[0] = 7;
  s.materials[2] = textures;
  s.textures[7] = {"/tex/wide.png", 2048, 1024, 1};
  setFloat(decal.width, 2.0f);
  setFloat(decal.length, 2.0f);
  TirselDecalWidget panel(&parent, app.services(), decal);

  // The mask is off: "Fit to mask" fits to the decal's material, one step.
  panel.fitToMaskButton()->click();
  // The fit keeps the area and takes the picture's proportions. The area is 2 * 2 = 4 and the
  // ratio 2048 / 1024 = 2, so the width is sqrt(4 * 2) = 2.83 and the length sqrt(4 / 2) = 1.41.
  EXPECT_NEAR(decal.width->value().asFloat(), 2.83f, 0.01f);
  EXPECT_NEAR(decal.length->value().asFloat(), 1.41f, 0.01f);
  // Width and length both changed, yet one step is counted, so a single undo takes the whole fit
  // back.
  ASSERT_EQ(app.undo.count(), 1);
  ASSERT_TRUE(app.undo.undo());
  EXPECT_FLOAT_EQ(decal.width->value().asFloat(), 2.0f);
  panel.fitToMaterialButton()->click();
  EXPECT_NEAR(decal.width->value().asFloat(), 2.83f, 0.01f);
  EXPECT_NEAR(decal.length->value().asFloat(), 1.41f, 0.01f);
  // Still one: the new step takes the place of the one just undone.
  ASSERT_EQ(app.undo.count(), 1);
  ASSERT_TRUE(app.undo.undo());
  EXPECT_FLOAT_EQ(decal.width->value().asFloat(), 2.0f);
  // Redo brings the fitted size back.
  ASSERT_TRUE(app.undo.redo());
  EXPECT_NEAR(decal.width->value().asFloat(), 2.83f, 0.01f);

  // "Include" writes exclusion_mode true as one step; an outside change
  // moves the buttons without writing back.
  const RadioSwitch& include = panel.includeSwitch();
  ASSERT_FALSE(decal.exclusion_mode->value().asBool());
  EXPECT_TRUE(include.second->isChecked());
  const int before = app.undo.count();
  include.first->click();
  EXPECT_TRUE(decal.exclusion_mode->value().asBool());
  EXPECT_EQ(app.undo.count(), before + 1);
  ASSERT_TRUE(app.undo.undo());
  EXPECT_FALSE(decal.exclusion_mode->value().asBool());
  EXPECT_TRUE(include.second->isChecked());
  // The count includes undone steps, so before + 1 means that the button's move back to "Exclude"
  // pushed nothing. The redo below confirms it, as a new step would have discarded the undone one.
  EXPECT_EQ(app.undo.count(), before + 1);
  EXPECT_TRUE(app.undo.redo());
  EXPECT_TRUE(include.first->isChecked());

  // The include list edits the decal's "excl" slot.
  TirselObjectListWidget* list = panel.objectList();
  const int32_t box = addNode(s.scene, "Box");
  // The pick button is pressed before an object is handed over, in the order a user would pick one
  // for the list.
  list->pickButtonWidget().click();
  list->addPickedObject(box, false);
  EXPECT_TRUE(s.scene.nodeGraph.isConnected({Graph::kMovable, box, nullptr}, {Graph::kMovable, decal.id(), "excl"}));
  // The graph's steps go before the graph.
  app.undo.clear();
  s.scene.tree.setObject(decal.id(), nullptr);
}

// The panel is never shown in this test, so the list's state is read with isHidden, which tells
// its own flag apart from that of its ancestors.
TEST_F(ObjectPanelsTest, TheClipperMeshListFollowsMeshModeAndReportsPicks) {
  kldx::testing::FakeListedScene s;
  kldx::ClipperEx clipper(s, addNode(s.scene, "Clipper"));
  const int32_t mesh = addNode(s.scene, "Mesh");
  const int32_t other = addNode(s.scene, "Other");
  TirselClipperWidget panel(&parent, app.services(), clipper);
  TirselObjectListWidget* meshes = panel.meshList();
  EXPECT_TRUE(meshes->isHidden());
  setBool(clipper.enable_mesh, true);
  EXPECT_FALSE(meshes->isHidden());
  setBool(clipper.enable_mesh, false);
  EXPECT_TRUE(meshes->isHidden());

  meshes->pickButtonWidget().click();
  meshes->addPickedObject(mesh, false);
  // Two objects are picked, but just the one passed with false is reported to the application.
  meshes->addPickedObject(other, true);
  EXPECT_EQ(app.meshesSelected, std::vector<int32_t>{mesh});

  // "Include" is exclusion_mode false, "Exclude" true.
  const RadioSwitch& include = panel.includeSwitch();
  EXPECT_TRUE(include.second->isChecked());
  // The mapping is the reverse of the decal panel's, where the first button writes true. Code
  // shared between the two panels must keep this difference.
  include.first->click();
  EXPECT_FALSE(clipper.exclusion_mode->value().asBool());
  include.second->click();
  EXPECT_TRUE(clipper.exclusion_mode->value().asBool());
  // The undo stack belongs to the fixture and outlives the local scene and clipper, so its steps
  // are dropped while both still exist.
  app.undo.clear();
}

TEST_F(ObjectPanelsTest, WaterPresetsShowOnBothChoosersAndCustomBringsBackHandEdits) {
  IdleWaterScene s;
  kldx::WaterSurfaceEx water(s, addNode(s.scene, "Water"));
  TirselWaterSurfaceWidget panel(&parent, app.services(), water);
  TirselComboBox* general = panel.generalPresetChooser();
  TirselComboBox* advanced = panel.advancedPresetChooser();
  // Choosers are addressed by the preset number in the item data and not by row, so the order of
  // the entries may change. findData gives -1 for a number that is not there, which the next check
  // catches.
  const int lake = general->findData(2);
  ASSERT_GE(lake, 0);
  general->setCurrentIndex(lake);
  EXPECT_EQ(advanced->currentData().toInt(), 2);
  EXPECT_EQ(water.findMatchingWavePreset(), 2);
  // How many steps the first preset took is left open; the number serves as the base for the exact
  // count further down.
  const int steps = app.undo.count();
  EXPECT_GE(steps, 1);

  // A hand edit no preset has: both choosers say "Custom".
  setFloat(water.wind, 123.25f);
  EXPECT_EQ(general->currentData().toInt(), 0);
  EXPECT_EQ(advanced->currentData().toInt(), 0);
  // The direction is not a wave-preset value: it decides nothing.
  const float direction = water.windir->value().asFloat();
  // Choosing a preset over hand edits must keep those edits aside. The wind of 123.25 is
  // overwritten now and has to return when "Custom" is chosen again.
  advanced->setCurrentIndex(advanced->findData(3));
  EXPECT_EQ(general->currentData().toInt(), 3);
  EXPECT_FLOAT_EQ(water.windir->value().asFloat(), direction);
  // A preset writes several wave values but counts as one step. The direct edit of the wind in
  // between added none.
  EXPECT_EQ(app.undo.count(), steps + 1);
  general->setCurrentIndex(general->findData(0));
  // Choosing "Custom" is an action and not just a label: it writes the kept values back. 123.25 is
  // exact in a float, so the comparison is not blurred by rounding.
  EXPECT_FLOAT_EQ(water.wind->value().asFloat(), 123.25f);
  EXPECT_EQ(advanced->currentData().toInt(), 0);

  // Without the built-in material the appearance chooser goes.
  TirselComboBox* appearance = panel.appearancePresetChooser();
  // Both states are written out, so the check does not rest on the property's default.
  setBool(water.useBuiltInMaterial, true);
  EXPECT_FALSE(appearance->isHidden());
  setBool(water.useBuiltInMaterial, false);
  EXPECT_TRUE(appearance->isHidden());
}

TEST_F(ObjectPanelsTest, MultimatteChannelSwitchesFollowTheirIncludeModes) {
  kldx::testing::FakeListedScene s;
  kldx::MultiMatteEx matte(s, addNode(s.scene, "Matte"));
  TirselMultiMatteWidget panel(&parent, app.services(), matte);
  // "Object IDs" stands for use_mtl_id false.
  EXPECT_EQ(panel.idSwitch().first->isChecked(), !matte.use_mtl_id->value().asBool());
  // The order matches the channel numbers that channelSwitch and channelList take: 0 red, 1 green,
  // 2 blue, 3 alpha.
  kldx::Property* const modes[] = {matte.exclude_list_red_as_inclusive_set, matte.exclude_list_green_as_inclusive_set,
                                   matte.exclude_list_blue_as_inclusive_set, matte.exclude_list_alpha_as_inclusive_set};
  for (int c = 0; c < 4; ++c) {
    const RadioSwitch& radio = panel.channelSwitch(c);
    // The first button stands for a mode of true. The test then clicks whichever button is not
    // checked, so each click is a real change whatever the default of the channel.
    EXPECT_EQ(radio.first->isChecked(), modes[c]->value().asBool()) << c;
    // Emptied in each pass, so that the count below belongs to this channel alone.
    app.undo.clear();
    const int steps = 0;
    (modes[c]->value().asBool() ? radio.second : radio.first)->click();
    EXPECT_EQ(radio.first->isChecked(), modes[c]->value().asBool()) << c;
    EXPECT_EQ(app.undo.count(), steps + 1);
    ASSERT_TRUE(app.undo.undo());
    EXPECT_EQ(radio.first->isChecked(), modes[c]->value().asBool()) << c;
    // An undone step stays in the count, so one means that the buttons followed the undo without
    // pushing a step of their own.
    EXPECT_EQ(app.undo.count(), steps + 1);
    EXPECT_EQ(panel.channelList(c)->ownerId(), matte.id());
  }
  // The object goes first: a late toggle writes nothing.
  kldx::Property* red = matte.exclude_list_red_as_inclusive_set;
  const bool value = red->value().asBool();
  // The notice is given by hand while the matte is in fact still alive, so the property can be
  // read afterwards to show that it kept its value.
  panel.onPropertyOwnerDestroyed(*matte.properties());
  const RadioSwitch& first = panel.channelSwitch(0);
  (value ? first.second : first.first)->click();
  EXPECT_EQ(red->value().asBool(), value);
}

TEST_F(ObjectPanelsTest, TheCameraPanelKeepsTheRatioWithinTheClamps) {
  kldx::testing::FakeScene s;
  kldx::CameraEx camera(s, addNode(s, "Camera"));
  // Both sides are set before the panel is built, because its first ratio comes from them.
  setInt(camera.props.baseResolutionWidth, 1920);
  setInt(camera.props.baseResolutionHeight, 1080);
  TirselPropertyCameraWidget panel(&parent, app.services(), camera, camera.props);
  TirselDoubleSpinBox* ratio = panel.aspectBox();
  // 1920 / 1080 = 1.7777..., which the box holds as 1.778, rounded to three decimals.
  EXPECT_NEAR(ratio->value(), 1.778, 1e-9);
  EXPECT_TRUE(panel.aspectLock()->isChecked());
  EXPECT_FALSE(ratio->isEnabled());
  const int preset = panel.presetChooser()->currentIndex();
  // The test does not assume that the list offers 1920 by 1080: an entry above 0 must carry
  // exactly that size, while entry 0 carries an empty one.
  EXPECT_EQ(panel.presetChooser()->currentData().toSize(), preset > 0 ? QSize(1920, 1080) : QSize(0, 0));

  // Locked: the height follows a width set from elsewhere.
  setInt(camera.props.baseResolutionWidth, 1000);
  // The height comes from the rounded ratio: 1000 / 1.778 = 562.4, so 562.
  EXPECT_EQ(camera.props.baseResolutionHeight->value().asInt(), 562);

  // The smallest ratio would need a height above the limit.
  panel.aspectLock()->setChecked(false);
  ratio->setValue(ratio->minimum());
  // The lock goes back on so that the next change of width drives the height again.
  panel.aspectLock()->setChecked(true);
  setInt(camera.props.baseResolutionWidth, 200);
  EXPECT_EQ(camera.props.baseResolutionHeight->value().asInt(), TirselPropertyCameraWidget::kMaxSide);

  // Unlocked, a typed ratio sets the width; the preset stays.
  panel.aspectLock()->setChecked(false);
  setInt(camera.props.baseResolutionHeight, 1080);
  const int item = panel.presetChooser()->currentIndex();
  const int steps = app.undo.count();
  ratio->setValue(2.0);
  // The height is kept and the width follows: 1080 * 2.0 = 2160, in one undo step.
  EXPECT_EQ(camera.props.baseResolutionWidth->value().asInt(), 2160);
  EXPECT_EQ(app.undo.count(), steps + 1);
  EXPECT_EQ(panel.presetChooser()->currentIndex(), item);

  // A preset sets both sides and the ratio, even when locked.
  panel.aspectLock()->setChecked(true);
  TirselResolutionComboBox* presets = panel.presetChooser();
  int chosen = -1;
  // Looks for the first entry from 2 on with a real size other than 2160 by 1080. The camera has
  // that size at this point, so choosing it would change nothing and the checks below would prove
  // nothing.
  for (int i = 2; i < presets->count() && chosen < 0; ++i) {
    const QSize size = presets->itemData(i).toSize();
    if (size.width() > 0 && size.height() > 0 && size != QSize(2160, 1080)) chosen = i;
  }
  ASSERT_GE(chosen, 0);
  const QSize size = presets->itemData(chosen).toSize();
  presets->setCurrentIndex(chosen);
  EXPECT_EQ(camera.props.baseResolutionWidth->value().asInt(), size.width());
  EXPECT_EQ(camera.props.baseResolutionHeight->value().asInt(), size.height());
  // Rounded as the box does it: for 1920 by 1080, round(1777.8) / 1000 = 1.778. The factor 1000.0
  // comes first, so the division is not done in integers.
  EXPECT_NEAR(ratio->value(), std::round(1000.0 * size.width() / size.height()) / 1000.0, 1e-9);

  // Orthographic shows only its width; field of view hides the focal rows.
  setInt(camera.props.cameraType, 5);
  EXPECT_TRUE(panel.perspectiveGroup()->isHidden());
  EXPECT_FALSE(panel.orthographicGroup()->isHidden());
  // Field of view and focal length are both rows of a perspective camera, so the type goes back to
  // 0 before lensMode chooses between them.
  setInt(camera.props.cameraType, 0);
  setInt(camera.props.lensMode, 1);
  EXPECT_FALSE(panel.perspectiveGroup()->isHidden());
  EXPECT_FALSE(panel.fieldOfViewGroup()->isHidden());
  EXPECT_TRUE(panel.focalGroup()->isHidden());
}

}  // namespace

namespace {

// A kind-2 object with a few of the scatter object's keys, as the scatter
// library's object declares them; the others are missing.
struct FakeScatterRecord {
  // The fields are filled while the object is constructed: a row in group() gives the offset of
  // the field that receives its property. A field without a row stays null, as both spline fields
  // do in an object made without splines.
  kldx::Property* selection = nullptr;
  kldx::Property* uniform = nullptr;
  kldx::Property* lookAt = nullptr;
  kldx::Property* external = nullptr;
  kldx::Property* splineA = nullptr;
  kldx::Property* splineB = nullptr;
  kldx::Property* scaleFromY = nullptr;
};

// The order of the bases matters. The record comes first and sets its pointers to null, then
// MovableObject gets its address and fills them; the other way round, the initialisers would wipe
// what was filled in.
class FakeScatterObject final : public FakeScatterRecord, public kldx::MovableObject {
 public:
  // Static because the base constructor takes it before this class's own part of the object
  // exists.
  static constexpr const char* kSlots[] = {"targets", "models", "look_at", "area_inc", "area_exc"};
  FakeScatterObject(kldx::testing::FakeScene& scene, kldx::MovableUID id, bool withSpline)
      : kldx::MovableObject(kldx::ObjectKind::kScatter, scene, id, group(scene.propertyDescriptions(), withSpline),
                            static_cast<FakeScatterRecord*>(this), kSlots) {}

 private:
  // Also static, as it is called to make an argument for the base constructor. A row joins a key,
  // the place of its pointer in the record and a default value.
  static KUtils::PooledStringRef group(kldx::PropertyDescriptionsManager& manager, bool withSpline) {
    // offsetof is applied to the record and not to FakeScatterObject: the record is a plain struct
    // of pointers, while the object has virtual functions, for which offsetof is not guaranteed.
    std::vector<kldx::PropertyRow> rows{
        kldx::PropertyRow("common.scatteringSelection", offsetof(FakeScatterRecord, selection),
                          kldx::Variant(static_cast<int32_t>(66))),
        kldx::PropertyRow("transforms.scale.uniform", offsetof(FakeScatterRecord, uniform), kldx::Variant(true)),
        kldx::PropertyRow("transforms.rotation.lookAt.enabled", offsetof(FakeScatterRecord, lookAt),
                          kldx::Variant(false)),
        kldx::PropertyRow("look_at_use_external", offsetof(FakeScatterRecord, external), kldx::Variant(false)),
        kldx::PropertyRow("transforms.scale.from.y", offsetof(FakeScatterRecord, scaleFromY),
                          kldx::floatValue(1.0f))};
    if (withSpline) {
      rows.emplace_back("splineScattering.spacing", offsetof(FakeScatterRecord, splineA), kldx::floatValue(1.0f));
      rows.emplace_back("splineScattering.jitter", offsetof(FakeScatterRecord, splineB), kldx::floatValue(0.0f));
    }
    // The two forms declare different rows, so each has a group name of its own.
    return kldx::declareObjectProperties(manager, withSpline ? "FakeScatterSpline" : "FakeScatter", rows);
  }
};

TEST_F(ObjectPanelsTest, ScatterTabsFollowTheMethodAndMissingKeysGiveNoRow) {
  kldx::testing::FakeScene s;
  FakeScatterObject scatter(s, addNode(s, "Scatter"), true);
  // Made through the factory, which has to pick the scatter panel from the object's kind; the
  // second panel below is constructed directly.
  std::unique_ptr<QWidget> made(makeObjectPanel(scatter, app.services(), parent));
  auto* panel = qobject_cast<TirselMorvoScatterWidget*>(made.get());
  ASSERT_NE(panel, nullptr);
  QTabWidget* tabs = panel->tabWidget();
  ASSERT_EQ(tabs->count(), 10);
  const struct {
    int method;
    bool spline, surface, volume;
  } cases[] = {{66, false, true, false}, {67, false, false, true}, {68, true, false, false}, {0, false, false, false}};
  // Method 66 shows the surface and slope tabs, 67 the volume tab and 68 the spline tab. 0 stands
  // for a method that matches none, so all four are hidden. The tab at 0 stays in each case.
  for (const auto& c : cases) {
    setInt(scatter.selection, c.method);
    EXPECT_EQ(tabs->isTabVisible(panel->splineTab()), c.spline) << c.method;
    EXPECT_EQ(tabs->isTabVisible(panel->surfaceTab()), c.surface) << c.method;
    EXPECT_EQ(tabs->isTabVisible(panel->slopeTab()), c.surface) << c.method;
    EXPECT_EQ(tabs->isTabVisible(panel->volumeTab()), c.volume) << c.method;
    EXPECT_TRUE(tabs->isTabVisible(0));
  }
  // The spline tab holds a row per "splineScattering." key; the surface
  // tab none, as this object lacks its keys.
  const auto rowsOf = [tabs](int tab) { return tabs->widget(tab)->findChildren<QLabel*>().size(); };
  // The heading and the rows for spacing and jitter give at least three labels. The bound is a
  // lower one, so a row may hold more than one label.
  EXPECT_GE(rowsOf(panel->splineTab()), 3);
  // One label is the heading alone.
  EXPECT_EQ(rowsOf(panel->surfaceTab()), 1);

  // The Y and Z separators follow the uniform switch.
  EXPECT_TRUE(panel->scaleSeparators()[0]->isHidden());
  // Uniform scaling is on by default, so both separators start hidden and appear once the axes can
  // differ.
  setBool(scatter.uniform, false);
  EXPECT_FALSE(panel->scaleSeparators()[0]->isHidden());
  EXPECT_FALSE(panel->scaleSeparators()[1]->isHidden());

  // The look-at picker shows while look-at is on and no external target.
  ASSERT_NE(panel->lookAtList(), nullptr);
  EXPECT_TRUE(panel->lookAtList()->isHidden());
  // Both switches are off at first, which hides the picker. Turning look-at on shows it, and an
  // external target then hides it again although look-at stays on.
  setBool(scatter.lookAt, true);
  EXPECT_FALSE(panel->lookAtList()->isHidden());
  setBool(scatter.external, true);
  EXPECT_TRUE(panel->lookAtList()->isHidden());

  // Without any spline key the spline tab holds only its heading.
  kldx::testing::FakeScene plain;
  // Declares neither spline key, so its splineA and splineB stay null and the panel has to be
  // built without them.
  FakeScatterObject bare(plain, addNode(plain, "Bare"), false);
  TirselMorvoScatterWidget other(&parent, app.services(), bare);
  EXPECT_EQ(other.tabWidget()->widget(other.splineTab())->findChildren<QLabel*>().size(), 1);
}

}  // namespace
